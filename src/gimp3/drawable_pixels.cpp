#include "gimp3/drawable_pixels.h"

#include <algorithm>
#include <string>

#include "kernels/kernels.h"

namespace
{

GimpPrecision drawable_precision(GimpDrawable *drawable)
{
  return gimp_image_get_precision(gimp_item_get_image(GIMP_ITEM(drawable)));
}

bool is_linear(GimpPrecision precision)
{
  switch (precision)
    {
    case GIMP_PRECISION_U8_LINEAR:
    case GIMP_PRECISION_U16_LINEAR:
    case GIMP_PRECISION_U32_LINEAR:
    case GIMP_PRECISION_HALF_LINEAR:
    case GIMP_PRECISION_FLOAT_LINEAR:
    case GIMP_PRECISION_DOUBLE_LINEAR:
      return true;
    default:
      return false;
    }
}

// 8-bit drawables are read and written in their own format: the values are
// the stored bytes and the bytes written are ours, because babl would round
// to nearest where the 8-bit engine truncates. Deeper ones go through floats
// in their own space, gamma-encoded or linear as stored, which converts back
// without loss.
const Babl *pixel_format(GimpDrawable *drawable)
{
  const Babl *native = gimp_drawable_get_format(drawable);
  const GimpPrecision precision = drawable_precision(drawable);
  if (precision == GIMP_PRECISION_U8_LINEAR || precision == GIMP_PRECISION_U8_NON_LINEAR ||
      precision == GIMP_PRECISION_U8_PERCEPTUAL)
    return native;
  const bool linear = is_linear(precision);
  std::string name =
      gimp_drawable_is_rgb(drawable) ? (linear ? "RGB" : "R'G'B'") : (linear ? "Y" : "Y'");
  if (gimp_drawable_has_alpha(drawable))
    name += "A";
  name += " float";
  return babl_format_with_space(name.c_str(), native);
}

}  // namespace

DrawablePixels::DrawablePixels(GimpDrawable *drawable)
    : DrawablePixels(drawable, pixel_format(drawable), gimp_drawable_get_shadow_buffer(drawable))
{
  owns_target_ = true;
}

DrawablePixels::DrawablePixels(GimpDrawable *drawable, const Babl *format, GeglBuffer *target)
    : buffer_(gimp_drawable_get_buffer(drawable)), target_(target), owns_target_(false),
      format_(format), eight_bit_(babl_format_get_type(format, 0) == babl_type("u8")),
      written_end_(0)
{
  image_.width = gimp_drawable_get_width(drawable);
  image_.height = gimp_drawable_get_height(drawable);
  image_.ncolors = gimp_drawable_is_rgb(drawable) ? 3 : 1;
  image_.nchannels = image_.ncolors + (gimp_drawable_has_alpha(drawable) ? 1 : 0);
  image_.read = read;
  image_.write = write;
  image_.data = this;
  image_.bytes = eight_bit_;
}

DrawablePixels::~DrawablePixels()
{
  finish();
  g_object_unref(buffer_);
}

void DrawablePixels::read(void *data, int x, int y, int width, int height, double *dst)
{
  DrawablePixels *self = static_cast<DrawablePixels *>(data);
  const GeglRectangle rect = {x, y, width, height};
  const size_t n = (size_t)width * height * self->image_.nchannels;
  if (self->eight_bit_)
    {
      self->bytes_.resize(n);
      gegl_buffer_get(self->buffer_, &rect, 1.0, self->format_, self->bytes_.data(),
                      GEGL_AUTO_ROWSTRIDE, GEGL_ABYSS_NONE);
      std::copy(self->bytes_.begin(), self->bytes_.end(), dst);
    }
  else
    {
      self->floats_.resize(n);
      gegl_buffer_get(self->buffer_, &rect, 1.0, self->format_, self->floats_.data(),
                      GEGL_AUTO_ROWSTRIDE, GEGL_ABYSS_NONE);
      std::copy(self->floats_.begin(), self->floats_.end(), dst);
    }
}

void DrawablePixels::write(void *data, int x, int y, int width, int height, const double *src)
{
  DrawablePixels *self = static_cast<DrawablePixels *>(data);
  const GeglRectangle rect = {x, y, width, height};
  const size_t n = (size_t)width * height * self->image_.nchannels;
  if (self->eight_bit_)
    {
      self->bytes_.resize(n);
      std::transform(src, src + n, self->bytes_.begin(), clamp_to_byte);
      gegl_buffer_set(self->target_, &rect, 0, self->format_, self->bytes_.data(),
                      GEGL_AUTO_ROWSTRIDE);
    }
  else
    {
      self->floats_.assign(src, src + n);
      gegl_buffer_set(self->target_, &rect, 0, self->format_, self->floats_.data(),
                      GEGL_AUTO_ROWSTRIDE);
    }
  self->written_end_ = std::max(self->written_end_, y + height);
}

void DrawablePixels::keep_unwritten(int x, int y, int width, int height)
{
  const int top = std::max(y, written_end_);
  if (top >= y + height)
    return;
  const GeglRectangle rest = {x, top, width, y + height - top};
  gegl_buffer_copy(buffer_, &rest, GEGL_ABYSS_NONE, target_, &rest);
}

void DrawablePixels::finish()
{
  if (!target_)
    return;
  gegl_buffer_flush(target_);
  if (owns_target_)
    g_object_unref(target_);
  target_ = nullptr;
}
