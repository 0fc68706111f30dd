/*
 * Builds an interleaved picture by summing, for each byte, a gradient, broad waves, a fine ripple
 * and noise, then clamping to 0..255.
 */
#include "photo.h"

#include <cmath>
#include <random>

std::vector<guchar> photo_pixels(int width, int height, int bpp)
{
  std::vector<guchar> pixels((size_t)width * height * bpp);
  // The standard fixes this generator's output; draws are taken in byte order, so reordering the
  // loops changes the picture.
  std::mt19937 noise(12345);
  guchar *p = pixels.data();
  for (int y = 0; y < height; y++)
    for (int x = 0; x < width; x++, p += bpp)
      {
        const double u = (double)x / width, v = (double)y / height;
        const double shapes =
            40.0 * std::sin(12.0 * u + 3.0 * std::cos(9.0 * v)) * std::cos(7.0 * v - 2.0 * u);
        for (int k = 0; k < bpp; k++)
          {
            const double base = 60.0 + 120.0 * (k % 3 == 0 ? u : k % 3 == 1 ? v : 1.0 - u * v);
            const double texture = 10.0 * std::sin(0.7 * x + 1.3 * k) * std::sin(0.9 * y);
            // The noise term is a whole number from -8 to 8.
            const double value = base + shapes + texture + (double)(noise() % 17) - 8.0;
            p[k] = (guchar)std::fmin(255.0, std::fmax(0.0, value));
          }
      }
  return pixels;
}
