/*
 * Binds a drawable's source buffer and a target to one FloatImage, and flushes the target when the
 * work ends, in finish or at the latest in the destructor.
 */
#include "gimp3/drawable_pixels.h"

DrawablePixels::DrawablePixels(GimpDrawable *drawable)
    : DrawablePixels(drawable, gimp_drawable_get_format(drawable),
                     gimp_drawable_get_shadow_buffer(drawable))
{
  // Only a shadow buffer obtained here is released by finish.
  owns_target_ = true;
}

DrawablePixels::DrawablePixels(GimpDrawable *drawable, const Babl *format, GeglBuffer *target)
    : buffer_(gimp_drawable_get_buffer(drawable)), target_(target), owns_target_(false)
{
  gegl_image_init(&gegl_image_, &image_, buffer_, target_, format);
}

DrawablePixels::~DrawablePixels()
{
  finish();
  g_object_unref(buffer_);
}

void DrawablePixels::keep_unwritten(int x, int y, int width, int height)
{
  gegl_image_keep_unreached(&gegl_image_, x, y, width, height);
}

void DrawablePixels::finish()
{
  if (!target_)
    return;
  gegl_buffer_flush(target_);
  if (owns_target_)
    g_object_unref(target_);
  // Null marks the object finished, so the destructor's own call does nothing.
  target_ = nullptr;
}
