/*
 * Estimates settings from one rectangle of an image, lays explicitly given options over the
 * estimate, and writes settings back as option text. The estimator pulls its pixels through a row
 * callback. The merges and the text writers walk the same setting tables and build the same dashed
 * names, so the printed options match the names that the merges recognise.
 */
#include "cli/estimate_file.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "pixels/layout.h"

namespace
{

// The estimator reads 8-bit pixels, and only the rows of its patches: each
// is rounded as it is read, so no 8-bit copy of the picture is made.
// Rounding costs the estimate nothing it can measure.
struct RowSource
{
  const Image *image;
  int x, y, width;
};

// Row y counts from the top of the rectangle: with source->y at 100, row 3 reads image row 103.
void row_read(void *data, guchar *row, int y)
{
  const RowSource *source = static_cast<const RowSource *>(data);
  image_row_8bit(*source->image, source->x, source->y + y, source->width, row);
}

}  // namespace

Estimate image_estimate(const Image &image, int x, int y, int width, int height)
{
  RowSource source = {&image, x, y, width};
  const gboolean alpha = image.type == GIMP_RGBA_IMAGE || image.type == GIMP_GRAYA_IMAGE;
  // The input points at source on this stack frame, so it must not be used after this function
  // returns.
  const EstimateInput input = {
      width, height, layout_bpp(image.type), alpha, x, y, row_read, &source, nullptr};
  return estimate_settings(input);
}

NitidorConfig settings_merge(const NitidorConfig &estimated, const NitidorConfig &given,
                             const std::vector<std::string> &given_options)
{
  // Only an option spelled exactly as "--" plus the dashed name takes its value from given; other
  // strings change nothing, and a repeated option copies the same value again.
  NitidorConfig config = estimated;
  for (const std::string &option : given_options)
    for (const Setting &setting : config_settings())
      if (option == "--" + setting_dashed_name(setting))
        setting_set(setting, &config, setting_get(setting, given));
  return config;
}

NitidorPost post_merge(const NitidorPost &estimated, const NitidorPost &given,
                       const std::vector<std::string> &given_options)
{
  NitidorPost post = estimated;
  for (const std::string &option : given_options)
    for (const Setting &setting : all_settings())
      if (setting.record == RECORD_POST && option == "--" + setting_dashed_name(setting))
        setting_set(setting, &post, setting_get(setting, given));
  return post;
}

std::string post_options_text(const NitidorPost &post)
{
  std::string text;
  for (const Setting &setting : all_settings())
    {
      if (setting.record != RECORD_POST)
        continue;
      const gdouble value = setting_get(setting, post);
      // Values equal to the default are omitted, so an all-default record gives an empty string.
      if (value == setting_get(setting, default_post))
        continue;
      text += (text.empty() ? "--" : " --") + setting_dashed_name(setting) + " " +
              (setting.kind == SETTING_BOOLEAN ? (value ? "on" : "off") : number_text(value));
    }
  return text;
}

std::string number_text(double value)
{
  char text[40];
  // Whole numbers as such: 100, not 1e+02.
  if (value == std::round(value) && std::fabs(value) < 1e15)
    {
      std::snprintf(text, sizeof text, "%.0f", value);
      return text;
    }
  // Finds the fewest digits that read back as the same double: 0.125 fails as 0.1 and 0.12, then
  // stops at three digits. Seventeen are enough for any finite double.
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
  // A null integer member pointer marks a setting held in the real member.
  return setting.integer ? std::to_string(settings.*setting.integer)
                         : number_text(settings.*setting.real);
}

std::string settings_options(const NitidorConfig &settings)
{
  std::string options;
  for (const Setting &setting : config_settings())
    options += (options.empty() ? "--" : " --") + setting_dashed_name(setting) + " " +
               setting_text(setting, settings);
  return options;
}
