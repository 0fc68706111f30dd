// Matrices, the disc and Gaussian blur kernels, and the FIR Wiener filter
// designed from them.
#pragma once

#include <cstdio>

// Dense matrix of doubles, stored column by column as LAPACK reads it:
// element (row i, column j) is data[i + j * rows]. A vector has one column.
struct Mat
{
  int rows;
  int cols;
  double *data;
};

Mat *allocate_matrix(int rows, int cols);
void finish_matrix(Mat *mat);
void finish_and_free_matrix(Mat *mat);
double *mat_eltptr(Mat *mat, int row, int col);
double mat_elt(Mat *mat, int row, int col);
void print_matrix(FILE *file, Mat *mat);

// Square matrix indexed from -half_size to half_size on both axes, stored row
// by row from (-r, -r); element (x, y) is center[y * row_stride + x].
struct CMat
{
  int half_size;
  int row_stride;
  double *data;
  double *center;
};

void init_c_mat(CMat *mat, int r);
CMat *allocate_c_mat(int r);
void finish_c_mat(CMat *mat);
// For a matrix of allocate_c_mat (a designed filter, say).
void finish_and_free_c_mat(CMat *mat);
// The same, as std::unique_ptr's deleter.
struct CMatFree
{
  void operator()(CMat *mat) const { finish_and_free_c_mat(mat); }
};
double *c_mat_eltptr(CMat *mat, int x, int y);
double c_mat_elt(CMat *mat, int x, int y);
void print_c_mat(FILE *file, CMat *mat);

void convolve_mat(CMat *result, CMat *a, CMat *b);
void convolve_star_mat(CMat *result, CMat *a, CMat *b);
// The same as convolve_mat and convolve_star_mat to rounding when the
// operands, and so the result, are unchanged by the eight symmetries of the
// square: the elements with 0 <= x <= y are computed as there and mirrored to
// the others.
void convolve_mat_octant(CMat *result, CMat *a, CMat *b);
void convolve_star_mat_octant(CMat *result, CMat *a, CMat *b);
// Whether mat is unchanged by the eight symmetries of the square, to within
// the rounding of the kernel makers (1e-11 of its largest magnitude).
int c_mat_has_square_symmetry(CMat *mat);
void convolve_mat_fun(CMat *result, CMat *a, double (*fun)(int, int));
void fill_matrix(CMat *mat, int r, double (*fun)(int, int, double), double p);
void fill_matrix2(CMat *mat, int r, double (*fun)(int, int, double, double), double p1, double p2);

void make_gaussian_convolution(double gauss, CMat *mat, int r);
void make_circle_convolution(double radius, CMat *mat, int r);
double circle_integral(double a, double b);
double circle_intensity(int x, int y, double radius);

// The systems the design can solve, as the values of its symmetric argument:
// the full one, which serves any kernel; the one folded by the eight
// symmetries of the square, exact for kernels unchanged by them (the disc and
// the Gaussian); and the one folded by the half turn about the centre, exact
// for kernels unchanged by it (a straight motion, also with the disc and the
// Gaussian), with ((2m+1)^2 + 1) / 2 unknowns.
enum
{
  DESIGN_FULL = 0,
  DESIGN_SQUARE_FOLDED = 1,
  DESIGN_POINT_FOLDED = 2,
};

// The Wiener filter design for the blur kernel h of half-size m, normalised
// to unit sum: a heap CMat the caller releases with finish_c_mat and g_free.
// Returns nullptr instead when the solution's sum is zero or not finite, or an
// element of the normalised filter is not finite, so that no garbage filter
// reaches the engine. symmetric selects the system (DESIGN_...).
CMat *compute_g_matrix(CMat *h, int m, double correlation, double noise, double offset,
                       int symmetric);
// The unnormalised solution of the normal equations; m >= 0.
CMat *compute_g(CMat *h, int m, double correlation, double noise, double offset, int symmetric);
double correlation(int x, int y, double rho, double kappa);
int as_idx(int x, int y, int m);
int as_cidx(int x, int y);
// The index of (x, y) and of (-x, -y) in the system folded by the half turn:
// the smaller of their full indices, so the centre is the last unknown.
int as_pidx(int x, int y, int m);
Mat *make_s_matrix(CMat *q, int m, double noise);
Mat *make_s_cmatrix(CMat *q, int m, double noise);
Mat *make_s_pmatrix(CMat *q, int m, double noise);
Mat *copy_vec(CMat *p, int m);
Mat *copy_cvec(CMat *p, int m);
Mat *copy_pvec(CMat *p, int m);
CMat *copy_vec2mat(Mat *b, int m);
CMat *copy_cvec2mat(Mat *b, int m);
CMat *copy_pvec2mat(Mat *b, int m);
