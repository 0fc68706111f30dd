#include "cli/options.h"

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
