#include "cli/estimate_file.h"

#include <cstdio>
#include <cstdlib>

Estimate image_estimate(const Image &deep_or_8bit, int x, int y, int width, int height)
{
  // The estimator reads 8-bit pixels; rounding costs it nothing it can measure.
  const Image image = image_8bit(deep_or_8bit);
  const int bpp = image_bpp(image);
  const size_t rowstride = (size_t)image.width * bpp;
  EstimateBuffer buffer = {image.pixels.data() + y * rowstride + (size_t)x * bpp, rowstride, 0};
  const gboolean alpha = image.type == GIMP_RGBA_IMAGE || image.type == GIMP_GRAYA_IMAGE;
  EstimateInput input = estimate_input_from_buffer(&buffer, width, height, bpp, alpha);
  input.origin_x = x;
  input.origin_y = y;
  return estimate_settings(input);
}

NitidorConfig settings_merge(const NitidorConfig &estimated, const NitidorConfig &given,
                             const std::vector<std::string> &given_options)
{
  NitidorConfig config = estimated;
  for (const std::string &option : given_options)
    for (const Setting &setting : setting_table)
      if (option == "--" + setting_dashed_name(setting))
        setting_set(setting, &config, setting_get(setting, given));
  return config;
}

std::string number_text(double value)
{
  char text[40];
  for (int digits = 1; digits <= 17; digits++)
    {
      std::snprintf(text, sizeof text, "%.*g", digits, value);
      if (std::strtod(text, nullptr) == value)
        break;
    }
  return text;
}

std::string setting_text(const Setting &setting, const NitidorConfig &settings)
{
  return setting.integer ? std::to_string(settings.*setting.integer)
                         : number_text(settings.*setting.real);
}

std::string settings_options(const NitidorConfig &settings)
{
  std::string options;
  for (const Setting &setting : setting_table)
    options += (options.empty() ? "--" : " --") + setting_dashed_name(setting) + " " +
               setting_text(setting, settings);
  return options;
}
