/*
 * Pulls filtered values back towards the range of the input around them, in place in out. A first
 * pass stores each input row's horizontal minima and maxima in two scratch buffers; a second
 * combines those over rows and adjusts each result.
 */
#include "kernels/halo.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

namespace
{

// NaN fails both comparisons and is skipped.
inline void widen_range(double v, double *lo, double *hi)
{
  if (v < *lo)
    *lo = v;
  if (v > *hi)
    *hi = v;
}

}  // namespace

// The window's range is separable: each input row's range over 2 radius + 1
// pixels first, then the range of those over 2 radius + 1 rows.
void halo_limit_rows(const double *plane, int stride, int m, int ncolors, int width, int height,
                     int radius, double margin, double amount, double white, double *out,
                     int step, int rowstride)
{
  // Kept per thread, so concurrent calls share no scratch; stale contents are overwritten before
  // use.
  thread_local std::vector<double> lows, highs;
  const int n = width * ncolors;
  const int nrows = height + 2 * radius;
  lows.resize((size_t)nrows * n);
  highs.resize((size_t)nrows * n);
  for (int k = 0; k < nrows; k++)
    {
      // With m 3 and radius 1, k 0 is plane row 2, just above output row 0.
      const double *row = plane + (ptrdiff_t)(m - radius + k) * stride + (m - radius) * ncolors;
      double *lo = lows.data() + (size_t)k * n;
      double *hi = highs.data() + (size_t)k * n;
      for (int e = 0; e < n; e++)
        {
          // Reversed infinities stay neutral in the second pass if the whole window is NaN.
          lo[e] = INFINITY;
          hi[e] = -INFINITY;
          for (int d = 0; d <= 2 * radius; d++)
            widen_range(row[e + d * ncolors], &lo[e], &hi[e]);
        }
    }
  for (int y = 0; y < height; y++)
    for (int e = 0; e < n; e++)
      {
        double lo = INFINITY, hi = -INFINITY;
        for (int k = y; k <= y + 2 * radius; k++)
          {
            lo = std::min(lo, lows[(size_t)k * n + e]);
            hi = std::max(hi, highs[(size_t)k * n + e]);
          }
        if (!(lo <= hi))
          continue;
        double *v = out + (ptrdiff_t)y * rowstride + (ptrdiff_t)(e / ncolors) * step + e % ncolors;
        // Clipped cases come first, ignoring margin and amount. Otherwise, lo 0.2, margin 0.05 and
        // amount 0.75 take 0.05 to 0.125.
        if (hi >= white && *v < lo)
          *v = lo;
        else if (lo <= 0 && *v > hi)
          *v = hi;
        else if (*v < lo - margin)
          *v = lo - margin + (1 - amount) * (*v - (lo - margin));
        else if (*v > hi + margin)
          *v = hi + margin + (1 - amount) * (*v - (hi + margin));
      }
}
