#include "filter/motion.h"

#include <algorithm>
#include <cmath>

static const double pi = 3.141592653589793;

// cos and sin of the angle, exactly 0 and ±1 at multiples of 90 degrees so
// that horizontal and vertical motions stay within their row or column.
static void direction(double angle, double *dx, double *dy)
{
  const double turns = std::remainder(angle, 360.0) / 90.0;
  if (turns == std::nearbyint(turns))
    {
      static const double cosines[] = {1, 0, -1, 0};
      const int quarter = ((int)turns % 4 + 4) % 4;
      *dx = cosines[quarter];
      *dy = -cosines[(quarter + 3) % 4];
      return;
    }
  const double a = angle * pi / 180;
  *dx = std::cos(a);
  *dy = -std::sin(a);
}

// Narrows [lo, hi] to the t at which t * d lies within [c - 1/2, c + 1/2].
static void clip_axis(double d, int c, double *lo, double *hi)
{
  if (d == 0)
    {
      if (c != 0)
        *hi = *lo;
      return;
    }
  double t1 = (c - 0.5) / d, t2 = (c + 0.5) / d;
  if (t1 > t2)
    std::swap(t1, t2);
  *lo = std::max(*lo, t1);
  *hi = std::min(*hi, t2);
}

void make_motion_convolution(double length, double angle, CMat *mat, int r)
{
  init_c_mat(mat, r);
  if (!(length > 0))
    {
      *c_mat_eltptr(mat, 0, 0) = 1;
      return;
    }
  double dx, dy;
  direction(angle, &dx, &dy);
  // One half of the window, the other being its image through the centre.
  for (int y = 0; y <= r; y++)
    for (int x = y == 0 ? 0 : -r; x <= r; x++)
      {
        double lo = -length / 2, hi = length / 2;
        clip_axis(dx, x, &lo, &hi);
        clip_axis(dy, y, &lo, &hi);
        const double share = hi > lo ? (hi - lo) / length : 0;
        *c_mat_eltptr(mat, x, y) = share;
        *c_mat_eltptr(mat, -x, -y) = share;
      }
}
