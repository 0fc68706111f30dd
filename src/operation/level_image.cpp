/*
 * Gives the float engine access to GEGL buffers through the read and write callbacks of a
 * FloatImage. Coordinates there count from the corner of the reduced bounding box: area_of
 * subtracts that corner, and the callbacks add it back. Both callbacks convert through the one
 * floats_ buffer, so calls on the same object must not overlap.
 */
#include "operation/level_image.h"

#include <algorithm>

namespace
{

// A full-size rectangle as the level's pixels it covers whole, the way
// GEGL's own filters split their chunks: the chunk below or to the right
// starts where this one ends.
GeglRectangle reduced(const GeglRectangle &full, int level)
{
  GeglRectangle r;
  r.x = full.x >> level;
  r.y = full.y >> level;
  // Shifts the far edge, not the width: at level 1, x 3 and width 3 give 1 up to 3, so 2 pixels,
  // where a shifted width would give 1 and leave a gap.
  r.width = ((full.x + full.width) >> level) - r.x;
  r.height = ((full.y + full.height) >> level) - r.y;
  return r;
}

}  // namespace

LevelImage::LevelImage(GeglBuffer *input, GeglBuffer *output, const Babl *format,
                       const GeglRectangle &bounds, int level)
    : input_(input), output_(output), format_(format), level_(level),
      bounds_(reduced(bounds, level))
{
  image_.width = bounds_.width;
  image_.height = bounds_.height;
  image_.nchannels = babl_format_get_n_components(format);
  image_.ncolors = image_.nchannels - (babl_format_has_alpha(format) ? 1 : 0);
  image_.read = read;
  image_.write = write;
  // The static callbacks find their object through this pointer; a copied LevelImage would still
  // point at the first one.
  image_.data = this;
}

GeglRectangle LevelImage::area_of(const GeglRectangle &full) const
{
  GeglRectangle area = reduced(full, level_);
  if (!gegl_rectangle_intersect(&area, &area, &bounds_))
    return GeglRectangle{0, 0, 0, 0};
  area.x -= bounds_.x;
  area.y -= bounds_.y;
  return area;
}

void LevelImage::read(void *data, int x, int y, int width, int height, double *dst)
{
  LevelImage *self = static_cast<LevelImage *>(data);
  const GeglRectangle rect = {self->bounds_.x + x, self->bounds_.y + y, width, height};
  self->floats_.resize((size_t)width * height * self->image_.nchannels);
  gegl_buffer_get(self->input_, &rect, 1.0 / (1 << self->level_), self->format_,
                  self->floats_.data(), GEGL_AUTO_ROWSTRIDE, GEGL_ABYSS_NONE);
  std::copy(self->floats_.begin(), self->floats_.end(), dst);
}

void LevelImage::write(void *data, int x, int y, int width, int height, const double *src)
{
  LevelImage *self = static_cast<LevelImage *>(data);
  const GeglRectangle rect = {self->bounds_.x + x, self->bounds_.y + y, width, height};
  self->floats_.assign(src, src + (size_t)width * height * self->image_.nchannels);
  gegl_buffer_set(self->output_, &rect, self->level_, self->format_, self->floats_.data(),
                  GEGL_AUTO_ROWSTRIDE);
}
