// The five settings of a run, their defaults, the limits within which the
// filter design and the engine can serve them, and the filter they design.
#pragma once

#include <glib.h>

#include <string>

#include "filter/matrix.h"

// Laid out as the 40-byte record GIMP stores for the plug-in: mat_size,
// four alignment bytes, then the four doubles.
struct NitidorConfig
{
  gint32 mat_size;
  gdouble radius;
  gdouble gauss;
  gdouble correlation;
  gdouble noise;
};
static_assert(sizeof(NitidorConfig) == 40, "the stored settings record is 40 bytes");

extern const NitidorConfig default_config;

// Largest mat_size the engine serves: the strip buffer's border may not
// exceed the host's tile width or height.
int max_mat_size();

// The values the filter design and the engine can serve for one setting. The
// checks and every text that states the ranges (the procedure's help, the
// CLI's help and errors) are built from this table, so they cannot disagree.
struct SettingRange
{
  const char *name;
  gdouble NitidorConfig::*field;  // nullptr for mat_size, an integer up to max_mat_size()
  gdouble minimum;                // -INFINITY: no lower bound
  gdouble maximum;                // INFINITY: no upper bound; unused for mat_size
                                  // (only a lower bound or both are worded)
};

// In the order of the procedure's arguments.
extern const SettingRange setting_ranges[5];

// Whether the setting's value in config is accepted (finite and in range).
bool setting_accepts(const SettingRange &range, const NitidorConfig &config);

// The accepted values in words, e.g. "a number from 0 to 1". mat_size's upper
// bound is given as tile_size ("128", or words for texts that hold for any
// host).
std::string setting_range_words(const SettingRange &range, const std::string &tile_size);

// "the setting NAME must be ...", with the host's tile size for mat_size.
std::string setting_range_error(const SettingRange &range);

// Why the settings cannot be served: setting_range_error of the first setting
// refused; the empty string when they can.
std::string config_error(const NitidorConfig &config);

// Designs the filter for the settings: the disc and Gaussian blur model
// combined into one kernel, then the normalised Wiener filter (the folded
// scheme when symmetric is non-zero). Returns a heap CMat the caller releases
// with finish_c_mat and g_free, or nullptr when the settings give no usable
// filter (its sum is zero or an element is not finite).
CMat *design_filter(const NitidorConfig &config, int symmetric);
