// The Wiener filter design straight from its definitions, for judging the
// designed filters.
#pragma once

#include <vector>

#include "filter/matrix.h"

namespace wiener_reference
{

// The correlation tables from their definitions, summing over the whole
// kernel window: P on |x|, |y| <= m, Q on |x|, |y| <= 2m.
struct Tables
{
  int m;
  std::vector<double> p, q;

  double pv(int x, int y) const { return p[(y + m) * (2 * m + 1) + (x + m)]; }
  double qv(int x, int y) const { return q[(y + 2 * m) * (4 * m + 1) + (x + 2 * m)]; }
};

Tables tables(CMat *h, int m, double rho, double kappa);

// The filter that solves the normal equations of every point of the window
// (no folding), by Gaussian elimination with partial pivoting in long double,
// normalised to unit sum; row by row from (-m, -m).
std::vector<double> dense_filter(const Tables &t, double noise);

}  // namespace wiener_reference
