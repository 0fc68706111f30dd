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
  // Per phase of the grid, the mean kink |d(x) - (d(x - 1) + d(x + 1)) / 2|
  // of the steps d along rows and columns of every colour channel. A blurred
  // picture's steps change smoothly, so the kink stays small at every phase
  // but where JPEG's blocks meet; edges and noise raise all phases alike.
  double kink[8] = {0};
  long count[8] = {0};
  for (const Patch &patch : set.patches)
    for (int c = 0; c < set.ncolors; c++)
      {
        const float *p = patch_plane(patch, c);
        for (int along_x : {1, 0})
          {
            const int step = along_x ? 1 : patch_size, across = along_x ? patch_size : 1;
            const int origin = along_x ? set.origin_x + patch.x : set.origin_y + patch.y;
            for (int line = 0; line < patch_size; line++)
              {
                const float *q = p + (size_t)line * across;
                for (int i = 1; i + 2 < patch_size; i++)
                  {
                    // The step from pixel i to i + 1 between its neighbours.
                    const double before = q[i * step] - q[(i - 1) * step];
                    const double here = q[(i + 1) * step] - q[i * step];
                    const double after = q[(i + 2) * step] - q[(i + 1) * step];
                    const int phase = (origin + i) % 8;
                    kink[phase] += std::abs(here - 0.5 * (before + after));
                    count[phase]++;
                  }
              }
          }
      }
  std::vector<double> others;
  for (int phase = 0; phase < 7; phase++)
    if (count[phase])
      others.push_back(kink[phase] / count[phase]);
  if (!count[7] || others.size() < 7)
    return 1;
  std::nth_element(others.begin(), others.begin() + 3, others.end());
  return others[3] > 0 ? kink[7] / count[7] / others[3] : 1;
}
