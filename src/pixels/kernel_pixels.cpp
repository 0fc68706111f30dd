#include "pixels/kernel_pixels.h"

#include <gegl.h>

#include "pixels/eightbit.h"

// The pixel region calls are libgimp's legacy API, deprecated in 2.10.
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"

std::string drawable_kernel(gint32 drawable_id, int m, UserKernel *kernel)
{
  if (!gimp_drawable_is_gray(drawable_id) || gimp_drawable_has_alpha(drawable_id))
    return "the kernel must be a grey image without alpha";
  const int width = gimp_drawable_width(drawable_id), height = gimp_drawable_height(drawable_id);
  if (width > 2 * m + 1 || height > 2 * m + 1)
    return "the kernel is " + std::to_string(width) + " x " + std::to_string(height) +
           " pixels, larger than the filter's " + std::to_string(2 * m + 1) + " x " +
           std::to_string(2 * m + 1) + " (mat_size " + std::to_string(m) + ")";

  std::vector<double> values((size_t)width * height);
  GimpDrawable *drawable = gimp_drawable_get(drawable_id);
  if (!drawable_is_deep(drawable_id))
    {
      std::vector<guchar> bytes(values.size());
      drawable_get_rect_8bit(drawable, bytes.data(), 0, 0, width, height);
      for (size_t i = 0; i < bytes.size(); i++)
        values[i] = bytes[i] / 255.0;
    }
  else
    {
      const Babl *format = gimp_drawable_get_format(drawable_id);
      const bool linear =
          babl_get_model_flags(babl_format_get_model(format)) & BABL_MODEL_FLAG_LINEAR;
      gegl_init(nullptr, nullptr);
      GeglBuffer *buffer = gimp_drawable_get_buffer(drawable_id);
      const GeglRectangle rect = {0, 0, width, height};
      gegl_buffer_get(buffer, &rect, 1.0,
                      babl_format_with_space(linear ? "Y double" : "Y' double", format),
                      values.data(), GEGL_AUTO_ROWSTRIDE, GEGL_ABYSS_NONE);
      g_object_unref(buffer);
    }
  gimp_drawable_detach(drawable);

  std::string error = user_kernel_from_values(values, width, height, kernel);
  if (error.empty())
    error = user_kernel_fit_error(*kernel, m);
  return error;
}
