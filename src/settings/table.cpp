/*
 * Reads, writes, checks and words settings through the rows of setting_table, so that no code here
 * names a record's field. A row's member pointers lead to its value: the getters and setters
 * follow whichever is not null, and the overloads taking SettingRecords first pick the record. The
 * setters store without a range check; the error functions read a filled record back and report
 * the first row whose value is refused.
 */
#include "settings/table.h"

#include <algorithm>

// The initialiser is a constant expression, so both defaults are in place before any dynamic
// initialisation runs.
const NitidorPost default_post = setting_table_detail::post_defaults();
const NitidorMotion default_motion = setting_table_detail::motion_defaults();

gdouble setting_get(const Setting &setting, const NitidorConfig &config)
{
  g_assert(setting.record == RECORD_CONFIG);
  return setting.integer ? (gdouble)(config.*setting.integer) : config.*setting.real;
}

gdouble setting_get(const Setting &setting, const NitidorPost &post)
{
  g_assert(setting.record == RECORD_POST);
  return setting.post_boolean ? (gdouble)(post.*setting.post_boolean) : post.*setting.post_real;
}

gdouble setting_get(const Setting &setting, const NitidorMotion &motion)
{
  g_assert(setting.record == RECORD_MOTION);
  return motion.*setting.motion_real;
}

gdouble setting_get(const Setting &setting, const SettingRecords &records)
{
  // Only the pointer of the row's own record is followed, so the other two may be null. Motion
  // leaves the switch for the final return, which gives each path a value.
  switch (setting.record)
    {
    case RECORD_CONFIG:
      return setting_get(setting, *records.config);
    case RECORD_POST:
      return setting_get(setting, *records.post);
    case RECORD_MOTION:
      break;
    }
  return setting_get(setting, *records.motion);
}

void setting_set(const Setting &setting, NitidorConfig *config, gdouble value)
{
  g_assert(setting.record == RECORD_CONFIG);
  // The cast drops the fraction: 5.9 is stored as 5.
  if (setting.integer)
    config->*setting.integer = (gint32)value;
  else
    config->*setting.real = value;
}

void setting_set(const Setting &setting, NitidorPost *post, gdouble value)
{
  g_assert(setting.record == RECORD_POST);
  if (setting.post_boolean)
    post->*setting.post_boolean = (gint32)value;
  else
    post->*setting.post_real = value;
}

void setting_set(const Setting &setting, NitidorMotion *motion, gdouble value)
{
  g_assert(setting.record == RECORD_MOTION);
  motion->*setting.motion_real = value;
}

void setting_set(const Setting &setting, const SettingRecords &records, gdouble value)
{
  switch (setting.record)
    {
    case RECORD_CONFIG:
      setting_set(setting, records.config, value);
      return;
    case RECORD_POST:
      setting_set(setting, records.post, value);
      return;
    case RECORD_MOTION:
      setting_set(setting, records.motion, value);
      return;
    }
}

const Setting *setting_named(const std::string &name)
{
  // The match is exact and uses the underscore spelling: "mat-size" finds nothing.
  for (const Setting &setting : setting_table)
    if (name == setting.name)
      return &setting;
  return nullptr;
}

const Setting &setting_of(gdouble NitidorConfig::*real)
{
  // Rows without a gdouble field of NitidorConfig hold null in real, so real must not be null
  // here. g_error ends the program, hence no return after it.
  for (const Setting &setting : setting_table)
    if (setting.real == real)
      return setting;
  g_error("no setting has this field");
}

std::string setting_plain_label(const Setting &setting)
{
  std::string label = _(setting.label);
  // Every underscore goes, not just the first, so a label cannot show one.
  label.erase(std::remove(label.begin(), label.end(), '_'), label.end());
  return label;
}

std::string setting_dashed_name(const Setting &setting)
{
  std::string name = setting.name;
  std::replace(name.begin(), name.end(), '_', '-');
  return name;
}

gdouble setting_call_maximum(const Setting &setting)
{
  // The marker is -1, so no row can have -1 as its true maximum.
  return setting.maximum == SETTING_TILE_SIZE ? max_mat_size() : setting.maximum;
}

bool setting_accepts(const Setting &setting, gdouble value)
{
  if (setting.kind == SETTING_BOOLEAN)
    return value == 0 || value == 1;
  // The isfinite test is what refuses infinity for radius, whose maximum is INFINITY.
  return std::isfinite(value) && value >= setting.minimum && value <= setting_call_maximum(setting);
}

std::string setting_number_words(gdouble value)
{
  // g_ascii_formatd writes a decimal point in every locale, and %g keeps six significant digits.
  char text[G_ASCII_DTOSTR_BUF_SIZE];
  return g_ascii_formatd(text, sizeof text, "%g", value);
}

namespace
{

// A format with a single %s leaves b unused, which printf allows. The text is copied before g_free
// releases it.
std::string formatted(const char *format, const std::string &a, const std::string &b = "")
{
  gchar *text = g_strdup_printf(format, a.c_str(), b.c_str());
  const std::string result = text;
  g_free(text);
  return result;
}

}  // namespace

std::string setting_range_words(const Setting &setting, const std::string &tile_size)
{
  const std::string low = setting_number_words(setting.minimum);
  const std::string high =
      setting.maximum == SETTING_TILE_SIZE ? tile_size : setting_number_words(setting.maximum);
  // Kind is tested before the bounds, so mat_size, whose maximum is the marker -1, is worded from
  // high. Among the real settings, correlation gives "a number from 0 to 1", radius "a finite
  // number of at least 0" and gauss "a finite number".
  if (setting.kind == SETTING_BOOLEAN)
    return _("0 or 1");
  if (setting.kind == SETTING_INTEGER)
    return formatted(_("an integer from %s to %s"), low, high);
  if (std::isfinite(setting.minimum) && std::isfinite(setting.maximum))
    return formatted(_("a number from %s to %s"), low, high);
  if (std::isfinite(setting.minimum))
    return formatted(_("a finite number of at least %s"), low);
  if (std::isfinite(setting.maximum))
    return formatted(_("a finite number of at most %s"), high);
  return _("a finite number");
}

std::string setting_range_error(const Setting &setting)
{
  // With tiles of 64 by 128 pixels, mat_size must be "an integer from 0 to 64".
  return formatted(_("the setting %s must be %s"), setting.name,
                   setting_range_words(setting, std::to_string(max_mat_size())));
}

namespace
{

template <class Record> std::string record_error(SettingRecord kind, const Record &record)
{
  // The record is compared first because setting_get asserts that the row belongs to the record it
  // is given.
  for (const Setting &setting : setting_table)
    if (setting.record == kind && !setting_accepts(setting, setting_get(setting, record)))
      return setting_range_error(setting);
  return std::string();
}

}  // namespace

std::string config_error(const NitidorConfig &config)
{
  return record_error(RECORD_CONFIG, config);
}

std::string post_config_error(const NitidorPost &post) { return record_error(RECORD_POST, post); }

std::string motion_error(const NitidorMotion &motion)
{
  return record_error(RECORD_MOTION, motion);
}

gdouble setting_dialog_clamp(const Setting &setting, gdouble value)
{
  // This range can be narrower than what calls accept: a gauss of -3 becomes 0 and a radius of 30
  // becomes 25.
  return std::clamp(value, setting.dialog_minimum, setting.dialog_maximum);
}

NitidorConfig settings_keeping_changes(const NitidorConfig &before, const NitidorConfig &now,
                                       const NitidorConfig &estimated)
{
  NitidorConfig result = estimated;
  // A field counts as changed when now differs from before. With radius 1 before, 2 now and 3
  // estimated, 2 stays; with noise 0.01 both times and 0.03 estimated, 0.03 is taken. A value
  // changed and then set back counts as unchanged.
  for (const Setting &setting : config_settings())
    if (setting_get(setting, now) != setting_get(setting, before))
      setting_set(setting, &result, setting_get(setting, now));
  return result;
}

NitidorPost settings_keeping_changes(const NitidorPost &before, const NitidorPost &now,
                                     const NitidorPost &estimated)
{
  NitidorPost result = estimated;
  // all_settings also yields rows of the other records, so the record test must stand ahead of the
  // getters.
  for (const Setting &setting : all_settings())
    if (setting.record == RECORD_POST && setting_get(setting, now) != setting_get(setting, before))
      setting_set(setting, &result, setting_get(setting, now));
  return result;
}
