/*
 * Turns a grid of weights into a square kernel of unit sum centred on its centroid, and words the
 * refusal when the values or the filter's size rule it out. An empty string means success
 * throughout, so a caller tests and passes on the string alone. The kernel is written only once
 * the values have passed, so bad values leave it as it was.
 */
#include "filter/user_kernel.h"

#include <algorithm>
#include <cmath>

std::string user_kernel_from_values(const std::vector<double> &values, int width, int height,
                                    UserKernel *kernel)
{
  double sum = 0, sx = 0, sy = 0;
  for (int y = 0; y < height; y++)
    for (int x = 0; x < width; x++)
      {
        const double v = values[(size_t)y * width + x];
        if (!std::isfinite(v))
          return "the kernel has a value that is not a number";
        if (v < 0)
          return "the kernel has a negative value at (" + std::to_string(x) + ", " +
                 std::to_string(y) + ")";
        sum += v;
        sx += v * x;
        sy += v * y;
      }
  if (!(sum > 0))
    return "the kernel is empty (all its values are zero)";

  // For the row 1, 3 the sum is 4 and sx is 3, so the centroid 0.75 rounds to cx = 1. The farthest
  // non-zero value is then one pixel away, r is 1 and the side is 3.
  const int cx = (int)std::lround(sx / sum), cy = (int)std::lround(sy / sum);
  int r = 0;
  for (int y = 0; y < height; y++)
    for (int x = 0; x < width; x++)
      if (values[(size_t)y * width + x] > 0)
        r = std::max({r, std::abs(x - cx), std::abs(y - cy)});

  const int side = 2 * r + 1;
  kernel->half_size = r;
  kernel->values.assign((size_t)side * side, 0.0);
  // The square can reach past the grid, so the loops stay inside both and the cells outside keep
  // the 0 from assign. The row 1, 3 becomes 0.25, 0.75, 0.
  for (int y = std::max(0, cy - r); y <= std::min(height - 1, cy + r); y++)
    for (int x = std::max(0, cx - r); x <= std::min(width - 1, cx + r); x++)
      kernel->values[(size_t)(y - cy + r) * side + (x - cx + r)] =
          values[(size_t)y * width + x] / sum;
  return std::string();
}

std::string user_kernel_fit_error(const UserKernel &kernel, int m)
{
  if (kernel.half_size <= m)
    return std::string();
  const int side = 2 * kernel.half_size + 1;
  return "the kernel, centred on its centroid, spans " + std::to_string(side) + " x " +
         std::to_string(side) + " pixels, more than the filter's " + std::to_string(2 * m + 1) +
         " x " + std::to_string(2 * m + 1) + ": mat_size must be at least " +
         std::to_string(kernel.half_size);
}

std::string user_kernel_drawable_error(bool grey_without_alpha, int width, int height, int m)
{
  if (!grey_without_alpha)
    return "the kernel must be a grey image without alpha";
  if (width > 2 * m + 1 || height > 2 * m + 1)
    return "the kernel is " + std::to_string(width) + " x " + std::to_string(height) +
           " pixels, larger than the filter's " + std::to_string(2 * m + 1) + " x " +
           std::to_string(2 * m + 1) + " (mat_size " + std::to_string(m) + ")";
  return std::string();
}

std::string user_kernel_for_filter(const std::vector<double> &values, int width, int height,
                                   int m, UserKernel *kernel)
{
  std::string error = user_kernel_from_values(values, width, height, kernel);
  // The fit test needs the half_size just computed. When it refuses, *kernel is already filled.
  if (error.empty())
    error = user_kernel_fit_error(*kernel, m);
  return error;
}
