/*
 * Makes synthetic photographs with a chosen blur and noise. A sharp plane of overlapping discs is
 * blurred by a normalised kernel, then rounded to bytes with noise added; photo runs the whole
 * chain, and the steps can also be called alone. Planes are doubles stored row by row, and the
 * caller's seeds make an image repeatable within one build.
 */
#include "support/degrade.h"

#include <algorithm>
#include <cmath>
#include <random>

namespace degrade
{

std::vector<double> dead_leaves(int width, int height, unsigned seed)
{
  std::mt19937 random(seed);
  std::uniform_real_distribution<double> unit(0, 1);
  std::vector<double> plane((size_t)width * height, 128);
  // Radii from 3 to 60 px with density ~ r^-3, painted back to front; the
  // pixels on an edge get the disc's share of their area, as a lens would
  // give them.
  const int count = width * height / 60, samples = 4;
  for (int i = 0; i < count; i++)
    {
      const double rmin = 3, rmax = 60;
      // The order of the draws (radius, centre, level) decides which image a seed gives.
      const double u = unit(random);
      // Inverts the cumulative distribution of the radii: u = 0 gives 3, u = 0.5 about 4.24, and u
      // near 1 approaches 60.
      const double r =
          1 / std::sqrt(1 / (rmin * rmin) - u * (1 / (rmin * rmin) - 1 / (rmax * rmax)));
      const double cx = unit(random) * width, cy = unit(random) * height;
      const double level = 40 + 175 * unit(random);
      for (int y = std::max(0, (int)(cy - r - 1)); y <= std::min(height - 1, (int)(cy + r + 1));
           y++)
        for (int x = std::max(0, (int)(cx - r - 1)); x <= std::min(width - 1, (int)(cx + r + 1));
             x++)
          {
            int inside = 0;
            for (int j = 0; j < samples; j++)
              for (int k = 0; k < samples; k++)
                {
                  // Samples lie at -0.375, -0.125, 0.125 and 0.375 from the pixel's centre, which
                  // is at x itself.
                  const double px = x + (k + 0.5) / samples - 0.5 - cx;
                  const double py = y + (j + 0.5) / samples - 0.5 - cy;
                  inside += px * px + py * py <= r * r;
                }
            double &pixel = plane[(size_t)y * width + x];
            // Blends by the covered share: with 4 of 16 samples inside, a pixel of 128 under a
            // level of 208 becomes 148.
            pixel += (level - pixel) * inside / (samples * samples);
          }
    }
  return plane;
}

std::vector<double> blur_kernel(double radius, double sigma, int *half_size)
{
  // Leaves room for the disc, four sigmas of Gaussian tail and a margin of one pixel: radius 2 and
  // sigma 0.5 give r = 5 and a side of 11.
  const int r = (int)std::ceil(radius + 4 * sigma + 1);
  const int side = 2 * r + 1, samples = 16;
  std::vector<double> disc((size_t)side * side, 0.0);
  for (int y = -r; y <= r; y++)
    for (int x = -r; x <= r; x++)
      {
        int inside = 0;
        for (int j = 0; j < samples; j++)
          for (int i = 0; i < samples; i++)
            {
              const double px = x - 0.5 + (i + 0.5) / samples, py = y - 0.5 + (j + 0.5) / samples;
              inside += px * px + py * py <= radius * radius;
            }
        // With no disc, a single one at the centre stands in, so the result is a plain Gaussian
        // or, without sigma, the identity.
        disc[(size_t)(y + r) * side + x + r] = radius > 0 ? inside : (x == 0 && y == 0);
      }
  std::vector<double> kernel(disc);
  if (sigma > 0)
    {
      std::fill(kernel.begin(), kernel.end(), 0.0);
      const int g = (int)std::ceil(4 * sigma);
      for (int y = -r; y <= r; y++)
        for (int x = -r; x <= r; x++)
          for (int v = -g; v <= g; v++)
            for (int u = -g; u <= g; u++)
              {
                const int sx = x - u, sy = y - v;
                // The disc has no weight beyond the square, so skipping loses nothing and keeps
                // the index in range.
                if (std::abs(sx) > r || std::abs(sy) > r)
                  continue;
                kernel[(size_t)(y + r) * side + x + r] +=
                    disc[(size_t)(sy + r) * side + sx + r] *
                    std::exp(-(u * u + v * v) / (2 * sigma * sigma));
              }
    }
  double sum = 0;
  for (double k : kernel)
    sum += k;
  // A sum of 1 keeps a flat plane at its level and makes the scale of the sample counts and the
  // Gaussian irrelevant.
  for (double &k : kernel)
    k /= sum;
  *half_size = r;
  return kernel;
}

std::vector<double> blur(const std::vector<double> &plane, int width, int height, double radius,
                         double sigma)
{
  int r = 0;
  const std::vector<double> kernel = blur_kernel(radius, sigma, &r);
  return convolve(plane, width, height, kernel, r);
}

std::vector<double> convolve(const std::vector<double> &plane, int width, int height,
                             const std::vector<double> &kernel, int r)
{
  const int side = 2 * r + 1;
  // Reflects about the edge pixel without repeating it: for n = 5, -1 gives 1 and 5 gives 3. It
  // reflects once, so r must be less than both width and height.
  auto mirror = [](int i, int n) { return i < 0 ? -i : i >= n ? 2 * (n - 1) - i : i; };
  std::vector<double> out(plane.size(), 0.0);
  for (int y = 0; y < height; y++)
    for (int x = 0; x < width; x++)
      {
        // The kernel is applied unflipped, which equals a convolution for symmetric kernels such
        // as those of blur_kernel.
        double sum = 0;
        for (int v = -r; v <= r; v++)
          for (int u = -r; u <= r; u++)
            {
              const double k = kernel[(size_t)(v + r) * side + u + r];
              if (k != 0)
                sum += k * plane[(size_t)mirror(y + v, height) * width + mirror(x + u, width)];
            }
        out[(size_t)y * width + x] = sum;
      }
  return out;
}

std::vector<guchar> quantise(const std::vector<double> &plane, double sigma, unsigned seed)
{
  std::mt19937 random(seed);
  // The distribution needs a positive deviation; for sigma 0 the 1 is a placeholder that is never
  // drawn from.
  std::normal_distribution<double> noise(0, sigma > 0 ? sigma : 1);
  std::vector<guchar> out(plane.size());
  for (size_t i = 0; i < plane.size(); i++)
    {
      const double v = plane[i] + (sigma > 0 ? noise(random) : 0);
      // Clamping comes before the cast, which would wrap: 256 would become 0.
      out[i] = (guchar)std::clamp(std::lround(v), 0L, 255L);
    }
  return out;
}

Image photo(int width, int height, double radius, double noise, unsigned seed)
{
  const std::vector<double> sharp = dead_leaves(width, height, seed);
  // seed + 1 keeps the noise from replaying the random numbers that placed the discs.
  const std::vector<guchar> grey =
      quantise(radius > 0 ? blur(sharp, width, height, radius, 0) : sharp, noise, seed + 1);
  Image image = {width, height, GIMP_RGB_IMAGE, std::vector<guchar>((size_t)width * height * 3)};
  // Green and blue lie 8 and 16 above red, capped at 255: a grey of 250 gives 250, 255, 255.
  for (size_t i = 0; i < grey.size(); i++)
    for (int c = 0; c < 3; c++)
      image.pixels[i * 3 + c] = (guchar)std::min(grey[i] + 8 * c, 255);
  return image;
}

}  // namespace degrade
