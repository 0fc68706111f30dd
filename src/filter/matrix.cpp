#include "filter/matrix.h"
#include "common/fatal.h"

#include <glib.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <initializer_list>
#include <vector>

#include "common/threadpool.h"
#include "filter/fwlapack.h"

#define SQR(x) ((x) * (x))

static const double pi = 3.141592653589793;

Mat *allocate_matrix(int rows, int cols)
{
  Mat *mat = g_new0(Mat, 1);
  mat->rows = rows;
  mat->cols = cols;
  const gsize nelems = (gsize)rows * cols;
  mat->data = g_new0(double, nelems);
  return mat;
}

void finish_matrix(Mat *mat)
{
  g_free(mat->data);
  mat->data = nullptr;
}

void finish_and_free_matrix(Mat *mat)
{
  finish_matrix(mat);
  g_free(mat);
}

double *mat_eltptr(Mat *mat, int row, int col) { return mat->data + row + (gsize)col * mat->rows; }

double mat_elt(Mat *mat, int row, int col) { return *mat_eltptr(mat, row, col); }

void print_matrix(FILE *file, Mat *mat)
{
  for (int i = 0; i < mat->rows; i++)
    {
      for (int j = 0; j < mat->cols; j++)
        std::fprintf(file, "%f ", mat_elt(mat, i, j));
      std::fprintf(file, "\n");
    }
}

void init_c_mat(CMat *mat, int r)
{
  mat->half_size = r;
  mat->row_stride = 2 * r + 1;
  mat->data = g_new0(double, (gsize)mat->row_stride * mat->row_stride);
  mat->center = mat->data + (gsize)r * mat->row_stride + r;
}

CMat *allocate_c_mat(int r)
{
  CMat *mat = g_new0(CMat, 1);
  init_c_mat(mat, r);
  return mat;
}

void finish_c_mat(CMat *mat)
{
  g_free(mat->data);
  mat->data = nullptr;
}

void finish_and_free_c_mat(CMat *mat)
{
  finish_c_mat(mat);
  g_free(mat);
}

double *c_mat_eltptr(CMat *mat, int x, int y)
{
  return mat->center + (gssize)y * mat->row_stride + x;
}

double c_mat_elt(CMat *mat, int x, int y) { return *c_mat_eltptr(mat, x, y); }

void print_c_mat(FILE *file, CMat *mat)
{
  const int r = mat->half_size;
  for (int y = -r; y <= r; y++)
    {
      for (int x = -r; x <= r; x++)
        std::fprintf(file, "%f ", c_mat_elt(mat, x, y));
      std::fprintf(file, "\n");
    }
}

// Multiplications and additions of a table worth sharing with the pool: below
// this, waking the workers costs more than they save.
static const double PARALLEL_TERMS = 2e5;

// Calls row(0) ... row(count - 1), on the pool when terms (the work of all of
// them) is enough. Each call must compute elements of its own, so every
// element is summed by one thread in the order of the plain loop and comes out
// the same to the bit on any number of threads. A design may be asked for
// while a rendering holds the pool (the preview's progress closure starts one):
// its rows go before the rendering's tasks instead of waiting behind them.
template <typename Row> static void for_each_row(int count, double terms, const Row &row)
{
  if (terms < PARALLEL_TERMS || count < 2)
    {
      for (int i = 0; i < count; i++)
        row(i);
      return;
    }
  pool_run_first([](void *data, int task) { (*static_cast<const Row *>(data))(task); },
                 const_cast<Row *>(&row), count);
}

// Sixteen neighbouring elements of a result row, each summed in its own lane.
// The lanes are independent, so every element still gets its terms in the
// order of the plain sum (v outer, u inner, both rising) and comes out the
// same to the bit; the speed comes from not waiting on one chain of additions.
typedef double Lanes __attribute__((vector_size(2 * sizeof(double))));
static const int block = 16;

static inline Lanes load_lanes(const double *p)
{
  Lanes lanes;
  std::memcpy(&lanes, p, sizeof lanes);
  return lanes;
}

// Elements x ... x + block - 1 of row y, all of whose u ranges are a's whole
// row.
template <int sign>
static void combine_block(CMat *result, CMat *a, CMat *b, int x, int y, int v0, int v1)
{
  const int ra = a->half_size;
  Lanes sums[block / 2] = {};
  for (int v = v0; v <= v1; v++)
    {
      const double *arow = c_mat_eltptr(a, 0, v);
      const double *brow = c_mat_eltptr(b, x, y + sign * v);
      for (int u = -ra; u <= ra; u++)
        {
          const double au = arow[u];
          const double *bu = brow + sign * u;
#pragma GCC unroll 8
          for (int k = 0; k < block / 2; k++)
            sums[k] += au * load_lanes(bu + 2 * k);
        }
    }
  std::memcpy(c_mat_eltptr(result, x, y), sums, sizeof sums);
}

// One element, with the u range that keeps both operands defined.
template <int sign>
static void combine_element(CMat *result, CMat *a, CMat *b, int x, int y, int v0, int v1)
{
  const int ra = a->half_size, rb = b->half_size;
  const int u0 = std::max(-sign * x - rb, -ra), u1 = std::min(-sign * x + rb, ra);
  double sum = 0;
  for (int v = v0; v <= v1; v++)
    for (int u = u0; u <= u1; u++)
      sum += c_mat_elt(a, u, v) * c_mat_elt(b, x + sign * u, y + sign * v);
  *c_mat_eltptr(result, x, y) = sum;
}

// Elements x0 ... x1 of row y of result(x, y) = sum over v, u of
// a(u, v) * b(x + sign * u, y + sign * v), over the terms where both operands
// are defined: sign -1 convolves, +1 correlates.
template <int sign> static void combine_row(CMat *result, CMat *a, CMat *b, int y, int x0, int x1)
{
  const int ra = a->half_size, rb = b->half_size;
  const int v0 = std::max(-sign * y - rb, -ra), v1 = std::min(-sign * y + rb, ra);
  // Between these columns the u range is the whole of a's row, the same for
  // every x, which is what a block needs.
  const int block_lo = std::max(ra - rb, x0), block_hi = std::min(rb - ra, x1);
  const bool blocks = block_hi - block_lo + 1 >= block;
  for (int x = x0; x <= x1; x++)
    {
      if (!blocks || x != block_lo)
        {
          combine_element<sign>(result, a, b, x, y, v0, v1);
          continue;
        }
      // The last block moves back to end with the interior; the elements it
      // repeats come out the same.
      for (int xb = block_lo;; xb += block)
        {
          xb = std::min(xb, block_hi - block + 1);
          combine_block<sign>(result, a, b, xb, y, v0, v1);
          if (xb + block - 1 == block_hi)
            break;
        }
      x = block_hi;
    }
}

static double combine_terms(CMat *a, int elements)
{
  return (double)elements * a->row_stride * a->row_stride;
}

template <int sign> static void combine_mats(CMat *result, CMat *a, CMat *b)
{
  const int rr = result->half_size;
  for_each_row(result->row_stride, combine_terms(a, SQR(result->row_stride)),
               [=](int i) { combine_row<sign>(result, a, b, i - rr, -rr, rr); });
}

// The elements with 0 <= x <= y, then their images under the eight
// symmetries of the square.
template <int sign> static void combine_mats_octant(CMat *result, CMat *a, CMat *b)
{
  const int rr = result->half_size;
  // The longest rows first, so that no thread is left with one at the end.
  for_each_row(rr + 1, combine_terms(a, as_cidx(rr + 1, 0)), [=](int i) {
    const int y = rr - i;
    combine_row<sign>(result, a, b, y, 0, y);
  });
  for (int y = 0; y <= rr; y++)
    for (int x = 0; x <= y; x++)
      {
        const double value = c_mat_elt(result, x, y);
        for (int sx : {-1, 1})
          for (int sy : {-1, 1})
            {
              *c_mat_eltptr(result, sx * x, sy * y) = value;
              *c_mat_eltptr(result, sy * y, sx * x) = value;
            }
      }
}

void convolve_mat(CMat *result, CMat *a, CMat *b) { combine_mats<-1>(result, a, b); }

void convolve_star_mat(CMat *result, CMat *a, CMat *b) { combine_mats<1>(result, a, b); }

void convolve_mat_octant(CMat *result, CMat *a, CMat *b) { combine_mats_octant<-1>(result, a, b); }

void convolve_star_mat_octant(CMat *result, CMat *a, CMat *b)
{
  combine_mats_octant<1>(result, a, b);
}

int c_mat_has_square_symmetry(CMat *mat)
{
  const int r = mat->half_size;
  double peak = 0;
  for (int i = 0; i < mat->row_stride * mat->row_stride; i++)
    peak = std::max(peak, std::abs(mat->data[i]));
  // The kernel makers' rounding differs between mirrored pixels, by up to
  // about a thousand ulps of the peak for a disc of radius 25.
  const double tolerance = 1e-11 * peak;
  for (int y = 0; y <= r; y++)
    for (int x = 0; x <= y; x++)
      {
        const double value = c_mat_elt(mat, x, y);
        for (int sx : {-1, 1})
          for (int sy : {-1, 1})
            if (!(std::abs(c_mat_elt(mat, sx * x, sy * y) - value) <= tolerance &&
                  std::abs(c_mat_elt(mat, sy * y, sx * x) - value) <= tolerance))
              return FALSE;
      }
  return TRUE;
}

void convolve_mat_fun(CMat *result, CMat *a, double (*fun)(int, int))
{
  const int rr = result->half_size, ra = a->half_size;
  for (int y = -rr; y <= rr; y++)
    for (int x = -rr; x <= rr; x++)
      {
        double sum = 0;
        for (int v = -ra; v <= ra; v++)
          for (int u = -ra; u <= ra; u++)
            sum += c_mat_elt(a, u, v) * fun(x - u, y - v);
        *c_mat_eltptr(result, x, y) = sum;
      }
}

void fill_matrix(CMat *mat, int r, double (*fun)(int, int, double), double p)
{
  init_c_mat(mat, r);
  for (int y = -r; y <= r; y++)
    for (int x = -r; x <= r; x++)
      *c_mat_eltptr(mat, x, y) = fun(x, y, p);
}

void fill_matrix2(CMat *mat, int r, double (*fun)(int, int, double, double), double p1, double p2)
{
  init_c_mat(mat, r);
  // The correlation's pow is worth some tens of terms.
  for_each_row(mat->row_stride, 30.0 * SQR(mat->row_stride), [=](int i) {
    const int y = i - r;
    for (int x = -r; x <= r; x++)
      *c_mat_eltptr(mat, x, y) = fun(x, y, p1, p2);
  });
}

void make_gaussian_convolution(double gauss, CMat *mat, int r)
{
  init_c_mat(mat, r);
  const double s = gauss * gauss;
  // A vanishing width would make k infinite and the centre NaN; such a
  // Gaussian is no blur at all.
  if (s <= 2.938735877055719e-39)
    {
      *c_mat_eltptr(mat, 0, 0) = 1;
      return;
    }
  const double k = std::log(2.0) / s;
  for (int y = -r; y <= r; y++)
    for (int x = -r; x <= r; x++)
      *c_mat_eltptr(mat, x, y) = std::exp(-k * (x * x + y * y));
}

void make_circle_convolution(double radius, CMat *mat, int r)
{
  fill_matrix(mat, r, circle_intensity, radius);
}

double circle_integral(double a, double b)
{
  if (b == 0)
    return 0;
  const double q = a / b;
  if (b * b - a * a < 0 || q < -1 || q > 1)
    return q < 0 ? -pi * b * b / 4 : pi * b * b / 4;
  return 0.5 * a * std::sqrt(b * b - a * a) + 0.5 * b * b * std::asin(q);
}

double circle_intensity(int x, int y, double radius)
{
  const double r = radius;
  if (r == 0)
    return x == 0 && y == 0 ? 1 : 0;

  // Measure the pixel's part in the first quadrant; f restores the halves
  // (or quarter) cut off by the axes.
  double xl = std::abs(x) - 0.5, xh = std::abs(x) + 0.5;
  double yl = std::abs(y) - 0.5, yh = std::abs(y) + 0.5;
  double f = 1;
  if (xl < 0)
    {
      xl = 0;
      f *= 2;
    }
  if (yl < 0)
    {
      yl = 0;
      f *= 2;
    }

  const double r2 = r * r;
  double x1, x2;
  if (r2 < xl * xl + yh * yh)
    x1 = xl;
  else if (xh * xh + yh * yh > r2)
    x1 = std::sqrt(r2 - yh * yh);
  else
    x1 = xh;
  if (xl * xl + yl * yl > r2)
    x2 = xl;
  else if (xh * xh + yl * yl > r2)
    x2 = std::sqrt(r2 - yl * yl);
  else
    x2 = xh;

  const double area =
      (yh - yl) * (x1 - xl) + circle_integral(x2, r) - circle_integral(x1, r) - yl * (x2 - x1);
  return f * area / (pi * r2);
}

double correlation(int x, int y, double rho, double kappa)
{
  return std::pow(rho, std::sqrt((double)(x * x + y * y))) + kappa;
}

int as_idx(int x, int y, int m) { return (x + m) * (2 * m + 1) + (y + m); }

int as_cidx(int x, int y)
{
  const int ax = std::abs(x), ay = std::abs(y);
  const int big = std::max(ax, ay), small = std::min(ax, ay);
  return big * (big + 1) / 2 + small;
}

Mat *make_s_matrix(CMat *q, int m, double noise)
{
  const int n = SQR(2 * m + 1);
  Mat *s = allocate_matrix(n, n);
  for (int y1 = -m; y1 <= m; y1++)
    for (int x1 = -m; x1 <= m; x1++)
      for (int y2 = -m; y2 <= m; y2++)
        for (int x2 = -m; x2 <= m; x2++)
          {
            double *elt = mat_eltptr(s, as_idx(x1, y1, m), as_idx(x2, y2, m));
            *elt = c_mat_elt(q, x1 - x2, y1 - y2);
            if (x1 == x2 && y1 == y2)
              *elt += noise;
          }
  return s;
}

// The folded system whose row i is the equation of the window's point
// point(i) and whose column of each unknown gathers the terms of every point
// that fold(x, y) gives it.
template <typename Point, typename Fold>
static Mat *make_folded_s_matrix(CMat *q, int m, double noise, int n, const Point &point,
                                 const Fold &fold)
{
  const int side = 2 * m + 1;
  Mat *s = allocate_matrix(n, n);
  // The unknown of each element of the window, in the order of the sums.
  std::vector<int> folded(SQR(side));
  for (int y2 = -m; y2 <= m; y2++)
    for (int x2 = -m; x2 <= m; x2++)
      folded[(y2 + m) * side + (x2 + m)] = fold(x2, y2);
  // Each row is gathered contiguously, then stored: the matrix itself is
  // column by column, and the scattered additions into it dominated. A task
  // takes a run of rows, so that the threads do not store into the same
  // cache lines.
  const int run = 8;
  for_each_row((n + run - 1) / run, (double)n * SQR(side), [&](int task) {
    const int row0 = task * run, rows = std::min(run, n - row0);
    std::vector<double> sums((size_t)rows * n);
    for (int k = 0; k < rows; k++)
      {
        int x1, y1;
        point(row0 + k, &x1, &y1);
        double *row_sums = sums.data() + (size_t)k * n;
        const int *to = folded.data();
        for (int y2 = -m; y2 <= m; y2++)
          for (int x2 = -m; x2 <= m; x2++)
            {
              row_sums[*to++] += c_mat_elt(q, x1 - x2, y1 - y2);
              if (x1 == x2 && y1 == y2)
                row_sums[row0 + k] += noise;
            }
      }
    for (int col = 0; col < n; col++)
      for (int k = 0; k < rows; k++)
        *mat_eltptr(s, row0 + k, col) = sums[(size_t)k * n + col];
  });
  return s;
}

// The representative 0 <= x <= y <= m numbered i by as_cidx.
static void square_representative(int i, int *x, int *y)
{
  *y = 0;
  while (as_cidx(0, *y + 1) <= i)
    ++*y;
  *x = i - as_cidx(0, *y);
}

Mat *make_s_cmatrix(CMat *q, int m, double noise)
{
  return make_folded_s_matrix(q, m, noise, as_cidx(m + 1, 0), square_representative, as_cidx);
}

int as_pidx(int x, int y, int m)
{
  const int i = as_idx(x, y, m);
  return std::min(i, SQR(2 * m + 1) - 1 - i);
}

// The unknowns of the half turn's folding are the points whose full index is
// at most the centre's.
static int point_unknowns(int m) { return (SQR(2 * m + 1) + 1) / 2; }

Mat *make_s_pmatrix(CMat *q, int m, double noise)
{
  const int side = 2 * m + 1;
  return make_folded_s_matrix(
      q, m, noise, point_unknowns(m),
      [=](int i, int *x, int *y) {
        *x = i / side - m;
        *y = i % side - m;
      },
      [=](int x, int y) { return as_pidx(x, y, m); });
}

Mat *copy_vec(CMat *p, int m)
{
  Mat *b = allocate_matrix(SQR(2 * m + 1), 1);
  int index = 0;
  for (int x = -m; x <= m; x++)
    for (int y = -m; y <= m; y++)
      b->data[index++] = c_mat_elt(p, x, y);
  NITIDOR_ASSERT (index == SQR (2 * m + 1));
  return b;
}

Mat *copy_cvec(CMat *p, int m)
{
  Mat *b = allocate_matrix(as_cidx(m + 1, 0), 1);
  int index = 0;
  for (int y = 0; y <= m; y++)
    for (int x = 0; x <= y; x++)
      b->data[index++] = c_mat_elt(p, x, y);
  NITIDOR_ASSERT (index == as_cidx (m + 1, 0));
  return b;
}

Mat *copy_pvec(CMat *p, int m)
{
  const int n = point_unknowns(m), side = 2 * m + 1;
  Mat *b = allocate_matrix(n, 1);
  for (int i = 0; i < n; i++)
    b->data[i] = c_mat_elt(p, i / side - m, i % side - m);
  return b;
}

CMat *copy_vec2mat(Mat *b, int m)
{
  CMat *g = allocate_c_mat(m);
  for (int y = -m; y <= m; y++)
    for (int x = -m; x <= m; x++)
      *c_mat_eltptr(g, x, y) = mat_elt(b, as_idx(x, y, m), 0);
  return g;
}

CMat *copy_cvec2mat(Mat *b, int m)
{
  CMat *g = allocate_c_mat(m);
  for (int y = -m; y <= m; y++)
    for (int x = -m; x <= m; x++)
      *c_mat_eltptr(g, x, y) = mat_elt(b, as_cidx(x, y), 0);
  return g;
}

CMat *copy_pvec2mat(Mat *b, int m)
{
  CMat *g = allocate_c_mat(m);
  for (int y = -m; y <= m; y++)
    for (int x = -m; x <= m; x++)
      *c_mat_eltptr(g, x, y) = mat_elt(b, as_pidx(x, y, m), 0);
  return g;
}

CMat *compute_g(CMat *h, int m, double rho, double noise, double offset, int symmetric)
{
  NITIDOR_ASSERT (m >= 0);
  CMat p, q, r;
  init_c_mat(&p, 3 * m);
  fill_matrix2(&r, 4 * m, correlation, rho, offset);
  init_c_mat(&q, 2 * m);
  // The folded system already takes h to be symmetric; its tables then are
  // too, and one octant of them is most of the design's cost.
  if (symmetric == DESIGN_SQUARE_FOLDED && c_mat_has_square_symmetry(h))
    {
      convolve_mat_octant(&p, h, &r);
      convolve_star_mat_octant(&q, h, &p);
    }
  else
    {
      convolve_mat(&p, h, &r);
      convolve_star_mat(&q, h, &p);
    }

  Mat *s, *b;
  if (symmetric == DESIGN_POINT_FOLDED)
    {
      s = make_s_pmatrix(&q, m, noise);
      b = copy_pvec(&p, m);
    }
  else if (symmetric)
    {
      s = make_s_cmatrix(&q, m, noise);
      b = copy_cvec(&p, m);
    }
  else
    {
      s = make_s_matrix(&q, m, noise);
      b = copy_vec(&p, m);
    }
  NITIDOR_ASSERT (s->cols == s->rows);
  NITIDOR_ASSERT (s->rows == b->rows);

  // The status is not needed: a singular system leaves b holding P, which
  // still normalises to a filter.
  dgesv(s->rows, 1, s->data, s->rows, b->data, b->rows);
  CMat *g = symmetric == DESIGN_POINT_FOLDED ? copy_pvec2mat(b, m)
             : symmetric                      ? copy_cvec2mat(b, m)
                                              : copy_vec2mat(b, m);

  finish_c_mat(&q);
  finish_c_mat(&p);
  finish_c_mat(&r);
  finish_and_free_matrix(s);
  finish_and_free_matrix(b);
  return g;
}

CMat *compute_g_matrix(CMat *h, int m, double rho, double noise, double offset, int symmetric)
{
  CMat *g = compute_g(h, m, rho, noise, offset, symmetric);
  const int count = SQR(g->row_stride);
  double sum = 0;
  for (int i = 0; i < count; i++)
    sum += g->data[i];

  bool usable = std::isfinite(sum) && sum != 0;
  if (usable)
    for (int i = 0; i < count; i++)
      {
        g->data[i] /= sum;
        usable = usable && std::isfinite(g->data[i]);
      }
  if (!usable)
    {
      finish_c_mat(g);
      g_free(g);
      return nullptr;
    }
  return g;
}
