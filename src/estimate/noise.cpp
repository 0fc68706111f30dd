#include "estimate/noise.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace
{

// Blocks of this many windows square are ranked; small enough that texture
// leaves some of them clean, large enough that each one's mean is steady.
const int block = 14;
// The quarter of the blocks with the least response is taken, and its
// boundary scaled back to the mean of a block of pure noise.
const double block_quantile = 0.25;
const double quantile_to_mean = 1.04;

double gray(const Patch &patch, int ncolors, int x, int y)
{
  double sum = 0;
  for (int c = 0; c < ncolors; c++)
    sum += patch_plane(patch, c)[y * patch_size + x];
  return sum / ncolors;
}

}  // namespace

double noise_sigma(const PatchSet &set)
{
  std::vector<double> block_means;
  for (const Patch &patch : set.patches)
    for (int c = 0; c < set.ncolors; c++)
      {
        const float *p = patch_plane(patch, c);
        for (int by = 1; by + block <= patch_size - 1; by += block)
          for (int bx = 1; bx + block <= patch_size - 1; bx += block)
            {
              double sum = 0;
              int count = 0;
              for (int y = by; y < by + block; y++)
                for (int x = bx; x < bx + block; x++)
                  {
                    const float *w = p + (size_t)y * patch_size + x;
                    const float *up = w - patch_size, *down = w + patch_size;
                    bool clipped = false;
                    for (const float *r : {up, w, down})
                      for (int dx = -1; dx <= 1; dx++)
                        clipped = clipped || r[dx] == 0 || r[dx] == 255;
                    if (clipped)
                      continue;
                    const double response = (up[-1] + up[1] + down[-1] + down[1]) -
                                            2 * (up[0] + w[-1] + w[1] + down[0]) + 4 * w[0];
                    sum += std::abs(response);
                    count++;
                  }
              if (count >= block * block / 2)
                block_means.push_back(sum / count);
            }
      }
  if (block_means.empty())
    return -1;
  const size_t k = (size_t)(block_quantile * (block_means.size() - 1));
  std::nth_element(block_means.begin(), block_means.begin() + k, block_means.end());
  // For Gaussian noise of deviation s the mask's response has deviation 6 s,
  // and a mean absolute value of sqrt(2 / pi) times that.
  return block_means[k] * quantile_to_mean * std::sqrt(M_PI / 2) / 6;
}

double block_strength(const PatchSet &set)
{
  double across = 0, within = 0;
  long nacross = 0, nwithin = 0;
  for (const Patch &patch : set.patches)
    for (int y = 0; y < patch_size; y++)
      for (int x = 0; x < patch_size; x++)
        {
          const double here = gray(patch, set.ncolors, x, y);
          // Steps to the right and downwards; a step crosses a block boundary
          // when it leaves the last column or row of a block.
          if (x + 1 < patch_size)
            {
              const double step = std::abs(gray(patch, set.ncolors, x + 1, y) - here);
              if ((set.origin_x + patch.x + x) % 8 == 7)
                across += step, nacross++;
              else
                within += step, nwithin++;
            }
          if (y + 1 < patch_size)
            {
              const double step = std::abs(gray(patch, set.ncolors, x, y + 1) - here);
              if ((set.origin_y + patch.y + y) % 8 == 7)
                across += step, nacross++;
              else
                within += step, nwithin++;
            }
        }
  if (!nacross || !nwithin || within == 0)
    return 1;
  return (across / nacross) / (within / nwithin);
}
