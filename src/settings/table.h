// The settings of a run, one row each: every front end (the GIMP 2.10
// procedures and dialog, the GIMP 3 procedures and dialog, the CLI's options,
// help and manual page), the estimator's limits, the estimate procedures'
// return values and the README's table are made from these rows. Adding a
// setting is a field of its record and a row here (docs/settings.md).
#pragma once

#include <cmath>
#include <iterator>
#include <string>

#include "settings/config.h"
#include "settings/i18n.h"
#include "settings/motion_config.h"
#include "settings/post_config.h"

// The maximum of a setting that calls may raise to the host's tile size.
inline constexpr gdouble SETTING_TILE_SIZE = -1;

enum SettingKind
{
  SETTING_INTEGER,
  SETTING_REAL,
  SETTING_BOOLEAN,  // 0 or 1: a check box, the CLI's on|off
};

// The record that holds a row's value.
enum SettingRecord
{
  RECORD_CONFIG,  // NitidorConfig, plug_in_nitidor's 40-byte record
  RECORD_POST,    // NitidorPost, the stages after the filter
  RECORD_MOTION,  // NitidorMotion, a straight camera motion
};

// Where a row appears, besides the CLI's sharpen, which takes every row.
enum SettingCarrier : unsigned
{
  // plug_in_nitidor / plug-in-nitidor: its arguments, which scripts rely on
  // and which never grow (GIMP 2.10's are 8), and so its stored record.
  IN_NITIDOR = 1u << 0,
  IN_FULL = 1u << 1,      // plug_in_nitidor_full: the stages after the filter
  IN_MOTION = 1u << 2,    // plug_in_nitidor_motion: a camera shake
  IN_KERNEL = 1u << 3,    // plug_in_nitidor_kernel: what a kernel of the user's own leaves
  IN_ESTIMATE = 1u << 4,  // plug_in_nitidor_estimate's return values
  IN_DIALOG = 1u << 5,    // the 2.10 dialog's rows (GIMP 3's shows its procedure's)
  IN_FILTER = 1u << 6,    // the CLI's filter command
};

// A row's field: which record, which kind, and the member of that record
// (the others nullptr). field_of makes it from the member alone.
struct SettingField
{
  SettingRecord record;
  SettingKind kind;
  gint32 NitidorConfig::*integer;
  gdouble NitidorConfig::*real;
  gdouble NitidorPost::*post_real;
  gint32 NitidorPost::*post_boolean;
  gdouble NitidorMotion::*motion_real;
};

constexpr SettingField field_of(gint32 NitidorConfig::*integer)
{
  return {RECORD_CONFIG, SETTING_INTEGER, integer, nullptr, nullptr, nullptr, nullptr};
}
constexpr SettingField field_of(gdouble NitidorConfig::*real)
{
  return {RECORD_CONFIG, SETTING_REAL, nullptr, real, nullptr, nullptr, nullptr};
}
constexpr SettingField field_of(gdouble NitidorPost::*real)
{
  return {RECORD_POST, SETTING_REAL, nullptr, nullptr, real, nullptr, nullptr};
}
// NitidorPost's only integer is a yes/no one.
constexpr SettingField field_of(gint32 NitidorPost::*boolean)
{
  return {RECORD_POST, SETTING_BOOLEAN, nullptr, nullptr, nullptr, boolean, nullptr};
}
constexpr SettingField field_of(gdouble NitidorMotion::*real)
{
  return {RECORD_MOTION, SETTING_REAL, nullptr, nullptr, nullptr, nullptr, real};
}

struct Setting : SettingField
{
  // The 2.10 procedure's argument and the record's field; GIMP 3's argument
  // and the CLI's option spell it with '-' ("mat-size", "--mat-size").
  const char *name;
  unsigned carriers;  // SettingCarrier flags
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

// Every sharpening procedure's settings.
inline constexpr unsigned IN_EVERY_RUN = IN_NITIDOR | IN_FULL | IN_MOTION | IN_ESTIMATE |
                                         IN_DIALOG | IN_FILTER;

// plug_in_nitidor's settings come first, in its arguments' order; the
// stages and the motion follow in the order of their procedures' arguments.
inline constexpr Setting setting_table[] = {
    // field, name, carriers, default, accepted by calls (minimum, maximum),
    // dialog (minimum, maximum, step, digits), label, unit, blurb, CLI value name, help
    {field_of(&NitidorConfig::mat_size), "mat_size", IN_EVERY_RUN | IN_KERNEL, 5, 0,
     SETTING_TILE_SIZE, 0, 25, 1, 0, N_("_Matrix size"), N_("px"), N_("Size of matrix"), "N",
     N_("How far the filter reaches, in pixels each way from the pixel it sharpens (the filter "
        "is 2 x size + 1 pixels square). Make it larger than the blur's radius plus its "
        "Gaussian width: larger sizes restore more detail and take longer.")},
    {field_of(&NitidorConfig::radius), "radius", IN_EVERY_RUN, 1.0, 0, INFINITY, 0, 25, 0.1, 2,
     N_("Rad_ius"), N_("px"), N_("Circle radius"), "R",
     N_("Radius in pixels of the out-of-focus blur to undo, which spreads each point into a "
        "uniform disc; 0 when the photo is in focus.")},
    {field_of(&NitidorConfig::gauss), "gauss", IN_EVERY_RUN, 0.0, -INFINITY, INFINITY, 0, 25, 0.1,
     2, N_("_Gauss"), N_("px"), N_("Parameter for Gaussian convolution"), "G",
     N_("Width in pixels of the soft, Gaussian part of the blur to undo (lens softness, slight "
        "shake, haze); 0 for none. Only its size counts, not its sign.")},
    {field_of(&NitidorConfig::correlation), "correlation", IN_EVERY_RUN | IN_KERNEL, 0.5, 0, 1, 0,
     1, 0.05, 3, N_("Correla_tion"), "", N_("Correlation"), "C",
     N_("How much neighbouring pixels of the sharp picture resemble each other: higher values "
        "keep smooth areas smooth and sharpen more gently, lower ones bring out finer "
        "detail.")},
    {field_of(&NitidorConfig::noise), "noise", IN_EVERY_RUN | IN_KERNEL, 0.01, 0, INFINITY, 0, 1,
     0.01, 5, N_("_Noise"), "", N_("Noise to Signal ratio"), "V",
     N_("How noisy the photo is, as a noise to signal ratio: raise it when the result shows "
        "grain or rings around edges, lower it for clean photos to sharpen harder.")},
    {field_of(&NitidorPost::halo_limit), "halo_limit", IN_FULL | IN_DIALOG, 0, 0, 100, 0, 100, 5,
     0, N_("Halo limit"), N_("%"),
     N_("Percent of the overshoot beyond the range of the input around each pixel taken back "
        "(0: none - 100)"),
     "P",
     N_("Takes back this percentage of what a sharpened pixel overshoots the range of the "
        "pixels around it (over a window half as wide as the blur, a quarter with linear light; "
        "all of it beside a clipped "
        "highlight or shadow), so that edges and highlights sharpen without dark or bright "
        "rings; 0 keeps every ring. 100 holds every pixel within that range, at some cost in "
        "fine detail; 60 takes back most rings and keeps the detail.")},
    {field_of(&NitidorPost::halo_margin), "halo_margin", IN_FULL, 0, 0, 255, 0, 255, 1, 0,
     N_("Halo margin"), N_("levels"),
     N_("How far beyond that range a result may go, in levels of 255 (0 - 255)"), "L",
     N_("How many levels (of 255) beyond that range the halo limit lets a pixel go; none "
        "towards a clipped highlight or shadow.")},
    {field_of(&NitidorPost::strength), "strength", IN_FULL | IN_DIALOG, 100, 0, 100, 0, 100, 5, 0,
     N_("Strength"), N_("%"), N_("Percent of the filter's result blended with the drawable (0 - 100)"),
     "P",
     N_("Percent of the sharpened result blended with the photo as it was: 100 is the "
        "filter's result, 0 the photo unchanged; lower it to sharpen more gently.")},
    {field_of(&NitidorPost::linear_light), "linear_light", IN_FULL | IN_DIALOG, 0, 0, 1, 0, 1, 1,
     0, N_("Linear light"), "",
     N_("Filter in linear light: the sRGB curve undone first, applied again after (TRUE, "
        "FALSE)"),
     "on|off",
     N_("Sharpen in linear light: the sRGB curve is undone first and applied again after, as "
        "the lens blurred light; bright edges keep their brightness (images of linear "
        "values already are linear).")},
    {field_of(&NitidorMotion::length), "motion_length", IN_MOTION | IN_ESTIMATE | IN_DIALOG |
     IN_FILTER, 0, 0, INFINITY, 0, 50, 0.1, 2, N_("_Length"), N_("px"),
     N_("Length of the straight motion, in pixels"), "L",
     N_("Length in pixels of the straight camera motion (shake) to undo, each point smeared "
        "along a line; 0 for none.")},
    {field_of(&NitidorMotion::angle), "motion_angle", IN_MOTION | IN_ESTIMATE | IN_DIALOG |
     IN_FILTER, 0, -INFINITY, INFINITY, 0, 180, 1, 1, N_("_Angle"), N_("degrees"),
     N_("Its direction, in degrees anticlockwise from the horizontal"), "A",
     N_("Direction of the motion in degrees, anticlockwise from the horizontal as the picture "
        "is seen: 90 is up and down, and an angle and that angle plus 180 are the same.")},
};

inline constexpr int setting_row_count = (int)G_N_ELEMENTS(setting_table);

// The rows of NitidorConfig, plug_in_nitidor's settings: the table's first
// setting_count rows.
namespace setting_table_detail
{
constexpr int config_rows()
{
  int count = 0;
  while (count < setting_row_count && setting_table[count].record == RECORD_CONFIG)
    count++;
  return count;
}
constexpr bool rows_carried(unsigned carrier, int count)
{
  for (int k = 0; k < setting_row_count; k++)
    if ((setting_table[k].carriers & carrier) && k >= count)
      return false;
  return true;
}
}  // namespace setting_table_detail

inline constexpr int setting_count = setting_table_detail::config_rows();
static_assert(setting_table_detail::rows_carried(IN_NITIDOR, setting_count),
              "plug_in_nitidor's settings are the rows of NitidorConfig, first in the table");

// The rows a carrier has, in the table's order: for (const Setting &s : settings_in(IN_FULL)).
class SettingRows
{
public:
  class iterator
  {
  public:
    constexpr iterator(const Setting *row, unsigned carrier) : row_(row), carrier_(carrier)
    {
      skip();
    }
    constexpr const Setting &operator*() const { return *row_; }
    constexpr iterator &operator++()
    {
      ++row_;
      skip();
      return *this;
    }
    constexpr bool operator!=(const iterator &other) const { return row_ != other.row_; }

  private:
    constexpr void skip()
    {
      while (row_ != std::end(setting_table) && !(row_->carriers & carrier_))
        ++row_;
    }
    const Setting *row_;
    unsigned carrier_;
  };
  constexpr explicit SettingRows(unsigned carrier) : carrier_(carrier) {}
  constexpr iterator begin() const { return iterator(std::begin(setting_table), carrier_); }
  constexpr iterator end() const { return iterator(std::end(setting_table), carrier_); }

private:
  unsigned carrier_;
};

// The rows that carrier (a SettingCarrier, or several: any of them) has.
constexpr SettingRows settings_in(unsigned carrier) { return SettingRows(carrier); }
// The rows of plug_in_nitidor's settings, NitidorConfig.
constexpr SettingRows config_settings() { return SettingRows(IN_NITIDOR); }
// Every row.
constexpr SettingRows all_settings() { return SettingRows(~0u); }

namespace setting_table_detail
{
constexpr NitidorConfig config_defaults()
{
  NitidorConfig config = {};
  for (const Setting &setting : config_settings())
    {
      if (setting.integer)
        config.*setting.integer = (gint32)setting.default_value;
      else
        config.*setting.real = setting.default_value;
    }
  return config;
}
constexpr NitidorPost post_defaults()
{
  NitidorPost post = {};
  for (const Setting &setting : setting_table)
    {
      if (setting.post_real)
        post.*setting.post_real = setting.default_value;
      else if (setting.post_boolean)
        post.*setting.post_boolean = setting.default_value != 0;
    }
  return post;
}
constexpr NitidorMotion motion_defaults()
{
  NitidorMotion motion = {};
  for (const Setting &setting : setting_table)
    if (setting.motion_real)
      motion.*setting.motion_real = setting.default_value;
  return motion;
}
}  // namespace setting_table_detail

inline constexpr NitidorConfig default_config = setting_table_detail::config_defaults();
// default_post and default_motion are made from the rows too (table.cpp).

// A run's records, for the rows of any of them; a front end without a
// record's settings leaves its pointer nullptr and never reaches its rows.
struct SettingRecords
{
  NitidorConfig *config;
  NitidorPost *post;
  NitidorMotion *motion;
};

// The setting's value in its record, and the record with it set to value
// (a boolean: 0 or 1, other values kept for the range check to refuse). A
// row of another record is a programming error.
gdouble setting_get(const Setting &setting, const NitidorConfig &config);
gdouble setting_get(const Setting &setting, const NitidorPost &post);
gdouble setting_get(const Setting &setting, const NitidorMotion &motion);
gdouble setting_get(const Setting &setting, const SettingRecords &records);
void setting_set(const Setting &setting, NitidorConfig *config, gdouble value);
void setting_set(const Setting &setting, NitidorPost *post, gdouble value);
void setting_set(const Setting &setting, NitidorMotion *motion, gdouble value);
void setting_set(const Setting &setting, const SettingRecords &records, gdouble value);

// The row of a name ("mat_size"); nullptr for none.
const Setting *setting_named(const std::string &name);

// The row of a field.
const Setting &setting_of(gdouble NitidorConfig::*real);

// The label as shown without a mnemonic: "Radius" for "Rad_ius".
std::string setting_plain_label(const Setting &setting);

// "mat-size": the name as GIMP 3's argument and, after "--", the CLI's option.
std::string setting_dashed_name(const Setting &setting);

// The largest value calls may give: the host's tile size for SETTING_TILE_SIZE.
gdouble setting_call_maximum(const Setting &setting);

// Whether the value is accepted: finite and in range (a boolean: 0 or 1).
bool setting_accepts(const Setting &setting, gdouble value);

// The accepted values in words, e.g. "a number from 0 to 1". A maximum of
// SETTING_TILE_SIZE is given as tile_size ("128", or words for texts that
// hold for any host).
std::string setting_range_words(const Setting &setting, const std::string &tile_size);

// "the setting NAME must be ...", with the host's tile size.
std::string setting_range_error(const Setting &setting);

// Why the settings cannot be served: setting_range_error of the first setting
// refused; the empty string when they can.
std::string config_error(const NitidorConfig &config);
std::string post_config_error(const NitidorPost &post);
std::string motion_error(const NitidorMotion &motion);

// The value as the texts print it ("%g", "0.01").
std::string setting_number_words(gdouble value);

// The dialogs' value: clamped into the spin button's range.
gdouble setting_dialog_clamp(const Setting &setting, gdouble value);

// The estimated settings, except those the user changed from before to now
// while the estimate ran: those stay as the user set them.
NitidorConfig settings_keeping_changes(const NitidorConfig &before, const NitidorConfig &now,
                                       const NitidorConfig &estimated);
NitidorPost settings_keeping_changes(const NitidorPost &before, const NitidorPost &now,
                                     const NitidorPost &estimated);
