/*
 * Filters an image in doubles, makes repeatable random inputs and finds the first value where a
 * result strays too far from the wanted one. A test filters the same source here and in the code
 * under test, then hands both images to first_difference. The functions share no state, so their
 * results depend on their arguments alone.
 */
#include "support/float_reference.h"

#include <algorithm>
#include <cmath>
#include <random>

namespace float_reference
{

Image expected_image(const Image &src, const reference::Filter &filter, const reference::Rect &area)
{
  // Starting from a copy keeps the pixels outside area and the channels from ncolors on. Sums read
  // src, never result, so filtered neighbours cannot leak into later pixels.
  Image result = src;
  const int m = filter.size / 2;
  for (int py = area.y; py < area.y + area.height; py++)
    for (int px = area.x; px < area.x + area.width; px++)
      for (int k = 0; k < src.ncolors; k++)
        {
          double sum = 0.0;
          // With size 5, m is 2: offset (-2, -2) takes weight 0 and (2, 2) weight 24.
          for (int dy = -m; dy <= m; dy++)
            for (int dx = -m; dx <= m; dx++)
              sum = sum + src.at(reference::reflect(px + dx, src.width),
                                 reference::reflect(py + dy, src.height))[k] *
                              filter.weights[(dy + m) * filter.size + (dx + m)];
          result.at(px, py)[k] = std::isnan(sum) ? 0.0 : sum;
        }
  return result;
}

std::string first_difference(const Image &want, const Image &got, double max, double tolerance)
{
  if (got.pixels.size() != want.pixels.size())
    return "size " + std::to_string(got.pixels.size()) +
           " != " + std::to_string(want.pixels.size());
  for (size_t i = 0; i < want.pixels.size(); i++)
    {
      const double w = want.pixels[i], g = got.pixels[i];
      // For max 255, a wanted 1.2 is clamped and becomes 255, so a got value that rounds to 254
      // still passes.
      const bool ok =
          max ? std::fabs(std::round(std::clamp(w, 0.0, 1.0) * max) - std::round(g * max)) <= 1.0
              : std::fabs(g - w) <= tolerance * std::max(1.0, std::fabs(w));
      if (!ok)
        {
          const size_t pixel = i / want.nchannels;
          return "pixel (" + std::to_string(pixel % want.width) + ", " +
                 std::to_string(pixel / want.width) + ") channel " +
                 std::to_string(i % want.nchannels) + ": " + std::to_string(g) +
                 " != " + std::to_string(w);
        }
    }
  return "";
}

Image random_image(int width, int height, int nchannels, int ncolors, double low, double high,
                   unsigned seed)
{
  Image img;
  img.width = width;
  img.height = height;
  img.nchannels = nchannels;
  img.ncolors = ncolors;
  img.pixels.resize((size_t)width * height * nchannels);
  std::mt19937 gen(seed);
  // The standard fixes the sequence of mt19937 but not that of its distributions, hence the
  // scaling by hand. Dividing by 2^32 keeps the factor below 1.
  for (double &v : img.pixels)
    v = low + (high - low) * (gen() / 4294967296.0);
  return img;
}

}  // namespace float_reference
