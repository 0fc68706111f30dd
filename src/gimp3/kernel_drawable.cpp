#include "gimp3/kernel_drawable.h"

#include <vector>

std::string drawable_kernel(GimpDrawable *drawable, int m, UserKernel *kernel)
{
  if (!gimp_drawable_is_gray(drawable) || gimp_drawable_has_alpha(drawable))
    return "the kernel must be a grey image without alpha";
  const int width = gimp_drawable_get_width(drawable), height = gimp_drawable_get_height(drawable);
  if (width > 2 * m + 1 || height > 2 * m + 1)
    return "the kernel is " + std::to_string(width) + " x " + std::to_string(height) +
           " pixels, larger than the filter's " + std::to_string(2 * m + 1) + " x " +
           std::to_string(2 * m + 1) + " (mat_size " + std::to_string(m) + ")";

  const Babl *format = gimp_drawable_get_format(drawable);
  const bool linear = babl_get_model_flags(babl_format_get_model(format)) & BABL_MODEL_FLAG_LINEAR;
  std::vector<double> values((size_t)width * height);
  GeglBuffer *buffer = gimp_drawable_get_buffer(drawable);
  const GeglRectangle rect = {0, 0, width, height};
  gegl_buffer_get(buffer, &rect, 1.0,
                  babl_format_with_space(linear ? "Y double" : "Y' double", format), values.data(),
                  GEGL_AUTO_ROWSTRIDE, GEGL_ABYSS_NONE);
  g_object_unref(buffer);

  std::string error = user_kernel_from_values(values, width, height, kernel);
  if (error.empty())
    error = user_kernel_fit_error(*kernel, m);
  return error;
}
