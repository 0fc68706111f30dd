// A grey drawable's values, as both GIMPs read a blur kernel of the user's
// own from it.
#pragma once

#include <gegl.h>

#include <vector>

// The width x height values of the buffer from its top-left corner, as the
// drawable's format (grey) stores them: in its own tone curve, linear or
// perceptual, from 0 to 1 for integer types.
std::vector<double> gegl_kernel_values(GeglBuffer *buffer, const Babl *drawable_format, int width,
                                       int height);
