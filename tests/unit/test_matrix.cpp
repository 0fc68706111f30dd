// Matrix records, the blur kernels and the convolution family.
#include <gtest/gtest.h>

#include <glib.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "filter/matrix.h"
#include "support/blur_model.h"

namespace
{

const double pi = 3.141592653589793;

// Adds row_stride squared elements straight from data, which relies on the rows lying back to back
// without padding.
double kernel_sum(CMat *mat)
{
  double sum = 0;
  for (int i = 0; i < mat->row_stride * mat->row_stride; i++)
    sum += mat->data[i];
  return sum;
}

// Demands exact equality, so a neighbour holding even a tiny non-zero value fails. It reads
// through half_size, so mat must already be filled.
void expect_unit_impulse(CMat *mat)
{
  const int r = mat->half_size;
  for (int y = -r; y <= r; y++)
    for (int x = -r; x <= r; x++)
      EXPECT_EQ(c_mat_elt(mat, x, y), x == 0 && y == 0 ? 1.0 : 0.0) << x << "," << y;
}

// Area of the disc of radius r inside the unit pixel centred on (x, y), by
// integrating the covered height of each column with Simpson's rule (fine
// enough for the arc's vertical tangent at the disc's edge).
double disc_area_in_pixel(int x, int y, double r)
{
  // Simpson's rule needs an even number of steps: the two ends weigh 1, odd points 4 and inner
  // even points 2, and the total is scaled by width / 3.
  const int steps = 200000;
  const double x0 = x - 0.5, width = 1.0 / steps;
  auto covered = [&](double t) {
    // Outside the disc the column is empty; returning here also keeps the square root below from
    // getting a negative argument.
    if (std::abs(t) >= r)
      return 0.0;
    const double half = std::sqrt(r * r - t * t);
    // Overlap of the pixel's height with the chord from -half to half. For y = 1 and half = 0.9 it
    // is min(1.5, 0.9) - max(0.5, -0.9) = 0.4; a negative result means no overlap and becomes 0.
    return std::max(0.0, std::min(y + 0.5, half) - std::max(y - 0.5, -half));
  };
  double sum = covered(x0) + covered(x0 + 1);
  for (int i = 1; i < steps; i++)
    sum += (i % 2 ? 4 : 2) * covered(x0 + i * width);
  return sum * width / 3;
}

// Initialises mat itself, so the caller passes an unused record and releases it with finish_c_mat.
// The generator is taken by reference, so successive calls continue one sequence and give
// different matrices.
void fill_random(CMat *mat, int r, std::mt19937 &random)
{
  init_c_mat(mat, r);
  std::uniform_real_distribution<double> values(-1, 1);
  for (int i = 0; i < mat->row_stride * mat->row_stride; i++)
    mat->data[i] = values(random);
}

// Treats mat as zero beyond its window. The range test comes first so that c_mat_elt is asked only
// for stored elements.
double elt_or_zero(CMat *mat, int x, int y)
{
  const int r = mat->half_size;
  return std::abs(x) <= r && std::abs(y) <= r ? c_mat_elt(mat, x, y) : 0.0;
}

// Neither symmetric nor even, so swapped or mirrored arguments change the result: (1, 0) gives 3,
// (0, 1) gives -2 and (-1, 0) gives -3. Its values are whole numbers, so they carry no rounding of
// their own.
double reference_fun(int x, int y) { return 3 * x - 2 * y + x * y; }

}  // namespace

TEST(MatrixRecords, LayoutAndLifecycle)
{
  // The smallest record has radius 0: one element, which is both the start of the data and its
  // centre.
  CMat one;
  init_c_mat(&one, 0);
  EXPECT_EQ(one.row_stride, 1);
  EXPECT_EQ(one.center, one.data);
  EXPECT_EQ(one.data[0], 0.0);
  finish_c_mat(&one);
  EXPECT_EQ(one.data, nullptr);

  CMat *mat = allocate_c_mat(2);
  EXPECT_EQ(mat->half_size, 2);
  EXPECT_EQ(mat->row_stride, 5);
  for (int i = 0; i < 25; i++)
    EXPECT_EQ(mat->data[i], 0.0);
  // Row by row from (-r, -r): (x, y) sits at (y + r) * stride + (x + r).
  EXPECT_EQ(c_mat_eltptr(mat, -2, -2), mat->data);
  // With stride 5, (1, -2) is row 0, column 3, hence offset 3; (-2, 1) is row 3, column 0, hence
  // 15; (2, 2) is 4 * 5 + 4 = 24.
  EXPECT_EQ(c_mat_eltptr(mat, 1, -2), mat->data + 3);
  EXPECT_EQ(c_mat_eltptr(mat, -2, 1), mat->data + 15);
  EXPECT_EQ(c_mat_eltptr(mat, 2, 2), mat->data + 24);
  // This record came from the heap, so it takes two steps: finish_c_mat first, while the record
  // can still be read, then g_free for the record itself.
  finish_c_mat(mat);
  g_free(mat);

  // Column by column, as LAPACK reads it.
  Mat *m = allocate_matrix(3, 2);
  // With 3 rows, element (i, j) sits at j * 3 + i: (2, 0) at 2, (1, 1) at 4 and (0, 1) at 3.
  EXPECT_EQ(mat_eltptr(m, 2, 0), m->data + 2);
  EXPECT_EQ(mat_eltptr(m, 1, 1), m->data + 4);
  *mat_eltptr(m, 0, 1) = 7;
  EXPECT_EQ(mat_elt(m, 0, 1), 7.0);
  EXPECT_EQ(m->data[3], 7.0);
  finish_and_free_matrix(m);
}

TEST(MatrixRecords, PrintRowByRow)
{
  char *text = nullptr;
  size_t size = 0;
  FILE *out = open_memstream(&text, &size);

  Mat *m = allocate_matrix(2, 3);
  // The tens digit is the row and the units digit the column, so a transposed printout would show
  // up at once.
  for (int j = 0; j < 3; j++)
    for (int i = 0; i < 2; i++)
      *mat_eltptr(m, i, j) = 10 * i + j;
  print_matrix(out, m);
  finish_and_free_matrix(m);

  // Row y = -1 is printed first, so the element at (1, -1) ends the first line and the one at (-1,
  // 1) starts the last.
  CMat c;
  init_c_mat(&c, 1);
  *c_mat_eltptr(&c, 1, -1) = 0.5;
  *c_mat_eltptr(&c, -1, 1) = -2;
  print_c_mat(out, &c);
  finish_c_mat(&c);

  // The stream must be closed before text is read, because open_memstream guarantees the buffer
  // and its size only after a flush or close. The buffer then belongs to the caller and is
  // released with free.
  std::fclose(out);
  EXPECT_EQ(std::string(text), "0.000000 1.000000 2.000000 \n"
                               "10.000000 11.000000 12.000000 \n"
                               "0.000000 0.000000 0.500000 \n"
                               "0.000000 0.000000 0.000000 \n"
                               "-2.000000 0.000000 0.000000 \n");
  std::free(text);
}

// At width 0 the exponent d^2 / gauss^2 would be 0 / 0 in the centre, yet an exact 1 is required
// there. The tiny widths of either sign must give the same impulse.
TEST(GaussianKernel, UnitImpulseForNegligibleWidth)
{
  for (double gauss : {0.0, 1e-20, -1e-20})
    {
      CMat mat;
      make_gaussian_convolution(gauss, &mat, 3);
      expect_unit_impulse(&mat);
      finish_c_mat(&mat);
    }
}

// The centre is exactly 1, so this kernel is not scaled to sum to 1. At width 1 an element is
// 2^-(x^2 + y^2): (1, 1) gives 1/4, (2, 0) gives 1/16 and (3, 2) gives 2^-13. The sign of the
// width must not matter, as it enters squared.
TEST(GaussianKernel, HalvesPerWidthSquared)
{
  CMat mat, negative;
  make_gaussian_convolution(1.0, &mat, 3);
  make_gaussian_convolution(-1.0, &negative, 3);
  EXPECT_EQ(c_mat_elt(&mat, 0, 0), 1.0);
  for (int s : {-1, 1})
    {
      EXPECT_DOUBLE_EQ(c_mat_elt(&mat, s, 0), 0.5);
      EXPECT_DOUBLE_EQ(c_mat_elt(&mat, 0, s), 0.5);
      EXPECT_DOUBLE_EQ(c_mat_elt(&mat, s, s), 0.25);
      EXPECT_DOUBLE_EQ(c_mat_elt(&mat, s, -s), 0.25);
      EXPECT_DOUBLE_EQ(c_mat_elt(&mat, 2 * s, 0), 1.0 / 16);
      EXPECT_DOUBLE_EQ(c_mat_elt(&mat, 0, 2 * s), 1.0 / 16);
    }
  EXPECT_DOUBLE_EQ(c_mat_elt(&mat, 3, 2), std::ldexp(1.0, -13));
  for (int i = 0; i < 49; i++)
    EXPECT_EQ(negative.data[i], mat.data[i]);
  // Released here because the same record is initialised again just below.
  finish_c_mat(&mat);
  finish_c_mat(&negative);

  // 2^-(d^2 / gauss^2): distance 5 is two half-widths of 2.5 twice over.
  make_gaussian_convolution(2.5, &mat, 4);
  EXPECT_DOUBLE_EQ(c_mat_elt(&mat, 4, -3), 1.0 / 16);
  EXPECT_DOUBLE_EQ(c_mat_elt(&mat, 0, 0), 1.0);
  EXPECT_DOUBLE_EQ(c_mat_elt(&mat, 2, 1), std::pow(2.0, -5 / 6.25));
  finish_c_mat(&mat);
}

TEST(CircleIntegral, SignedAreaUnderTheArc)
{
  // The expected values describe the area under an arc of radius b from 0 to a, odd in a and held
  // at a quarter disc once a passes b. For a = 1, b = 2 it is a triangle of area sqrt(3) / 2 plus
  // a sector of 30 degrees, 2 * pi / 6.
  const double b = 2.0, quarter = pi * b * b / 4;
  struct Case
  {
    double a, b, expected;
  } cases[] = {
      {1.0, 0.0, 0.0},
      {0.0, b, 0.0},
      {b, b, quarter},
      {-b, b, -quarter},
      {3.0, b, quarter},
      {-3.0, b, -quarter},
      {1.0, b, 0.5 * std::sqrt(3.0) + 2 * pi / 6},
      {-1.0, b, -(0.5 * std::sqrt(3.0) + 2 * pi / 6)},
  };
  for (const Case &c : cases)
    EXPECT_NEAR(circle_integral(c.a, c.b), c.expected, 1e-15) << c.a << " " << c.b;
}

// A disc of radius 0.5 just touches the edges of the centre pixel, so its whole area lies there.
// Radius 0 has no area to divide by and must still give the impulse.
TEST(DiscKernel, UnitImpulseWhenTheDiscFitsTheCentrePixel)
{
  for (double radius : {0.0, 0.5})
    {
      CMat mat;
      make_circle_convolution(radius, &mat, 2);
      expect_unit_impulse(&mat);
      finish_c_mat(&mat);
    }
}

TEST(DiscKernel, MatchesIntegratedAreaPerPixel)
{
  // Radius 0.7 stops just short of the centre pixel's corners at 0.7071, leaving the diagonal
  // neighbours empty. Radius 3.9 passes the window edge at 3.5, and its elements must still be
  // divided by the whole disc's area, not by the part inside.
  for (double radius : {0.7, 1.0, 1.5, 2.3, 3.9})
    {
      CMat mat;
      const int r = 3;
      make_circle_convolution(radius, &mat, r);
      for (int y = -r; y <= r; y++)
        for (int x = -r; x <= r; x++)
          EXPECT_NEAR(c_mat_elt(&mat, x, y),
                      disc_area_in_pixel(x, y, radius) / (pi * radius * radius), 2e-9)
              << "radius " << radius << " at " << x << "," << y;
      finish_c_mat(&mat);
    }
}

TEST(DiscKernel, RadiusOneCentreAndSymmetries)
{
  for (int r : {1, 3})
    {
      CMat mat;
      make_circle_convolution(1.0, &mat, r);
      // The centre pixel's corners are 0.7071 from the origin, inside the unit disc, so it is
      // fully covered: area 1 out of pi. Both windows hold the whole disc, so the sum is 1 for
      // each.
      EXPECT_DOUBLE_EQ(c_mat_elt(&mat, 0, 0), 1 / pi);
      EXPECT_DOUBLE_EQ(kernel_sum(&mat), 1.0);
      for (int y = -r; y <= r; y++)
        for (int x = -r; x <= r; x++)
          {
            const double v = c_mat_elt(&mat, x, y);
            EXPECT_DOUBLE_EQ(c_mat_elt(&mat, -x, y), v);
            EXPECT_DOUBLE_EQ(c_mat_elt(&mat, x, -y), v);
            EXPECT_DOUBLE_EQ(c_mat_elt(&mat, y, x), v);
          }
      finish_c_mat(&mat);
    }
}

TEST(DiscKernel, SumIsOneUntilTheDiscLeavesTheWindow)
{
  // The window reaches r + 0.5 from the centre, so the disc is inside while radius <= r + 0.5: 1.5
  // just fits r = 1, while 1.6 loses nearly 4 percent of its area.
  struct Case
  {
    double radius;
    int r;
    bool inside;
  } cases[] = {{1.0, 1, true},  {1.5, 1, true},  {2.5, 2, true},  {3.7, 4, true},
               {1.6, 1, false}, {2.0, 1, false}, {4.0, 2, false}, {9.0, 4, false}};
  for (const Case &c : cases)
    {
      CMat mat;
      make_circle_convolution(c.radius, &mat, c.r);
      if (c.inside)
        EXPECT_NEAR(kernel_sum(&mat), 1.0, 1e-14) << c.radius;
      else
        EXPECT_LT(kernel_sum(&mat), 1.0 - 1e-3) << c.radius;
      finish_c_mat(&mat);
    }
}

// Each element is summed from 0 in one fixed order (v outer, u inner,
// both rising), so the results match a plain double sum to the bit; the
// terms that fall outside b add zeros, which change nothing.
TEST(Convolution, MatchesDirectSumsInOrder)
{
  std::mt19937 random(7);
  // The full result reaches ra + rb. The cases include outputs larger than that (1, 2, 5), equal
  // to it (3, 11, 14) and cut short (3, 3, 1), as well as an a larger than b (12, 2, 13) and
  // radius 0 on either side.
  struct Case
  {
    int ra, rb, rr;
  } cases[] = {{1, 2, 2}, {2, 1, 2},   {1, 2, 5},   {3, 3, 1},   {0, 2, 3},
               {2, 0, 0}, {3, 11, 14}, {1, 20, 19}, {2, 14, 12}, {12, 2, 13}};
  for (const Case &c : cases)
    {
      CMat a, b, conv, star, fun;
      fill_random(&a, c.ra, random);
      fill_random(&b, c.rb, random);
      // Copies taken before the calls, to show afterwards that the inputs were left unchanged.
      const std::vector<double> a_before(a.data, a.data + a.row_stride * a.row_stride);
      const std::vector<double> b_before(b.data, b.data + b.row_stride * b.row_stride);
      init_c_mat(&conv, c.rr);
      init_c_mat(&star, c.rr);
      init_c_mat(&fun, c.rr);
      convolve_mat(&conv, &a, &b);
      convolve_star_mat(&star, &a, &b);
      convolve_mat_fun(&fun, &a, reference_fun);
      for (int y = -c.rr; y <= c.rr; y++)
        for (int x = -c.rr; x <= c.rr; x++)
          {
            double want_conv = 0, want_star = 0, want_fun = 0;
            for (int v = -c.ra; v <= c.ra; v++)
              for (int u = -c.ra; u <= c.ra; u++)
                {
                  // Convolution reads b at x - u and correlation at x + u. The function version
                  // has no window, so its terms are never cut to zero. Changing the loop order
                  // here would change the rounding and break the exact comparisons below.
                  want_conv += c_mat_elt(&a, u, v) * elt_or_zero(&b, x - u, y - v);
                  want_star += c_mat_elt(&a, u, v) * elt_or_zero(&b, x + u, y + v);
                  want_fun += c_mat_elt(&a, u, v) * reference_fun(x - u, y - v);
                }
            const std::string where = "sizes " + std::to_string(c.ra) + " " + std::to_string(c.rb) +
                                      " " + std::to_string(c.rr) + " at " + std::to_string(x) +
                                      "," + std::to_string(y);
            EXPECT_EQ(c_mat_elt(&conv, x, y), want_conv) << where;
            EXPECT_EQ(c_mat_elt(&star, x, y), want_star) << where;
            EXPECT_EQ(c_mat_elt(&fun, x, y), want_fun) << where;
          }
      EXPECT_EQ(std::vector<double>(a.data, a.data + a.row_stride * a.row_stride), a_before);
      EXPECT_EQ(std::vector<double>(b.data, b.data + b.row_stride * b.row_stride), b_before);
      finish_c_mat(&a);
      finish_c_mat(&b);
      finish_c_mat(&conv);
      finish_c_mat(&star);
      finish_c_mat(&fun);
    }
}

TEST(Convolution, ImpulseCorrelationCopiesAndOuterElementsAreZero)
{
  std::mt19937 random(11);
  CMat impulse, b, star, a, conv;
  // Width 0 and radius 0 give a single element of 1, so correlating with it must return b itself,
  // with zeros in the extra ring at distance 4.
  make_gaussian_convolution(0.0, &impulse, 0);
  fill_random(&b, 3, random);
  for (int i = 0; i < 49; i++)
    b.data[i] += 2;  // no zero among b's elements
  init_c_mat(&star, 4);
  convolve_star_mat(&star, &impulse, &b);
  for (int y = -4; y <= 4; y++)
    for (int x = -4; x <= 4; x++)
      EXPECT_EQ(c_mat_elt(&star, x, y), elt_or_zero(&b, x, y)) << x << "," << y;

  // Elements of a become at least 1, and those of b already are after the shift by 2, so each
  // overlapping product is positive. Radii 1 and 3 reach 4: even the corner (4, 4) keeps one
  // product, a(1, 1) * b(3, 3), while anything further out has none.
  fill_random(&a, 1, random);
  for (int i = 0; i < 9; i++)
    a.data[i] = std::abs(a.data[i]) + 1;
  for (int i = 0; i < 49; i++)
    b.data[i] = std::abs(b.data[i]);
  init_c_mat(&conv, 6);
  convolve_mat(&conv, &a, &b);
  for (int y = -6; y <= 6; y++)
    for (int x = -6; x <= 6; x++)
      if (std::max(std::abs(x), std::abs(y)) > 4)
        EXPECT_EQ(c_mat_elt(&conv, x, y), 0.0) << x << "," << y;
      else
        EXPECT_GT(c_mat_elt(&conv, x, y), 0.0) << x << "," << y;
  finish_c_mat(&impulse);
  finish_c_mat(&b);
  finish_c_mat(&star);
  finish_c_mat(&a);
  finish_c_mat(&conv);
}

namespace
{

// Counts the representable doubles between a and b. Read as integers, positive doubles rise in
// order but negative ones run backwards, so those are reflected below zero. Both zeros then map to
// 0, and the smallest values on either side of zero are 2 apart.
int64_t ulps_apart(double a, double b)
{
  int64_t ia, ib;
  std::memcpy(&ia, &a, sizeof ia);
  std::memcpy(&ib, &b, sizeof ib);
  if (ia < 0)
    ia = INT64_MIN - ia;
  if (ib < 0)
    ib = INT64_MIN - ib;
  return ia > ib ? ia - ib : ib - ia;
}

}  // namespace

TEST(SquareSymmetry, BlurKernelsPassAndOthersFail)
{
  struct Case
  {
    int m;
    double radius, gauss;
  } kernels[] = {{0, 1, 0}, {5, 1, 0}, {3, 1.5, 0.8}, {10, 3.3, 2.1}, {30, 25, 0}, {25, 7.5, 25}};
  for (const Case &c : kernels)
    {
      CMat h;
      make_blur(&h, c.m, c.radius, c.gauss);
      EXPECT_TRUE(c_mat_has_square_symmetry(&h)) << c.m << " " << c.radius << " " << c.gauss;

      // Element (1, 2) exists only from radius 2 upwards. It shares its value with seven mirror
      // images, so changing it alone must break the symmetry.
      if (c.m > 1)
        {
          // A slight change of one element, far beyond rounding.
          const double saved = c_mat_elt(&h, 1, 2);
          *c_mat_eltptr(&h, 1, 2) = saved + 1e-9 * c_mat_elt(&h, 0, 0);
          EXPECT_FALSE(c_mat_has_square_symmetry(&h));
          *c_mat_eltptr(&h, 1, 2) = saved;
          *c_mat_eltptr(&h, -2, -1) = NAN;
          // The first change has been undone, so the NaN alone must cause this failure.
          // Comparisons with NaN are false, so a check that only looked for a difference above a
          // limit would let it through.
          EXPECT_FALSE(c_mat_has_square_symmetry(&h));
        }
      finish_c_mat(&h);
    }

  // Mirror-symmetric on both axes, but stretched: x and y may not swap.
  CMat stretched;
  init_c_mat(&stretched, 3);
  for (int y = -3; y <= 3; y++)
    for (int x = -3; x <= 3; x++)
      *c_mat_eltptr(&stretched, x, y) = std::exp2(-(x * x + 4 * y * y));
  // For example, (1, 0) holds 1/2 but (0, 1) holds 1/16.
  EXPECT_FALSE(c_mat_has_square_symmetry(&stretched));
  finish_c_mat(&stretched);
}

// The octant versions compute the elements with 0 <= x <= y exactly as the
// plain ones and copy the rest, which then differ only by rounding.
TEST(SquareSymmetry, OctantTablesMatchTheDirectOnes)
{
  struct Case
  {
    int m;
    double radius, gauss, rho, kappa;
  } cases[] = {
      {1, 1, 0, 0.5, 0}, {5, 1, 0, 0.5, 0}, {3, 1.5, 0.8, 0.7, 0}, {10, 3.3, 2.1, 0.6, 0.2}};
  for (const Case &c : cases)
    {
      // The radii nest so that no sum is cut short: Q at 2m reads P up to 3m, and P at 3m reads r
      // up to 4m. For m = 5 that is 10, 15 and 20.
      const int m = c.m;
      CMat h, r, p_direct, p_octant, q_direct, q_octant, q_same_p;
      make_blur(&h, m, c.radius, c.gauss);
      fill_matrix2(&r, 4 * m, correlation, c.rho, c.kappa);
      init_c_mat(&p_direct, 3 * m);
      init_c_mat(&p_octant, 3 * m);
      init_c_mat(&q_direct, 2 * m);
      init_c_mat(&q_octant, 2 * m);
      init_c_mat(&q_same_p, 2 * m);
      convolve_mat(&p_direct, &h, &r);
      convolve_mat_octant(&p_octant, &h, &r);
      convolve_star_mat(&q_direct, &h, &p_direct);
      convolve_star_mat_octant(&q_octant, &h, &p_octant);
      // Applies the direct routine to the octant version's P, so both Q tables start from
      // identical input and the second step can be compared exactly on its own.
      convolve_star_mat(&q_same_p, &h, &p_octant);

      struct Pair
      {
        const char *name;
        CMat *direct, *octant;
        // True where both routines read the same input, so the computed octant must match to the
        // bit. The last pair starts from two P tables that may differ by rounding, so it gets the
        // tolerance everywhere.
        bool octant_exact;
      } pairs[] = {{"P", &p_direct, &p_octant, true},
                   {"Q from the same P", &q_same_p, &q_octant, true},
                   {"Q", &q_direct, &q_octant, false}};
      for (const Pair &pair : pairs)
        {
          const int rr = pair.direct->half_size;
          for (int y = -rr; y <= rr; y++)
            for (int x = -rr; x <= rr; x++)
              {
                const double direct = c_mat_elt(pair.direct, x, y);
                const double octant = c_mat_elt(pair.octant, x, y);
                // (1, 2) is computed and compared exactly, whereas (2, 1) is a copy of it. The
                // direct version sums (2, 1) in another order, so a few units in the last place
                // are allowed.
                if (pair.octant_exact && 0 <= x && x <= y)
                  EXPECT_EQ(octant, direct) << pair.name << " m " << m << " at " << x << "," << y;
                else
                  EXPECT_LE(ulps_apart(octant, direct), 32)
                      << pair.name << " m " << m << " at " << x << "," << y;
              }
        }
      // h and r are released here too, as make_blur and fill_matrix2 set them up.
      for (CMat *mat : {&h, &r, &p_direct, &p_octant, &q_direct, &q_octant, &q_same_p})
        finish_c_mat(mat);
    }
}
