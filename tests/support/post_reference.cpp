/*
 * Computes the expected bytes one pixel at a time, straight from the source image. Both entry
 * points loop over a rectangle and hand each position to the same per-pixel routine, which
 * filters, limits halos, blends and stores each colour channel in that order. They differ in the
 * output: a full copy of the source, or a buffer of just the rectangle.
 */
#include "support/post_reference.h"

#include <algorithm>
#include <cmath>

namespace post_reference
{

namespace
{

using reference::Filter;
using reference::Image;
using reference::Rect;

double srgb_to_linear(double v)
{
  // Mirrors the curve for negatives, as pow of a negative base with a fractional exponent is NaN.
  if (v < 0)
    return -srgb_to_linear(-v);
  return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
}

double linear_to_srgb(double v)
{
  if (v < 0)
    return -linear_to_srgb(-v);
  return v <= 0.0031308 ? v * 12.92 : 1.055 * std::pow(v, 1 / 2.4) - 0.055;
}

int byte_at(const Image &src, int x, int y, int k)
{
  return src.at(reference::reflect(x, src.width), reference::reflect(y, src.height))[k];
}

guchar store(double v)
{
  // NaN is tested first because it fails both range comparisons and would reach the cast to a
  // byte.
  if (std::isnan(v) || v <= 0.0)
    return 0;
  if (v >= 255.0)
    return 255;
  return (guchar)std::floor(v);
}

void pixel(const Image &src, const Filter &filter, const Post &post, int px, int py, guchar *out)
{
  const int m = filter.size / 2;
  for (int k = 0; k < src.ncolors; k++)
    {
      double sum = 0.0;
      for (int dy = -m; dy <= m; dy++)
        for (int dx = -m; dx <= m; dx++)
          {
            const int b = byte_at(src, px + dx, py + dy, k);
            const double v = post.linear_light ? 255.0 * srgb_to_linear(b / 255.0) : (double)b;
            sum = sum + v * filter.weights[(dy + m) * filter.size + (dx + m)];
          }
      if (post.linear_light)
        sum = 255.0 * linear_to_srgb(std::max(sum, 0.0) / 255.0);
      // The halo window never reaches beyond the filter's own; a filter of size 1 has m = 0 and
      // skips the stage.
      const int r = std::min(post.halo_radius, m);
      if (r > 0)
        {
          int lo = 255, hi = 0;
          for (int dy = -r; dy <= r; dy++)
            for (int dx = -r; dx <= r; dx++)
              {
                lo = std::min(lo, byte_at(src, px + dx, py + dy, k));
                hi = std::max(hi, byte_at(src, px + dx, py + dy, k));
              }
          const double keep = 1 - post.halo_amount;
          // With lo = 100, hi = 200, margin 10 and amount 0.75, a sum of 230 becomes 210 + 0.25 *
          // 20 = 215.
          if (hi == 255 && sum < lo)
            sum = lo;
          else if (lo == 0 && sum > hi)
            sum = hi;
          else if (sum < lo - post.halo_margin)
            sum = lo - post.halo_margin + keep * (sum - (lo - post.halo_margin));
          else if (sum > hi + post.halo_margin)
            sum = hi + post.halo_margin + keep * (sum - (hi + post.halo_margin));
        }
      const double in = src.at(px, py)[k];
      // Taken apart because 0 * sum would be NaN for an infinite or NaN sum.
      if (post.strength == 0)
        sum = in;
      else
        sum = post.strength * sum + (1 - post.strength) * in;
      out[k] = store(post.linear_light ? sum + 0.5 : sum);
    }
  if (src.bpp > src.ncolors)
    out[src.ncolors] = src.at(px, py)[src.ncolors];
}

}  // namespace

Image expected_drawable(const Image &src, const Filter &filter, const Post &post, const Rect &area,
                        int tile)
{
  Image result = src;
  // Pixels outside this rectangle keep the source bytes copied above; filtering reads src, so
  // results written here never feed their neighbours.
  const Rect t = reference::touched_rect(src, area, tile, tile);
  for (int py = t.y; py < t.y + t.height; py++)
    for (int px = t.x; px < t.x + t.width; px++)
      pixel(src, filter, post, px, py, result.at(px, py));
  return result;
}

Image expected_preview(const Image &src, const Filter &filter, const Post &post, const Rect &rect)
{
  Image result;
  result.width = rect.width;
  result.height = rect.height;
  result.bpp = src.bpp;
  result.ncolors = src.ncolors;
  result.pixels.resize((size_t)rect.width * rect.height * src.bpp);
  for (int py = rect.y; py < rect.y + rect.height; py++)
    for (int px = rect.x; px < rect.x + rect.width; px++)
      pixel(src, filter, post, px, py, result.at(px - rect.x, py - rect.y));
  return result;
}

}  // namespace post_reference
