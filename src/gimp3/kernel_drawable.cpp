/*
 * Refuses a drawable of the wrong type or size before reading any pixel, then passes its values to
 * user_kernel_for_filter, whose own refusal, if any, becomes the result.
 */
#include "gimp3/kernel_drawable.h"

#include "gegl/kernel_values.h"

std::string drawable_kernel(GimpDrawable *drawable, int m, UserKernel *kernel)
{
  const int width = gimp_drawable_get_width(drawable), height = gimp_drawable_get_height(drawable);
  const std::string refusal = user_kernel_drawable_error(
      gimp_drawable_is_gray(drawable) && !gimp_drawable_has_alpha(drawable), width, height, m);
  if (!refusal.empty())
    return refusal;
  GeglBuffer *buffer = gimp_drawable_get_buffer(drawable);
  const std::vector<double> values =
      gegl_kernel_values(buffer, gimp_drawable_get_format(drawable), width, height);
  // The values are already copied out, so the buffer can go.
  g_object_unref(buffer);
  return user_kernel_for_filter(values, width, height, m, kernel);
}
