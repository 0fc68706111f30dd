#include "cli/options.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace
{

// The CLI's side of each entry of setting_ranges, in the same order.
struct SettingOption
{
  const char *value_name;
  const char *help;
};

const SettingOption setting_options[] = {
    {"N", "How far the sharpening reaches: each pixel is rebuilt from its neighbours\n"
          "up to N pixels away (a square of 2N+1 pixels a side). Make it larger than\n"
          "the blur radius plus the soft blur's width; larger sizes are slower."},
    {"R", "The radius in pixels of the blur to undo, as in a photograph slightly out\n"
          "of focus (each point spread over a uniform disc)."},
    {"G", "The width in pixels of a soft, bell-shaped blur to undo as well, as from\n"
          "lens softness or slight shake; 0 for none. Only its size counts, not its\n"
          "sign."},
    {"C", "How smooth the photograph is taken to be, from 0 (fine, busy detail) to 1\n"
          "(broad smooth areas). Higher values sharpen more gently."},
    {"V", "How much noise (grain) the photograph has compared with its detail. Raise\n"
          "it when the result shows grain or halos; lower values sharpen harder."},
};
static_assert(G_N_ELEMENTS(setting_options) == G_N_ELEMENTS(setting_ranges),
              "one option per setting");

// --mat-size for mat_size.
std::string option_name(const SettingRange &range)
{
  std::string name = std::string("--") + range.name;
  for (char &c : name)
    if (c == '_')
      c = '-';
  return name;
}

const SettingRange *setting_of_option(const char *arg)
{
  for (const SettingRange &range : setting_ranges)
    if (option_name(range) == arg)
      return &range;
  return nullptr;
}

bool value_refuse(const SettingRange &range, const std::string &problem, std::string *error)
{
  *error = option_name(range) + ": " + problem + "; " + setting_range_error(range);
  return false;
}

}  // namespace

bool whole_number_parse(const char *text, int *value, std::string *problem)
{
  errno = 0;
  char *end = nullptr;
  const long parsed = std::strtol(text, &end, 10);
  if (end == text || *end)
    *problem = std::string("'") + text + "' is not a whole number";
  else if (errno == ERANGE || parsed < INT_MIN || parsed > INT_MAX)
    *problem = std::string("'") + text + "' is out of range";
  else
    {
      *value = (int)parsed;
      return true;
    }
  return false;
}

bool is_setting_option(const char *arg) { return setting_of_option(arg) != nullptr; }

bool setting_option_read(int argc, char **argv, int *i, NitidorConfig *config, std::string *error)
{
  const SettingRange &range = *setting_of_option(argv[*i]);
  if (*i + 1 >= argc)
    return value_refuse(range, "a value is missing", error);
  const char *text = argv[++*i];
  std::string problem;
  if (!range.field)
    {
      int value = 0;
      if (!whole_number_parse(text, &value, &problem))
        return value_refuse(range, problem, error);
      config->mat_size = value;
      return true;
    }
  char *end = nullptr;
  const double value = std::strtod(text, &end);
  if (end == text || *end || !std::isfinite(value))
    return value_refuse(range, std::string("'") + text + "' is not a finite number", error);
  config->*range.field = value;
  return true;
}

bool tile_size_option_read(int argc, char **argv, int *i, int *tile_size, std::string *error)
{
  int value = 0;
  std::string problem;
  if (*i + 1 >= argc || !whole_number_parse(argv[*i + 1], &value, &problem) ||
      (value != 64 && value != 128))
    {
      *error = "--tile-size must be 64 or 128";
      return false;
    }
  *tile_size = value;
  ++*i;
  return true;
}

std::string settings_error(const NitidorConfig &config)
{
  for (const SettingRange &range : setting_ranges)
    if (!setting_accepts(range, config))
      return option_name(range) + ": " + setting_range_error(range);
  return std::string();
}

void print_settings_help(FILE *out)
{
  for (size_t k = 0; k < G_N_ELEMENTS(setting_ranges); k++)
    {
      const SettingRange &range = setting_ranges[k];
      const SettingOption &option = setting_options[k];
      std::fprintf(out, "  %s %s\n", option_name(range).c_str(), option.value_name);
      for (const char *line = option.help; *line;)
        {
          const char *eol = std::strchr(line, '\n');
          const int length = eol ? (int)(eol - line) : (int)std::strlen(line);
          std::fprintf(out, "      %.*s\n", length, line);
          line += length + (eol ? 1 : 0);
        }
      const double value = range.field ? default_config.*range.field : default_config.mat_size;
      std::fprintf(out, "      Default %g; %s.\n", value,
                   setting_range_words(range, std::to_string(max_mat_size())).c_str());
    }
}

bool bounded_option_read(int argc, char **argv, int *i, guint64 low, guint64 high,
                         guint64 *value, std::string *error)
{
  guint64 parsed = 0;
  if (*i + 1 >= argc || !g_ascii_string_to_unsigned(argv[*i + 1], 10, low, high, &parsed, nullptr))
    {
      *error = std::string(argv[*i]) + " takes a whole number from " + std::to_string(low) +
               " to " + std::to_string(high);
      return false;
    }
  *value = parsed;
  ++*i;
  return true;
}

bool text_option_read(int argc, char **argv, int *i, const char **value, std::string *error)
{
  if (*i + 1 >= argc)
    {
      *error = std::string(argv[*i]) + " needs a value";
      return false;
    }
  *value = argv[++*i];
  return true;
}

bool rect_option_read(int argc, char **argv, int *i, CliRect *rect, std::string *error)
{
  const std::string option = argv[*i];
  if (*i + 4 >= argc)
    {
      *error = option + " needs four integers: X Y W H";
      return false;
    }
  int values[4];
  std::string problem;
  for (int k = 0; k < 4; k++)
    if (!whole_number_parse(argv[*i + 1 + k], &values[k], &problem))
      {
        *error = option + ": " + problem;
        return false;
      }
  if (values[2] <= 0 || values[3] <= 0)
    {
      *error = option + ": the width and height must be at least 1";
      return false;
    }
  *rect = {values[0], values[1], values[2], values[3]};
  *i += 4;
  return true;
}

bool rect_clip(const CliRect &rect, const char *option, int width, int height, CliRect *clipped,
               std::string *error)
{
  const gint64 x0 = std::max<gint64>(rect.x, 0), y0 = std::max<gint64>(rect.y, 0);
  const gint64 x1 = std::min<gint64>((gint64)rect.x + rect.width, width);
  const gint64 y1 = std::min<gint64>((gint64)rect.y + rect.height, height);
  if (x0 >= x1 || y0 >= y1)
    {
      *error = std::string(option) + " lies outside the " + std::to_string(width) + "x" +
               std::to_string(height) + " image";
      return false;
    }
  *clipped = {(int)x0, (int)y0, (int)(x1 - x0), (int)(y1 - y0)};
  return true;
}

std::string unknown_option(const char *command, const char *arg)
{
  return std::string("unknown option '") + arg + "' (see nitidor-cli " + command +
         " --help; put -- before file names that begin with '-')";
}
