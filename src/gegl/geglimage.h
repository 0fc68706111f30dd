// The float path's image over GEGL buffers, for either GIMP: a drawable's
// buffer read and its shadow buffer (or a preview's) written, in the given
// format's colour model and tone curve (linear stays linear, perceptual stays
// perceptual), as doubles.
#pragma once

#include <gegl.h>

#include <vector>

#include "kernels/floatconv.h"

struct GeglImage
{
  GeglBuffer *source;
  GeglBuffer *sink;
  const Babl *format;  // the drawable's model and space, in the type read and written
  double type_max;     // 255, 65535 or 4294967295 for integer types, 0 for floating point
  int written_end;     // one past the last row written
  std::vector<unsigned char> scratch;
};

// Sets up image for pixels of the given format (GEGL's format of the
// drawable, or one of its model and space) that source holds and sink
// receives, and the FloatImage that reads and writes through it. Integer
// values are clamped to their range and rounded, but 8-bit ones, which are
// the stored bytes as values and written as the 8-bit engine writes them;
// floating-point ones are written as they are.
void gegl_image_init(GeglImage *image, FloatImage *float_image, GeglBuffer *source,
                     GeglBuffer *sink, const Babl *drawable_format);

// After a stopped rendering of the area: the sink's rows of the area that no
// write reached get the source's pixels, so that a merge keeps the drawable
// there instead of a shadow's empty pixels.
void gegl_image_keep_unreached(GeglImage *image, int x, int y, int width, int height);
