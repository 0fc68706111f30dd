// The record of a run's settings (settings/table.h describes its fields) and
// the filter they design.
#pragma once

#include <glib.h>

#include <string>

#include "filter/matrix.h"
#include "filter/user_kernel.h"

// Laid out as the 40-byte record GIMP stores for the plug-in: mat_size,
// four alignment bytes, then the four doubles.
struct NitidorConfig
{
  gint32 mat_size;
  gdouble radius;
  gdouble gauss;
  gdouble correlation;
  gdouble noise;
};
static_assert(sizeof(NitidorConfig) == 40, "the stored settings record is 40 bytes");

// Largest mat_size the engine serves: the strip buffer's border may not
// exceed the host's tile width or height.
int max_mat_size();

// Designs the filter for the settings: the disc and Gaussian blur model, with a
// straight motion of motion_length pixels at motion_angle degrees, combined
// into one kernel, or the user's kernel in their place; then the normalised
// Wiener filter (a folded system that is exact for that kernel when symmetric
// is non-zero, else the full one). Returns a heap CMat the caller releases
// with finish_c_mat and g_free, or nullptr when the settings give no usable
// filter (its sum is zero or an element is not finite).
CMat *design_filter(const NitidorConfig &config, int symmetric, double motion_length = 0,
                    double motion_angle = 0, const UserKernel *kernel = nullptr);
