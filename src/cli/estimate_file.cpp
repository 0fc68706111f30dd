/*
 * Feeds a rectangle of an image to the estimator and puts the resulting settings to use, either
 * overlaid with the options the user typed or written out as option text. settings_options relies
 * on number_text so that a pasted command line gives back the same doubles.
 */
#include "cli/estimate_file.h"

#include <cstdio>
#include <cstdlib>

Estimate image_estimate(const Image &deep_or_8bit, int x, int y, int width, int height)
{
  // The estimator reads 8-bit pixels; rounding costs it nothing it can measure.
  const Image image = image_8bit(deep_or_8bit);
  const int bpp = image_bpp(image);
  const size_t rowstride = (size_t)image.width * bpp;
  // The pointer starts at the rectangle's corner while the stride stays the whole image's: in RGB
  // 100 pixels wide, x 10 and y 2 give byte 2 * 300 + 30 = 630.
  EstimateBuffer buffer = {image.pixels.data() + y * rowstride + (size_t)x * bpp, rowstride, 0};
  const gboolean alpha = image.type == GIMP_RGBA_IMAGE || image.type == GIMP_GRAYA_IMAGE;
  EstimateInput input = estimate_input_from_buffer(&buffer, width, height, bpp, alpha);
  input.origin_x = x;
  input.origin_y = y;
  return estimate_settings(input);
}

NitidorConfig settings_merge(const EstimatedSettings &estimated, const NitidorConfig &given,
                             const std::vector<std::string> &given_options)
{
  NitidorConfig config = {estimated.mat_size, estimated.radius, estimated.gauss,
                          estimated.correlation, estimated.noise};
  // The list supplies names only; values come from given, so a repeated option changes nothing.
  for (const std::string &option : given_options)
    {
      if (option == "--mat-size")
        config.mat_size = given.mat_size;
      else if (option == "--radius")
        config.radius = given.radius;
      else if (option == "--gauss")
        config.gauss = given.gauss;
      else if (option == "--correlation")
        config.correlation = given.correlation;
      else if (option == "--noise")
        config.noise = given.noise;
    }
  return config;
}

std::string number_text(double value)
{
  char text[40];
  // 17 significant digits suffice for a double; 0.125 fails at two digits and stops at three.
  for (int digits = 1; digits <= 17; digits++)
    {
      std::snprintf(text, sizeof text, "%.*g", digits, value);
      if (std::strtod(text, nullptr) == value)
        break;
    }
  return text;
}

std::string settings_options(const EstimatedSettings &s)
{
  return "--mat-size " + std::to_string(s.mat_size) + " --radius " + number_text(s.radius) +
         " --gauss " + number_text(s.gauss) + " --correlation " + number_text(s.correlation) +
         " --noise " + number_text(s.noise);
}
