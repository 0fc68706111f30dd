#include "support/preview_reference.h"

#include <cmath>

namespace preview_reference
{

long long image_coord(long long p, double scale)
{
  // scale = mantissa * 2^exponent exactly, so p / scale is the exact
  // rational p * 2^-exponent / mantissa; truncating integer division of
  // 128-bit numbers gives its integer part toward zero.
  int exponent;
  double fraction = std::frexp(scale, &exponent);
  long long mantissa = (long long)std::ldexp(fraction, 53);
  exponent -= 53;
  __int128 numerator = p;
  __int128 denominator = mantissa;
  if (exponent < 0)
    numerator *= (__int128)1 << -exponent;
  else
    denominator *= (__int128)1 << exponent;
  return (long long)(numerator / denominator);
}

long long last_preview_coord(long long image_coordinate, double scale)
{
  // image_coord grows with p: bisect for the last p mapping to at most c.
  long long lo = -(1LL << 40), hi = 1LL << 40;  // image_coord(lo) <= c < image_coord(hi)
  while (hi - lo > 1)
    {
      long long mid = lo + (hi - lo) / 2;
      if (image_coord(mid, scale) <= image_coordinate)
        lo = mid;
      else
        hi = mid;
    }
  return lo;
}

int check_value(int X, int Y) { return ((X / 16) % 2 == (Y / 16) % 2) ? 153 : 110; }

int over_check(int value, int alpha, int check)
{
  return check + (int)std::floor((value - check) * alpha / 256.0);
}

std::vector<guchar> expected_view(const reference::Image &image, const View &view,
                                  bool composite_opaque)
{
  std::vector<guchar> out((size_t)view.width * view.height * 3);
  bool has_alpha = image.bpp > image.ncolors;
  for (int i = 0; i < view.height; i++)
    for (int j = 0; j < view.width; j++)
      {
        int X = view.xoffset + j, Y = view.yoffset + i;
        long long c = image_coord(X, view.scale), r = image_coord(Y, view.scale);
        guchar *o = &out[((size_t)i * view.width + j) * 3];
        int rgba[4] = {0, 0, 0, 0};  // outside the drawable: transparent
        if (c < image.width && r < image.height)
          {
            const guchar *s = image.at((int)c, (int)r);
            for (int k = 0; k < 3; k++)
              rgba[k] = s[image.ncolors == 1 ? 0 : k];
            rgba[3] = has_alpha ? s[image.ncolors] : 255;
          }
        for (int k = 0; k < 3; k++)
          o[k] = (guchar)(has_alpha || composite_opaque
                              ? over_check(rgba[k], rgba[3], check_value(X, Y))
                              : rgba[k]);
      }
  return out;
}

}  // namespace preview_reference
