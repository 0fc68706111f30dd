/*
 * Estimates a motion kernel by counting evenly spaced sample points in the pixels they round to.
 */
#include "support/motion_reference.h"

#include <cmath>
#include <cstdlib>

std::vector<double> sampled_motion_kernel(double length, double angle, int r, int samples)
{
  const int side = 2 * r + 1;
  std::vector<double> kernel((size_t)side * side);
  const double a = angle * M_PI / 180;
  for (int i = 0; i < samples; i++)
    {
      // Midpoints keep the samples symmetric: length 4 with 4 samples gives t = -1.5, -0.5, 0.5,
      // 1.5.
      const double t = length * ((i + 0.5) / samples - 0.5);
      const long px = std::lround(t * std::cos(a)), py = std::lround(-t * std::sin(a));
      if (std::labs(px) <= r && std::labs(py) <= r)
        kernel[(size_t)(py + r) * side + (px + r)] += 1.0 / samples;
    }
  return kernel;
}
