// The square patches the estimator measures, sampled evenly over the area.
#pragma once

#include <vector>

#include "estimate/estimate.h"

// Width and height of a patch: the spectrum's resolution is 1 / patch_size
// cycles per pixel, fine enough for the spectral zeros of discs up to the
// largest radius the fit tries.
const int patch_size = 128;

struct Patch
{
  int x;  // left column in the area
  int y;  // top row in the area
  // Per colour channel, the share of its pixels at 0 or 255.
  std::vector<double> clipped;
  // ncolors planes of patch_size x patch_size values, row by row.
  std::vector<float> planes;
};

struct PatchSet
{
  int ncolors;
  int origin_x;
  int origin_y;
  std::vector<Patch> patches;
  bool stopped;  // the input's progress callback stopped the reading
};

// Reads the patches (at most 8 x 8 on a grid over the area, overlapping
// where the area is small); the area must be at least patch_size square.
// Tells the input's progress after each band of patches.
PatchSet patches_sample(const EstimateInput &input);

inline const float *patch_plane(const Patch &patch, int c)
{
  return patch.planes.data() + (size_t)c * patch_size * patch_size;
}
