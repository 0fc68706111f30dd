// The float path's image over GEGL buffers: a drawable's buffer read and its
// shadow buffer written, in the drawable's own colour model and tone curve
// (linear stays linear, perceptual stays perceptual), as doubles.
#pragma once

#include <gegl.h>

#include <vector>

#include "kernels/floatconv.h"

struct GeglImage
{
  GeglBuffer *source;
  GeglBuffer *sink;
  const Babl *format;  // the drawable's model and space, in the type read and written
  double type_max;     // 65535 or 4294967295 for integer types, 0 for floating point
  std::vector<unsigned char> scratch;
};

// Sets up image for a drawable of the given format (GEGL's format of the
// drawable; any number of bits but 8) whose pixels source holds and sink
// receives, and the FloatImage that reads and writes through it. Integer
// values are clamped to their range and rounded; floating-point ones are
// written as they are.
void gegl_image_init(GeglImage *image, FloatImage *float_image, GeglBuffer *source,
                     GeglBuffer *sink, const Babl *drawable_format);
