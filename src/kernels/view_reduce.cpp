/*
 * Scales an area to a view by averaging: ViewAxis turns each view pixel into a run of image pixels
 * along its axis, and view_reduce sums the rectangle where a column run and a row run cross, then
 * divides by its size.
 */
#include "kernels/view_reduce.h"

#include <algorithm>
#include <vector>

int ViewAxis::first(int k) const
{
  return std::min(origin + (int)((long double)(offset + k) / (long double)scale), limit - 1);
}

int ViewAxis::end(int k) const
{
  const int next = origin + (int)((long double)(offset + k + 1) / (long double)scale);
  // At scale 2 with offset and origin 0, view pixel 0 gets next = 0; first(k) + 1 raises that to
  // 1, so no run is empty and no count is 0.
  return std::min(std::max(first(k) + 1, next), limit);
}

void view_reduce(const unsigned char *area, int bpp, const ViewAxis &x, const ViewAxis &y,
                 unsigned char *view)
{
  const int x0 = x.first(0), y0 = y.first(0);
  const size_t stride = (size_t)view_axis_extent(x) * bpp;
  // The columns each view pixel covers, the same for every row.
  std::vector<int> lefts(x.count), rights(x.count);
  for (int i = 0; i < x.count; i++)
    lefts[i] = x.first(i), rights[i] = x.end(i);
  std::vector<unsigned> sums((size_t)x.count * bpp);
  for (int j = 0; j < y.count; j++)
    {
      std::fill(sums.begin(), sums.end(), 0u);
      const int top = y.first(j), bottom = y.end(j);
      for (int row = top; row < bottom; row++)
        {
          const unsigned char *pixels = area + (size_t)(row - y0) * stride;
          for (int i = 0; i < x.count; i++)
            for (int column = lefts[i]; column < rights[i]; column++)
              for (int c = 0; c < bpp; c++)
                sums[(size_t)i * bpp + c] += pixels[(size_t)(column - x0) * bpp + c];
        }
      for (int i = 0; i < x.count; i++)
        {
          // Half the count rounds to nearest: a sum of 7 over 4 pixels gives (7 + 2) / 4 = 2.
          const unsigned count = (unsigned)((rights[i] - lefts[i]) * (bottom - top));
          for (int c = 0; c < bpp; c++)
            view[((size_t)j * x.count + i) * bpp + c] =
                (unsigned char)((sums[(size_t)i * bpp + c] + count / 2) / count);
        }
    }
}
