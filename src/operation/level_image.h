// The float path's image over an operation's buffers at one mipmap level:
// the input's bounding box, reduced to the level, is the image whose edges
// the filter mirrors; results go to the output at that level. Pixels are
// read and written as floats in the operation's format.
#pragma once

#include <gegl.h>

#include <vector>

#include "kernels/floatconv.h"

class LevelImage
{
public:
  // bounds is the input's bounding box at full size.
  LevelImage(GeglBuffer *input, GeglBuffer *output, const Babl *format, const GeglRectangle &bounds,
             int level);
  LevelImage(const LevelImage &) = delete;
  LevelImage &operator=(const LevelImage &) = delete;

  FloatImage *image() { return &image_; }
  // A full-size rectangle at the level, in the image's own coordinates and
  // clipped to it (empty when nothing of it is left).
  GeglRectangle area_of(const GeglRectangle &full) const;

private:
  static void read(void *data, int x, int y, int width, int height, double *dst);
  static void write(void *data, int x, int y, int width, int height, const double *src);

  GeglBuffer *input_, *output_;
  const Babl *format_;
  int level_;
  GeglRectangle bounds_;  // at the level
  FloatImage image_;
  std::vector<float> floats_;
};
