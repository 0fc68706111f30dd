// The record of a run's settings (settings/table.h describes its fields) and
// the filter they design.
#pragma once

#include <glib.h>

#include "filter/matrix.h"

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

// Designs the filter for the settings: the disc and Gaussian blur model
// combined into one kernel, then the normalised Wiener filter (the folded
// scheme when symmetric is non-zero). Returns a heap CMat the caller releases
// with finish_c_mat and g_free, or nullptr when the settings give no usable
// filter (its sum is zero or an element is not finite).
CMat *design_filter(const NitidorConfig &config, int symmetric);
