// A GIMP 3 drawable as the float path reads and writes it: pixels come from
// the drawable's buffer and results go to its shadow, a band at a time, so
// memory follows the width of the area, not its size. 8-bit drawables keep
// the 8-bit engine's bytes; deeper ones are read and written as floats.
#pragma once

#include <libgimp/gimp.h>

#include <vector>

#include "kernels/floatconv.h"

class DrawablePixels
{
public:
  // For a run: the drawable's values, the results into its shadow.
  explicit DrawablePixels(GimpDrawable *drawable);
  // For a preview: the drawable's values in the given format, 8 bits per
  // value, the results into target (of that format), which stays the
  // caller's.
  DrawablePixels(GimpDrawable *drawable, const Babl *format, GeglBuffer *target);
  ~DrawablePixels();
  DrawablePixels(const DrawablePixels &) = delete;
  DrawablePixels &operator=(const DrawablePixels &) = delete;

  FloatImage *image() { return &image_; }

  // Copies the drawable's own pixels into the rows of the area that no write
  // reached, so that after a stop the merge keeps them instead of the
  // shadow's empty pixels.
  void keep_unwritten(int x, int y, int width, int height);

  // Writes the results out; afterwards a shadow can be merged.
  void finish();

private:
  static void read(void *data, int x, int y, int width, int height, double *dst);
  static void write(void *data, int x, int y, int width, int height, const double *src);

  GeglBuffer *buffer_;
  GeglBuffer *target_;
  bool owns_target_;
  const Babl *format_;
  bool eight_bit_;  // stored bytes, else floats
  FloatImage image_;
  int written_end_;  // one past the last row written
  std::vector<unsigned char> bytes_;
  std::vector<float> floats_;
};
