// The settings of a run, one row each: every front end (the GIMP 2.10
// procedure and dialog, the GIMP 3 procedure and dialog, the CLI's options,
// help and manual page), the estimator's limits and the README's table are
// made from these rows. Adding a setting is a field of NitidorConfig and a
// row here (docs/settings.md).
#pragma once

#include <cmath>
#include <string>

#include "settings/config.h"
#include "settings/i18n.h"

// The maximum of a setting that calls may raise to the host's tile size.
inline constexpr gdouble SETTING_TILE_SIZE = -1;

struct Setting
{
  // The 2.10 procedure's argument and the record's field; GIMP 3's argument
  // and the CLI's option spell it with '-' ("mat-size", "--mat-size").
  const char *name;
  // The field: an integer or a real one, the other nullptr.
  gint32 NitidorConfig::*integer;
  gdouble NitidorConfig::*real;
  gdouble default_value;
  // What a 2.10 call or the CLI accepts (-INFINITY, INFINITY: unbounded;
  // SETTING_TILE_SIZE); values outside it are refused, never clamped.
  gdouble minimum, maximum;
  // The dialogs' spin buttons, and GIMP 3's arguments.
  gdouble dialog_minimum, dialog_maximum, step;
  guint digits;
  const char *label;       // with its mnemonic
  const char *unit;        // of the value; "" for none
  const char *blurb;       // one line: the 2.10 argument's description
  const char *value_name;  // the CLI's placeholder
  const char *help;        // what it does to the photograph, when to change it
};

inline constexpr Setting setting_table[] = {
    // name, integer field, real field, default, accepted by calls (minimum, maximum),
    // dialog (minimum, maximum, step, digits), label, unit, blurb, CLI value name, help
    {"mat_size", &NitidorConfig::mat_size, nullptr, 5, 0, SETTING_TILE_SIZE, 0, 25, 1, 0,
     N_("_Matrix size"), N_("px"), N_("Size of matrix"), "N",
     N_("How far the filter reaches, in pixels each way from the pixel it sharpens (the filter "
        "is 2 x size + 1 pixels square). Make it larger than the blur's radius plus its "
        "Gaussian width: larger sizes restore more detail and take longer.")},
    {"radius", nullptr, &NitidorConfig::radius, 1.0, 0, INFINITY, 0, 25, 0.1, 2, N_("Rad_ius"),
     N_("px"), N_("Circle radius"), "R",
     N_("Radius in pixels of the out-of-focus blur to undo, which spreads each point into a "
        "uniform disc; 0 when the photo is in focus.")},
    {"gauss", nullptr, &NitidorConfig::gauss, 0.0, -INFINITY, INFINITY, 0, 25, 0.1, 2, N_("_Gauss"),
     N_("px"), N_("Parameter for Gaussian convolution"), "G",
     N_("Width in pixels of the soft, Gaussian part of the blur to undo (lens softness, slight "
        "shake, haze); 0 for none. Only its size counts, not its sign.")},
    {"correlation", nullptr, &NitidorConfig::correlation, 0.5, 0, 1, 0, 1, 0.05, 3,
     N_("Correla_tion"), "", N_("Correlation"), "C",
     N_("How much neighbouring pixels of the sharp picture resemble each other: higher values "
        "keep smooth areas smooth and sharpen more gently, lower ones bring out finer "
        "detail.")},
    {"noise", nullptr, &NitidorConfig::noise, 0.01, 0, INFINITY, 0, 1, 0.01, 5, N_("_Noise"), "",
     N_("Noise to Signal ratio"), "V",
     N_("How noisy the photo is, as a noise to signal ratio: raise it when the result shows "
        "grain or rings around edges, lower it for clean photos to sharpen harder.")},
};

inline constexpr int setting_count = (int)G_N_ELEMENTS(setting_table);

namespace setting_table_detail
{
constexpr NitidorConfig defaults()
{
  NitidorConfig config = {};
  for (const Setting &setting : setting_table)
    {
      if (setting.integer)
        config.*setting.integer = (gint32)setting.default_value;
      else
        config.*setting.real = setting.default_value;
    }
  return config;
}
}  // namespace setting_table_detail

inline constexpr NitidorConfig default_config = setting_table_detail::defaults();

// The setting's value in config, and config with it set to value.
gdouble setting_get(const Setting &setting, const NitidorConfig &config);
void setting_set(const Setting &setting, NitidorConfig *config, gdouble value);

// The row of a field.
const Setting &setting_of(gdouble NitidorConfig::*real);

// The label as shown without a mnemonic: "Radius" for "Rad_ius".
std::string setting_plain_label(const Setting &setting);

// "mat-size": the name as GIMP 3's argument and, after "--", the CLI's option.
std::string setting_dashed_name(const Setting &setting);

// The largest value calls may give: the host's tile size for SETTING_TILE_SIZE.
gdouble setting_call_maximum(const Setting &setting);

// Whether the setting's value in config is accepted (finite and in range).
bool setting_accepts(const Setting &setting, const NitidorConfig &config);

// The accepted values in words, e.g. "a number from 0 to 1". A maximum of
// SETTING_TILE_SIZE is given as tile_size ("128", or words for texts that
// hold for any host).
std::string setting_range_words(const Setting &setting, const std::string &tile_size);

// "the setting NAME must be ...", with the host's tile size.
std::string setting_range_error(const Setting &setting);

// Why the settings cannot be served: setting_range_error of the first setting
// refused; the empty string when they can.
std::string config_error(const NitidorConfig &config);

// The value as the texts print it ("%g", "0.01").
std::string setting_number_words(gdouble value);

// The dialogs' value: clamped into the spin button's range.
gdouble setting_dialog_clamp(const Setting &setting, gdouble value);

// The estimated settings, except those the user changed from before to now
// while the estimate ran: those stay as the user set them.
NitidorConfig settings_keeping_changes(const NitidorConfig &before, const NitidorConfig &now,
                                       const NitidorConfig &estimated);
