#include "support/preview_reference.h"

#include <algorithm>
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

namespace
{

// The view pixel at preview coordinates (X, Y) showing pixel s of image
// (nullptr: none, transparent).
void shown(const reference::Image &image, const guchar *s, int X, int Y, bool composite_opaque,
           guchar *o)
{
  const bool has_alpha = image.bpp > image.ncolors;
  int rgba[4] = {0, 0, 0, 0};
  if (s)
    {
      for (int k = 0; k < 3; k++)
        rgba[k] = s[image.ncolors == 1 ? 0 : k];
      rgba[3] = has_alpha ? s[image.ncolors] : 255;
    }
  for (int k = 0; k < 3; k++)
    o[k] = (guchar)(has_alpha || composite_opaque
                        ? over_check(rgba[k], rgba[3], check_value(X, Y))
                        : rgba[k]);
}

}  // namespace

std::vector<guchar> expected_view(const reference::Image &image, const View &view,
                                  bool composite_opaque)
{
  std::vector<guchar> out((size_t)view.width * view.height * 3);
  for (int i = 0; i < view.height; i++)
    for (int j = 0; j < view.width; j++)
      {
        int X = view.xoffset + j, Y = view.yoffset + i;
        long long c = image_coord(X, view.scale), r = image_coord(Y, view.scale);
        // Outside the drawable: transparent.
        const bool inside = c < image.width && r < image.height;
        shown(image, inside ? image.at((int)c, (int)r) : nullptr, X, Y, composite_opaque,
              &out[((size_t)i * view.width + j) * 3]);
      }
  return out;
}

std::vector<guchar> reduced_view(const reference::Image &image, const View &view)
{
  // The image pixels [from, to) preview coordinate p covers, within size.
  const auto span = [&](long long p, int size, long long *from, long long *to) {
    *from = image_coord(p, view.scale);
    *to = std::min<long long>(std::max(image_coord(p + 1, view.scale), *from + 1), size);
  };
  std::vector<guchar> out((size_t)view.width * view.height * 3);
  std::vector<guchar> mean(image.bpp);
  for (int i = 0; i < view.height; i++)
    for (int j = 0; j < view.width; j++)
      {
        const int X = view.xoffset + j, Y = view.yoffset + i;
        long long x0, x1, y0, y1;
        span(X, image.width, &x0, &x1);
        span(Y, image.height, &y0, &y1);
        const long long count = (x1 - x0) * (y1 - y0);
        for (int k = 0; k < image.bpp; k++)
          {
            long long sum = 0;
            for (long long y = y0; y < y1; y++)
              for (long long x = x0; x < x1; x++)
                sum += image.at((int)x, (int)y)[k];
            mean[k] = (guchar)((2 * sum + count) / (2 * count));
          }
        shown(image, mean.data(), X, Y, false, &out[((size_t)i * view.width + j) * 3]);
      }
  return out;
}

}  // namespace preview_reference
