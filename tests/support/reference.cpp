/*
 * Computes convolution results one pixel at a time, trading speed for a direct reading of the
 * definition. A run over a drawable first widens its area to whole tiles, then filters each pixel
 * in them; a preview filters just its rectangle. Both go through expected_pixel, which reads
 * neighbours by way of reflect and turns each sum into a byte with store. The source is never
 * modified, so the order in which pixels are visited does not matter.
 */
#include "support/reference.h"

#include <algorithm>
#include <cmath>
#include <random>

namespace reference
{

// A walk rather than a closed form.
int reflect(int p, int n)
{
  // With a single pixel the walk below would not end: 1 becomes -1, then 1 again.
  if (n == 1)
    return 0;
  // For n = 3, position -4 becomes 4, then 2 * 2 - 4 = 0.
  while (p < 0 || p >= n)
    p = p < 0 ? -p : 2 * (n - 1) - p;
  return p;
}

namespace
{

// Largest multiple of step at or below a non-negative value.
int round_down(int value, int step) { return value / step * step; }

// For non-negative values: with step 64, 65 gives 128 and 64 stays 64.
int round_up(int value, int step) { return (value + step - 1) / step * step; }

int extended(const Image &src, int c, int r, int k)
{
  return src.at(reflect(c, src.width), reflect(r, src.height))[k];
}

guchar store(double sum)
{
  // NaN fails both range comparisons, so without its own test it would reach the cast, which is
  // undefined for it.
  if (std::isnan(sum) || sum <= 0.0)
    return 0;
  if (sum >= 255.0)
    return 255;
  return (guchar)std::floor(sum);
}

double uniform(std::mt19937 &gen) { return gen() / 4294967296.0; }

}  // namespace

Rect touched_rect(const Image &src, const Rect &area, int tile_width, int tile_height)
{
  if (area.width <= 0 || area.height <= 0)
    return Rect();
  Rect r;
  r.x = round_down(area.x, tile_width);
  r.y = round_down(area.y, tile_height);
  // The far edge is rounded and clipped before the origin is subtracted. With 64-pixel tiles and a
  // 100-pixel-wide image, x = 60 and width 10 give x = 0 and width 100.
  r.width = std::min(round_up(area.x + area.width, tile_width), src.width) - r.x;
  r.height = std::min(round_up(area.y + area.height, tile_height), src.height) - r.y;
  return r;
}

void expected_pixel(const Image &src, const Filter &filter, int px, int py, guchar *out)
{
  const int m = filter.size / 2;
  for (int k = 0; k < src.ncolors; k++)
    {
      double sum = 0.0;
      for (int dy = -m; dy <= m; dy++)
        for (int dx = -m; dx <= m; dx++)
          sum = sum + (double)extended(src, px + dx, py + dy, k) *
                          filter.weights[(dy + m) * filter.size + (dx + m)];
      out[k] = store(sum);
    }
  if (src.bpp > src.ncolors)
    out[src.ncolors] = src.at(px, py)[src.ncolors];
}

Image expected_drawable(const Image &src, const Filter &filter, const Rect &area, int tile_width,
                        int tile_height)
{
  Image result = src;
  const Rect t = touched_rect(src, area, tile_width, tile_height);
  for (int py = t.y; py < t.y + t.height; py++)
    for (int px = t.x; px < t.x + t.width; px++)
      expected_pixel(src, filter, px, py, result.at(px, py));
  return result;
}

Image expected_preview(const Image &src, const Filter &filter, const Rect &rect)
{
  Image result;
  result.width = rect.width;
  result.height = rect.height;
  result.bpp = src.bpp;
  result.ncolors = src.ncolors;
  result.pixels.resize((size_t)rect.width * rect.height * src.bpp);
  for (int py = rect.y; py < rect.y + rect.height; py++)
    for (int px = rect.x; px < rect.x + rect.width; px++)
      expected_pixel(src, filter, px, py, result.at(px - rect.x, py - rect.y));
  return result;
}

Image random_image(int width, int height, int bpp, int ncolors, unsigned seed)
{
  Image img;
  img.width = width;
  img.height = height;
  img.bpp = bpp;
  img.ncolors = ncolors;
  img.pixels.resize((size_t)width * height * bpp);
  std::mt19937 gen(seed);
  // The top byte of each 32-bit output, so 0 to 255.
  for (guchar &b : img.pixels)
    b = (guchar)(gen() >> 24);
  return img;
}

Filter random_filter(int size, double spread, unsigned seed)
{
  Filter f;
  f.size = size;
  f.weights.resize((size_t)size * size);
  std::mt19937 gen(seed);
  for (double &w : f.weights)
    w = spread * (2.0 * uniform(gen) - 1.0);
  // The centre's index: 1 * 3 + 1 = 4 for size 3.
  f.weights[(size_t)(size / 2) * size + size / 2] += 1.0;
  return f;
}

}  // namespace reference
