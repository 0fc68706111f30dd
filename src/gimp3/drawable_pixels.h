// A GIMP 3 drawable as the float path reads and writes it, through the GEGL
// adapter both GIMPs use: pixels come from the drawable's buffer and results
// go to its shadow, a band at a time, so memory follows the width of the
// area, not its size. 8-bit drawables keep the 8-bit engine's bytes.
#pragma once

#include <libgimp/gimp.h>

#include "gegl/geglimage.h"
#include "kernels/floatconv.h"

class DrawablePixels
{
public:
  // For a run: the drawable's values, the results into its shadow.
  explicit DrawablePixels(GimpDrawable *drawable);
  // For a preview: the drawable's values in the given format, the results
  // into target (of that format), which stays the caller's.
  DrawablePixels(GimpDrawable *drawable, const Babl *format, GeglBuffer *target);
  ~DrawablePixels();
  DrawablePixels(const DrawablePixels &) = delete;
  DrawablePixels &operator=(const DrawablePixels &) = delete;

  FloatImage *image() { return &image_; }

  // After a stop: the rows of the area that no write reached keep the
  // drawable's own pixels (gegl_image_keep_unreached).
  void keep_unwritten(int x, int y, int width, int height);

  // Writes the results out; afterwards a shadow can be merged.
  void finish();

private:
  GeglBuffer *buffer_;
  GeglBuffer *target_;
  bool owns_target_;
  GeglImage gegl_image_;
  FloatImage image_;
};
