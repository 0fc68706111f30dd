#include "settings/config.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "common/util.h"

const NitidorConfig default_config = {5, 1.0, 0.0, 0.5, 0.01};

int max_mat_size() { return std::min(tile_width(), tile_height()); }

const SettingRange setting_ranges[5] = {
    {"mat_size", nullptr, 0, INFINITY},
    {"radius", &NitidorConfig::radius, 0, INFINITY},
    {"gauss", &NitidorConfig::gauss, -INFINITY, INFINITY},
    {"correlation", &NitidorConfig::correlation, 0, 1},
    {"noise", &NitidorConfig::noise, 0, INFINITY},
};

bool setting_accepts(const SettingRange &range, const NitidorConfig &config)
{
  if (!range.field)
    return config.mat_size >= range.minimum && config.mat_size <= max_mat_size();
  const gdouble value = config.*range.field;
  return std::isfinite(value) && value >= range.minimum && value <= range.maximum;
}

static std::string number_words(gdouble value)
{
  char text[G_ASCII_DTOSTR_BUF_SIZE];
  return g_ascii_formatd(text, sizeof text, "%g", value);
}

std::string setting_range_words(const SettingRange &range, const std::string &tile_size)
{
  if (!range.field)
    return "an integer from " + number_words(range.minimum) + " to " + tile_size;
  const bool low = std::isfinite(range.minimum);
  if (low && std::isfinite(range.maximum))
    return "a number from " + number_words(range.minimum) + " to " + number_words(range.maximum);
  if (low)
    return "a finite number of at least " + number_words(range.minimum);
  return "a finite number";
}

std::string setting_range_error(const SettingRange &range)
{
  return std::string("the setting ") + range.name + " must be " +
         setting_range_words(range, std::to_string(max_mat_size()));
}

std::string config_error(const NitidorConfig &config)
{
  for (const SettingRange &range : setting_ranges)
    if (!setting_accepts(range, config))
      return setting_range_error(range);
  return std::string();
}

CMat *design_filter(const NitidorConfig &config, int symmetric)
{
  const int m = config.mat_size;
  CMat gaussian, disc, blur;
  make_gaussian_convolution(config.gauss, &gaussian, m);
  make_circle_convolution(config.radius, &disc, m);
  init_c_mat(&blur, m);
  convolve_star_mat(&blur, &gaussian, &disc);

  CMat *filter = compute_g_matrix(&blur, m, config.correlation, config.noise, 0.0, symmetric);

  finish_c_mat(&blur);
  finish_c_mat(&gaussian);
  finish_c_mat(&disc);
  return filter;
}
