/*
 * Copies a grey buffer's top-left rectangle into a row-by-row vector of doubles with a single GEGL
 * read, leaving the type conversion to babl.
 */
#include "gegl/kernel_values.h"

std::vector<double> gegl_kernel_values(GeglBuffer *buffer, const Babl *drawable_format, int width,
                                       int height)
{
  const bool linear =
      babl_get_model_flags(babl_format_get_model(drawable_format)) & BABL_MODEL_FLAG_LINEAR;
  // The cast widens width first, so the product is not computed in int.
  std::vector<double> values((size_t)width * height);
  const GeglRectangle rect = {0, 0, width, height};
  gegl_buffer_get(buffer, &rect, 1.0,
                  babl_format_with_space(linear ? "Y double" : "Y' double", drawable_format),
                  values.data(), GEGL_AUTO_ROWSTRIDE, GEGL_ABYSS_NONE);
  return values;
}
