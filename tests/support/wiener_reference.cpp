/*
 * Sums a kernel's correlation tables directly and solves for the filter by plain elimination. The
 * tables come first: P is the right-hand side and Q fills the matrix that dense_filter solves.
 */
#include "support/wiener_reference.h"

#include <cmath>
#include <utility>

namespace wiener_reference
{

Tables tables(CMat *h, int m, double rho, double kappa)
{
  auto r = [&](int x, int y) { return std::pow(rho, std::sqrt(double(x * x + y * y))) + kappa; };
  // Computed afresh on each call, not read from t.p: the sums for Q reach |x| = 3m, beyond the
  // stored window.
  auto p_at = [&](int x, int y) {
    long double sum = 0;
    for (int v = -m; v <= m; v++)
      for (int u = -m; u <= m; u++)
        sum += (long double)c_mat_elt(h, u, v) * r(x - u, y - v);
    return (double)sum;
  };
  Tables t{m, {}, {}};
  for (int y = -m; y <= m; y++)
    for (int x = -m; x <= m; x++)
      t.p.push_back(p_at(x, y));
  for (int y = -2 * m; y <= 2 * m; y++)
    for (int x = -2 * m; x <= 2 * m; x++)
      {
        long double sum = 0;
        for (int v = -m; v <= m; v++)
          for (int u = -m; u <= m; u++)
            sum += (long double)c_mat_elt(h, u, v) * p_at(x + u, y + v);
        t.q.push_back((double)sum);
      }
  return t;
}

std::vector<double> dense_filter(const Tables &t, double noise)
{
  const int m = t.m, side = 2 * m + 1, n = side * side;
  // Unknown k is the point (k % side - m, k / side - m).
  std::vector<std::vector<long double>> a(n, std::vector<long double>(n + 1));
  // With m = 1, unknown 5 is the point (1, 0). Differences of two points stay within 2m, the range
  // Q covers.
  for (int i = 0; i < n; i++)
    {
      const int x1 = i % side - m, y1 = i / side - m;
      for (int j = 0; j < n; j++)
        a[i][j] = t.qv(x1 - (j % side - m), y1 - (j / side - m));
      a[i][i] += noise;
      a[i][n] = t.pv(x1, y1);
    }
  for (int col = 0; col < n; col++)
    {
      int pivot = col;
      for (int i = col + 1; i < n; i++)
        if (std::fabs(a[i][col]) > std::fabs(a[pivot][col]))
          pivot = i;
      // The right-hand side is column n of each row, so it moves along with the swap.
      std::swap(a[col], a[pivot]);
      for (int i = col + 1; i < n; i++)
        {
          const long double f = a[i][col] / a[col][col];
          for (int j = col; j <= n; j++)
            a[i][j] -= f * a[col][j];
        }
    }
  std::vector<long double> g(n);
  long double sum = 0;
  // The last unknown depends on no other, so solving runs upwards.
  for (int i = n - 1; i >= 0; i--)
    {
      long double v = a[i][n];
      for (int j = i + 1; j < n; j++)
        v -= a[i][j] * g[j];
      g[i] = v / a[i][i];
      sum += g[i];
    }
  std::vector<double> filter(n);
  for (int i = 0; i < n; i++)
    filter[i] = (double)(g[i] / sum);
  return filter;
}

}  // namespace wiener_reference
