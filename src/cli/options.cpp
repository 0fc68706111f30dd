#include "cli/options.h"

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace
{

struct SettingOption
{
  const char *name;
  const char *value_name;
  gdouble NitidorConfig::*field;  // nullptr for mat_size, the one integer
  const char *help;
  const char *range;  // in plain words; mat_size's upper bound is the host's
};

const SettingOption setting_options[] = {
    {"--mat-size", "N", nullptr,
     "How far the sharpening reaches: each pixel is rebuilt from its neighbours\n"
     "up to N pixels away (a square of 2N+1 pixels a side). Make it larger than\n"
     "the blur radius plus the soft blur's width; larger sizes are slower.",
     nullptr},
    {"--radius", "R", &NitidorConfig::radius,
     "The radius in pixels of the blur to undo, as in a photograph slightly out\n"
     "of focus (each point spread over a uniform disc).",
     "0 or more"},
    {"--gauss", "G", &NitidorConfig::gauss,
     "The width in pixels of a soft, bell-shaped blur to undo as well, as from\n"
     "lens softness or slight shake; 0 for none. Only its size counts, not its\n"
     "sign.",
     "any number"},
    {"--correlation", "C", &NitidorConfig::correlation,
     "How smooth the photograph is taken to be, from 0 (fine, busy detail) to 1\n"
     "(broad smooth areas). Higher values sharpen more gently.",
     "from 0 to 1"},
    {"--noise", "V", &NitidorConfig::noise,
     "How much noise (grain) the photograph has compared with its detail. Raise\n"
     "it when the result shows grain or halos; lower values sharpen harder.",
     "0 or more"},
};

// config_error words each setting's range; asking it about a value that no
// range admits gets that wording for one setting alone.
std::string range_of(const SettingOption &option)
{
  NitidorConfig probe = default_config;
  if (option.field)
    probe.*option.field = NAN;
  else
    probe.mat_size = -1;
  return config_error(probe);
}

std::string value_error(const SettingOption &option, const std::string &problem)
{
  return std::string(option.name) + ": " + problem + "; " + range_of(option);
}

} // namespace

bool parse_setting_option(int argc, char **argv, int *i, NitidorConfig *config,
                          std::string *error)
{
  const SettingOption *option = nullptr;
  for (const SettingOption &candidate : setting_options)
    if (!std::strcmp(argv[*i], candidate.name))
      option = &candidate;
  if (!option)
    return false;

  if (*i + 1 >= argc)
    {
      *error = value_error(*option, "a value is missing");
      return true;
    }
  const char *text = argv[++*i];
  char *end = nullptr;
  errno = 0;
  if (!option->field)
    {
      const long value = std::strtol(text, &end, 10);
      if (end == text || *end)
        *error = value_error(*option, std::string("'") + text + "' is not a whole number");
      else if (errno == ERANGE || value < INT_MIN || value > INT_MAX)
        *error = value_error(*option, std::string("'") + text + "' is out of range");
      else
        config->mat_size = (gint32)value;
      return true;
    }
  const double value = std::strtod(text, &end);
  if (end == text || *end || !std::isfinite(value))
    *error = value_error(*option, std::string("'") + text + "' is not a finite number");
  else
    config->*option->field = value;
  return true;
}

std::string settings_error(const NitidorConfig &config)
{
  for (const SettingOption &option : setting_options)
    {
      NitidorConfig alone = default_config;
      if (option.field)
        alone.*option.field = config.*option.field;
      else
        alone.mat_size = config.mat_size;
      const std::string error = config_error(alone);
      if (!error.empty())
        return std::string(option.name) + ": " + error;
    }
  return config_error(config);
}

void print_settings_help(FILE *out)
{
  for (const SettingOption &option : setting_options)
    {
      std::fprintf(out, "  %s %s\n", option.name, option.value_name);
      for (const char *line = option.help; *line;)
        {
          const char *eol = std::strchr(line, '\n');
          const int length = eol ? (int)(eol - line) : (int)std::strlen(line);
          std::fprintf(out, "      %.*s\n", length, line);
          line += length + (eol ? 1 : 0);
        }
      if (option.field)
        std::fprintf(out, "      Default %g; %s.\n", default_config.*option.field, option.range);
      else
        std::fprintf(out, "      Default %d; a whole number from 0 to %d.\n", default_config.mat_size,
                     max_mat_size());
    }
}
