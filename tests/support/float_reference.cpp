#include "support/float_reference.h"

#include <cmath>
#include <random>

namespace float_reference
{

Image expected_image(const Image &src, const reference::Filter &filter, const reference::Rect &area)
{
  Image result = src;
  const int m = filter.size / 2;
  for (int py = area.y; py < area.y + area.height; py++)
    for (int px = area.x; px < area.x + area.width; px++)
      for (int k = 0; k < src.ncolors; k++)
        {
          double sum = 0.0;
          for (int dy = -m; dy <= m; dy++)
            for (int dx = -m; dx <= m; dx++)
              sum = sum + src.at(reference::reflect(px + dx, src.width),
                                 reference::reflect(py + dy, src.height))[k] *
                              filter.weights[(dy + m) * filter.size + (dx + m)];
          result.at(px, py)[k] = std::isnan(sum) ? 0.0 : sum;
        }
  return result;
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
  for (double &v : img.pixels)
    v = low + (high - low) * (gen() / 4294967296.0);
  return img;
}

}  // namespace float_reference
