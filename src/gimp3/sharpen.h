// The filter of a run, applied to the selection's bounding box of a drawable.
#pragma once

#include <libgimp/gimp.h>

#include <string>

#include "settings/config.h"

// Designs the filter for the settings (with a straight motion, or the user's
// kernel in place of the disc and Gaussian, as design_filter) and filters the drawable's selection
// (with the pixels around it feeding the filter) through its shadow, as one
// undo step, with progress. On failure sets *error to why and leaves the
// drawable untouched.
bool drawable_sharpen(GimpDrawable *drawable, const NitidorConfig &settings, std::string *error,
                      double motion_length = 0, double motion_angle = 0,
                      const UserKernel *kernel = nullptr);
