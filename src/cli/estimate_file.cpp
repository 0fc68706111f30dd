#include "cli/estimate_file.h"

#include <cstdio>

Estimate image_estimate(const Image &image)
{
  const int bpp = image_bpp(image);
  EstimateBuffer buffer = {image.pixels.data(), (size_t)image.width * bpp, 0};
  const gboolean alpha = image.type == GIMP_RGBA_IMAGE || image.type == GIMP_GRAYA_IMAGE;
  return estimate_settings(
      estimate_input_from_buffer(&buffer, image.width, image.height, bpp, alpha));
}

std::string settings_options(const EstimatedSettings &s)
{
  char text[200];
  std::snprintf(text, sizeof text,
                "--mat-size %d --radius %.17g --gauss %.17g --correlation %.17g --noise %.17g",
                s.mat_size, s.radius, s.gauss, s.correlation, s.noise);
  return text;
}
