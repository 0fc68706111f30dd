// The noise level and the JPEG block strength of the sampled patches.
#pragma once

#include "estimate/patches.h"

// Standard deviation of white noise in grey levels, from the 3 x 3 mask
// 1 -2 1 / -2 4 -2 / 1 -2 1, which cancels smooth pictures up to their
// curvature and leaves noise with a known mean absolute response. Windows
// touching 0 or 255 are skipped (clipping hides the noise), and the patches'
// blocks are ranked so that edges and texture in some of them do not count as
// noise. Returns -1 when no block holds enough unclipped windows.
double noise_sigma(const PatchSet &set);

// How much more the steps of the patches change where they cross a boundary
// of the 8 x 8 grid of JPEG blocks than at the grid's median other phase:
// about 1 for an image that never was JPEG.
double block_strength(const PatchSet &set);
