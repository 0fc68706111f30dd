/*
 * Turns command-line words into values and builds the matching usage, help and error text from the
 * same table of settings. A command finds a row with setting_option and hands it to
 * setting_option_read, which parses by the row's kind and stores through the caller's records.
 * Configuration values are only parsed at that point; settings_error compares them with their
 * ranges afterwards. The readers of the other options work on argv and *i in the same way, and
 * what they produce goes only to what the caller passes in.
 */
#include "cli/options.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <vector>

namespace
{

std::string option_name(const Setting &setting) { return "--" + setting_dashed_name(setting); }

// Returns false whatever the problem, so that a reader can set the message and refuse in one
// return statement.
bool value_refuse(const Setting &setting, const std::string &problem, std::string *error)
{
  *error = option_name(setting) + ": " + problem;
  // For a bad value of another record, setting_option_read has already put the accepted range into
  // the problem; adding it here would say it twice.
  if (setting.record == RECORD_CONFIG)
    *error += "; " + setting_range_error(setting);
  return false;
}

// What the option takes, in words.
std::string option_range_words(const Setting &setting)
{
  return setting.kind == SETTING_BOOLEAN ? "on or off"
                                         : setting_range_words(setting, std::to_string(max_mat_size()));
}

// The value's text as the option takes it, into *value: a whole number, a
// finite number, or on|off.
bool option_value_parse(const Setting &setting, const char *text, gdouble *value,
                        std::string *problem)
{
  const std::string quoted = std::string("'") + text + "'";
  switch (setting.kind)
    {
    // The match is exact, so "On", "1" and "true" are refused; on is stored as 1 and off as 0.
    case SETTING_BOOLEAN:
      if (std::strcmp(text, "on") && std::strcmp(text, "off"))
        {
          *problem = quoted + " is not on or off";
          return false;
        }
      *value = !std::strcmp(text, "on");
      return true;
    case SETTING_INTEGER:
      {
        // Parsed as an int although the destination is a double, so "2.5" is refused instead of
        // being cut to 2.
        int whole = 0;
        if (!whole_number_parse(text, &whole, problem))
          return false;
        *value = whole;
        return true;
      }
    case SETTING_REAL:
      break;
    }
  char *end = nullptr;
  *value = std::strtod(text, &end);
  // strtod stops at the first character it cannot use: "1.5x" leaves end at the x, an empty text
  // leaves it at the start. It also takes "inf" and "nan" and turns "1e999" into infinity, hence
  // the test for a finite value.
  if (end == text || *end || !std::isfinite(*value))
    {
      *problem = quoted + " is not a finite number";
      return false;
    }
  return true;
}

// The help's lines: words filled up to width columns.
std::vector<std::string> lines_filled(const std::string &text, size_t width)
{
  std::vector<std::string> lines;
  std::istringstream words(text);
  std::string word, line;
  while (words >> word)
    {
      // The 1 counts the space before the word: at width 72 a line of 68 still takes a word of 3
      // letters, but not one of 4. A word longer than width stands uncut on its own line.
      if (!line.empty() && line.size() + 1 + word.size() > width)
        {
          lines.push_back(line);
          line.clear();
        }
      line += (line.empty() ? "" : " ") + word;
    }
  if (!line.empty())
    lines.push_back(line);
  return lines;
}

}  // namespace

bool whole_number_parse(const char *text, int *value, std::string *problem)
{
  // strtol sets errno on overflow but does not clear it on success; a stale ERANGE would refuse a
  // good number.
  errno = 0;
  char *end = nullptr;
  // Where long is wider than int, 3000000000 parses without ERANGE and is caught by the comparison
  // with INT_MAX. Trailing text is judged first, so a huge number followed by letters is "not a
  // whole number".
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

const Setting *setting_option(const char *arg, unsigned carrier)
{
  for (const Setting &setting : settings_in(carrier))
    if (option_name(setting) == arg)
      return &setting;
  return nullptr;
}

bool setting_option_read(int argc, char **argv, int *i, const Setting &setting,
                         const SettingRecords &records, std::string *error)
{
  if (*i + 1 >= argc)
    return value_refuse(setting, "a value is missing", error);
  // *i moves onto the value before it is parsed, so it has moved even when the value is then
  // refused.
  const char *text = argv[++*i];
  gdouble value = 0;
  std::string problem;
  if (setting.record == RECORD_CONFIG)
    {
      if (!option_value_parse(setting, text, &value, &problem))
        return value_refuse(setting, problem, error);
    }
  else if (!option_value_parse(setting, text, &value, &problem) ||
           !setting_accepts(setting, value))
    return value_refuse(setting, std::string("'") + text + "' is not " + option_range_words(setting),
                        error);
  // Refusals return earlier, so a bad value leaves the record as it was.
  setting_set(setting, records, value);
  return true;
}

void print_kernel_help(FILE *out)
{
  std::fputs("  --kernel FILE\n"
             "      Undo the blur that the grey image FILE shows (PNG or TIFF, 8 or 16\n"
             "      bits or floating point), such as a star's image or a measured point\n"
             "      spread, instead of the disc, the Gaussian and the motion. Its values\n"
             "      are normalised to sum 1 and centred on the pixel nearest their\n"
             "      centroid; it may be at most 2N+1 pixels wide and high for\n"
             "      --mat-size N. An empty or negative kernel is refused.\n",
             out);
}

bool tile_size_option_read(int argc, char **argv, int *i, int *tile_size, std::string *error)
{
  int value = 0;
  std::string problem;
  // The order matters: argv[*i + 1] is read only once it is known to exist. The parser's own
  // problem text is dropped, since one message covers a missing, malformed or unsupported size.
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
  // Stops at the first failing row in table order, so one message is given even when several
  // settings are out of range.
  for (const Setting &setting : config_settings())
    if (!setting_accepts(setting, setting_get(setting, config)))
      return option_name(setting) + ": " + setting_range_error(setting);
  return std::string();
}

std::string settings_usage(const std::string &head, const std::string &tail, unsigned carrier)
{
  std::vector<std::string> items;
  for (const Setting &setting : settings_in(carrier))
    items.push_back("[" + option_name(setting) + " " + setting.value_name + "]");
  items.push_back(tail);
  // As wide as head; with the space put before each item, continued lines start right under the
  // first item.
  const std::string indent(head.size(), ' ');
  std::string usage = head, line = head;
  for (const std::string &item : items)
    {
      // line mirrors the last line of usage to measure it. After a head of 25 columns, an item of
      // 52 reaches 78 and stays; one of 53 moves to the next line.
      if (line.size() + 1 + item.size() > 78)
        {
          usage += "\n" + indent;
          line = indent;
        }
      usage += " " + item;
      line += " " + item;
    }
  return usage + "\n";
}

void print_settings_help(FILE *out, unsigned carrier, SettingRecord record)
{
  for (const Setting &setting : settings_in(carrier))
    {
      if (setting.record != record)
        continue;
      std::fprintf(out, "  %s %s\n", option_name(setting).c_str(), setting.value_name);
      // 72 columns of text after the indent of 6 end at column 78, the limit settings_usage keeps
      // too.
      for (const std::string &line : lines_filled(_(setting.help), 72))
        std::fprintf(out, "      %s\n", line.c_str());
      if (setting.kind == SETTING_BOOLEAN)
        {
          std::fprintf(out, "      Default %s.\n", setting.default_value ? "on" : "off");
          continue;
        }
      // An empty unit must not leave a stray space before the semicolon.
      const std::string unit = *setting.unit ? std::string(" ") + _(setting.unit) : "";
      std::fprintf(out, "      Default %s%s; %s.\n",
                   setting_number_words(setting.default_value).c_str(), unit.c_str(),
                   option_range_words(setting).c_str());
    }
}

bool bounded_option_read(int argc, char **argv, int *i, guint64 low, guint64 high,
                         guint64 *value, std::string *error)
{
  guint64 parsed = 0;
  // Unlike strtol, this GLib parser refuses a sign or leading space, so "-1" cannot wrap to a huge
  // number; it checks both bounds itself.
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

// The next argument is taken even if it begins with '-', and *value points into argv, not to a
// copy.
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
  // The values sit at *i + 1 to *i + 4: with *i at 2, argc must be at least 7.
  if (*i + 4 >= argc)
    {
      *error = option + " needs four integers: X Y W H";
      return false;
    }
  // Collected here first, so that a bad third number leaves *rect unchanged.
  int values[4];
  std::string problem;
  for (int k = 0; k < 4; k++)
    if (!whole_number_parse(argv[*i + 1 + k], &values[k], &problem))
      {
        *error = option + ": " + problem;
        return false;
      }
  // X and Y may be negative; rect_clip cuts off what lies left of or above the image.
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
  // For a 100 pixel wide image, x -10 and width 50 give x0 = 0 and x1 = 40, so 40 columns remain.
  const gint64 x0 = std::max<gint64>(rect.x, 0), y0 = std::max<gint64>(rect.y, 0);
  const gint64 x1 = std::min<gint64>((gint64)rect.x + rect.width, width);
  const gint64 y1 = std::min<gint64>((gint64)rect.y + rect.height, height);
  // The right and bottom edges are exclusive: a rectangle starting at x 100 of a 100 pixel wide
  // image has nothing left.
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
