/*
 * Stateless coordinate and pixel helpers: rounding to a grid, clipped copying and mirroring at
 * edges.
 */
#include "common/util.h"
#include "common/host_tile_size.h"

#include <algorithm>
#include <cmath>
#include <cstring>

int tile_width() { return gimp_tile_width(); }

int tile_height() { return gimp_tile_height(); }

// Dividing as double avoids integer truncation toward zero: floorm(-5, 64) gives -64, not 0.
int floorm(int a, int m) { return (int)(m * std::floor((double)a / m)); }

int ceilm(int a, int m) { return (int)(m * std::ceil((double)a / m)); }

void copy_rect(guchar *dst, int dst_x, int dst_y, int dst_width, int dst_height, const guchar *src,
               int src_x, int src_y, int src_width, int src_height, int bpp)
{
  const int x0 = std::max(dst_x, src_x);
  const int x1 = std::min(dst_x + dst_width, src_x + src_width);
  const int y0 = std::max(dst_y, src_y);
  const int y1 = std::min(dst_y + dst_height, src_y + src_height);
  // Also keeps a negative width from becoming a huge size_t below.
  if (x0 >= x1 || y0 >= y1)
    return;

  const size_t nbytes = (size_t)(x1 - x0) * bpp;
  for (int y = y0; y < y1; y++)
    {
      guchar *d = dst + ((size_t)(y - dst_y) * dst_width + (x0 - dst_x)) * bpp;
      const guchar *s = src + ((size_t)(y - src_y) * src_width + (x0 - src_x)) * bpp;
      std::memmove(d, s, nbytes);
    }
}

int mirror_position(int p, int n)
{
  // With n = 1 the period would be 0 and the modulo undefined.
  if (n <= 1)
    return 0;
  // With n = 4 the period is 6, so p = -1 becomes 5 and returns 1.
  const int period = 2 * (n - 1);
  int q = p % period;
  if (q < 0)
    q += period;
  return q < n ? q : period - q;
}
