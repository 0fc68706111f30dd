/*
 * Cuts the area into bands of patches and reads it from the top band down, one pixel row at a
 * time, splitting the colour bytes into a float plane per channel. The patch positions depend on
 * the area's size alone. After each band the progress closure is asked whether to go on, and a
 * refusal ends the sampling with an empty set.
 */
#include "estimate/patches.h"

#include <algorithm>

namespace
{

// Evenly spread offsets of up to 8 patches along a side of the given length.
std::vector<int> patch_offsets(int length)
{
  // Neighbours overlap by about half until 8 patches are reached. A length of 300 gives 172 / 64 +
  // 1 = 3 patches at 0, 86 and 172; a length of 1000 is capped at 8, from 0 to 872.
  const int count = std::clamp((length - patch_size) / (patch_size / 2) + 1, 1, 8);
  std::vector<int> offsets;
  for (int i = 0; i < count; i++)
    offsets.push_back(count == 1 ? (length - patch_size) / 2
                                 : (int)((long)(length - patch_size) * i / (count - 1)));
  return offsets;
}

}  // namespace

PatchSet patches_sample(const EstimateInput &input)
{
  PatchSet set;
  set.ncolors = input.has_alpha ? input.bpp - 1 : input.bpp;
  set.origin_x = input.origin_x;
  set.origin_y = input.origin_y;
  set.stopped = false;
  const int nc = set.ncolors, bpp = input.bpp;
  const std::vector<int> xs = patch_offsets(input.width), ys = patch_offsets(input.height);

  std::vector<guchar> row((size_t)input.width * bpp);
  for (size_t band = 0; band < ys.size(); band++)
    {
      const int py = ys[band];
      // An index, not a pointer, marks the band's first patch, because push_back may move the
      // patches.
      const size_t first = set.patches.size();
      for (int px : xs)
        set.patches.push_back({px, py, std::vector<double>(nc, 0.0),
                               std::vector<float>((size_t)nc * patch_size * patch_size)});
      // Only the rows of this band of patches are read.
      for (int y = 0; y < patch_size; y++)
        {
          input.read_row(input.data, row.data(), py + y);
          for (size_t i = 0; i < xs.size(); i++)
            {
              Patch &patch = set.patches[first + i];
              const guchar *src = row.data() + (size_t)patch.x * bpp;
              for (int x = 0; x < patch_size; x++, src += bpp)
                for (int c = 0; c < nc; c++)
                  {
                    patch.planes[((size_t)c * patch_size + y) * patch_size + x] = src[c];
                    patch.clipped[c] += src[c] == 0 || src[c] == 255;
                  }
            }
        }
      for (size_t i = first; i < set.patches.size(); i++)
        for (double &share : set.patches[i].clipped)
          share /= patch_size * patch_size;
      if (input.progress && !bd_closure_invoke(input.progress, (double)(band + 1) / ys.size()))
        {
          // Patches already read are dropped too, even when the stop comes after the last band.
          set.patches.clear();
          set.stopped = true;
          break;
        }
    }
  return set;
}
