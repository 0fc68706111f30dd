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

const Setting *setting_of_option(const char *arg)
{
  for (const Setting &setting : setting_table)
    if (option_name(setting) == arg)
      return &setting;
  return nullptr;
}

bool value_refuse(const Setting &setting, const std::string &problem, std::string *error)
{
  *error = option_name(setting) + ": " + problem + "; " + setting_range_error(setting);
  return false;
}

// The help's lines: words filled up to width columns.
std::vector<std::string> lines_filled(const std::string &text, size_t width)
{
  std::vector<std::string> lines;
  std::istringstream words(text);
  std::string word, line;
  while (words >> word)
    {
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
  const Setting &setting = *setting_of_option(argv[*i]);
  if (*i + 1 >= argc)
    return value_refuse(setting, "a value is missing", error);
  const char *text = argv[++*i];
  std::string problem;
  if (setting.integer)
    {
      int value = 0;
      if (!whole_number_parse(text, &value, &problem))
        return value_refuse(setting, problem, error);
      config->*setting.integer = value;
      return true;
    }
  char *end = nullptr;
  const double value = std::strtod(text, &end);
  if (end == text || *end || !std::isfinite(value))
    return value_refuse(setting, std::string("'") + text + "' is not a finite number", error);
  config->*setting.real = value;
  return true;
}

bool is_blur_option(const char *arg)
{
  return !std::strcmp(arg, "--motion-length") || !std::strcmp(arg, "--motion-angle") ||
         !std::strcmp(arg, "--kernel");
}

bool blur_option_read(int argc, char **argv, int *i, BlurOptions *blur, std::string *error)
{
  const char *name = argv[*i];
  if (*i + 1 >= argc)
    {
      *error = std::string(name) + ": a value is missing";
      return false;
    }
  const char *text = argv[++*i];
  if (!std::strcmp(name, "--kernel"))
    {
      blur->kernel = text;
      return true;
    }
  const bool length = !std::strcmp(name, "--motion-length");
  char *end = nullptr;
  const double value = std::strtod(text, &end);
  if (end == text || *end || !std::isfinite(value) || (length && value < 0))
    {
      *error = std::string(name) + ": '" + text + "' is not " +
               (length ? "a finite number of at least 0" : "a finite number");
      return false;
    }
  (length ? blur->motion_length : blur->motion_angle) = value;
  blur->motion_given = true;
  return true;
}

void print_blur_help(FILE *out, bool kernel)
{
  std::fputs("  --motion-length L\n"
             "      The length in pixels of a straight camera motion (shake) to undo as\n"
             "      well, each point smeared along a line; 0 for none.\n"
             "      Default 0; a finite number of at least 0.\n"
             "  --motion-angle A\n"
             "      Its direction in degrees, anticlockwise from the horizontal as the\n"
             "      picture is seen (90 is up and down; A and A + 180 are the same).\n"
             "      Default 0; a finite number.\n",
             out);
  if (kernel)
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
  for (const Setting &setting : setting_table)
    if (!setting_accepts(setting, config))
      return option_name(setting) + ": " + setting_range_error(setting);
  return std::string();
}

std::string settings_usage(const std::string &head, const std::string &tail)
{
  std::vector<std::string> items;
  for (const Setting &setting : setting_table)
    items.push_back("[" + option_name(setting) + " " + setting.value_name + "]");
  items.push_back(tail);
  const std::string indent(head.size(), ' ');
  std::string usage = head, line = head;
  for (const std::string &item : items)
    {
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

void print_settings_help(FILE *out)
{
  for (const Setting &setting : setting_table)
    {
      std::fprintf(out, "  %s %s\n", option_name(setting).c_str(), setting.value_name);
      for (const std::string &line : lines_filled(_(setting.help), 72))
        std::fprintf(out, "      %s\n", line.c_str());
      const std::string unit = *setting.unit ? std::string(" ") + _(setting.unit) : "";
      std::fprintf(out, "      Default %s%s; %s.\n",
                   setting_number_words(setting.default_value).c_str(), unit.c_str(),
                   setting_range_words(setting, std::to_string(max_mat_size())).c_str());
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
