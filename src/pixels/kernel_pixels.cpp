/*
 * Turns a drawable into a kernel for the filter. The drawable's type and size are checked first,
 * then its whole area is read as one double per pixel, by tiles at 8 bits or through GEGL when
 * deeper, and user_kernel_for_filter works on those values.
 */
#include "pixels/kernel_pixels.h"

#include "gegl/kernel_values.h"
#include "pixels/eightbit.h"

// The pixel region calls are libgimp's legacy API, deprecated in 2.10.
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"

std::string drawable_kernel(gint32 drawable_id, int m, UserKernel *kernel)
{
  const int width = gimp_drawable_width(drawable_id), height = gimp_drawable_height(drawable_id);
  const std::string refusal = user_kernel_drawable_error(
      gimp_drawable_is_gray(drawable_id) && !gimp_drawable_has_alpha(drawable_id), width, height,
      m);
  // Must come before any reading: the buffers below have room for a single channel per pixel.
  if (!refusal.empty())
    return refusal;

  std::vector<double> values((size_t)width * height);
  if (!drawable_is_deep(drawable_id))
    {
      GimpDrawable *drawable = gimp_drawable_get(drawable_id);
      std::vector<guchar> bytes(values.size());
      drawable_get_rect_8bit(drawable, bytes.data(), 0, 0, width, height);
      gimp_drawable_detach(drawable);
      // Byte 255 becomes 1.0 and 51 becomes 0.2.
      for (size_t i = 0; i < bytes.size(); i++)
        values[i] = bytes[i] / 255.0;
    }
  else
    {
      gegl_init(nullptr, nullptr);
      GeglBuffer *buffer = gimp_drawable_get_buffer(drawable_id);
      values = gegl_kernel_values(buffer, gimp_drawable_get_format(drawable_id), width, height);
      g_object_unref(buffer);
    }
  return user_kernel_for_filter(values, width, height, m, kernel);
}
