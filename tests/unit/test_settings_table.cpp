// Every front end states the settings as their table has them: the GIMP 2.10
// procedure's arguments and help, the estimate procedure's return values, the
// CLI's help and the values its options accept, and the README's table. (The
// 2.10 dialog's spin buttons are judged in gui_test_dialog, GIMP 3's procedure
// in gimp3_test_gimp3_refusals.)
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "cli/options.h"
#include "host/memhost.h"
#include "plugin/estimate_procedure.h"
#include "plugin/nitidor.h"
#include "settings/markdown.h"
#include "settings/table.h"
#include "support/cli_process.h"

namespace
{

// The text with every run of white space made one space.
std::string words_of(const std::string &text)
{
  std::istringstream in(text);
  std::string word, words;
  while (in >> word)
    words += (words.empty() ? "" : " ") + word;
  return words;
}

// The lines of a command's --help under the option's own line, as words.
std::string option_help(const std::string &help, const std::string &option_line)
{
  const size_t start = help.find("\n" + option_line + "\n");
  if (start == std::string::npos)
    return "(no line '" + option_line + "')";
  const size_t body = start + option_line.size() + 2;
  size_t end = body;
  // Up to the next option or the end of the section.
  while (end < help.size() && help.compare(end, 6, "      ") == 0)
    end = help.find('\n', end) + 1;
  return words_of(help.substr(body, end - body));
}

// Whether the CLI takes the value for the setting, as a sharpen or filter
// command line would give it.
std::string cli_refusal(const Setting &setting, double value)
{
  char text[64];
  std::snprintf(text, sizeof text, setting.integer ? "%.0f" : "%.17g", value);
  const std::string option = "--" + setting_dashed_name(setting);
  const char *args[] = {option.c_str(), text};
  NitidorConfig config = default_config;
  std::string error;
  int i = 0;
  if (!setting_option_read(2, (char **)args, &i, &config, &error))
    return error;
  return settings_error(config);
}

const GimpParamDef &param_named(const std::vector<GimpParamDef> &params, const char *name,
                                size_t index)
{
  EXPECT_LT(index, params.size()) << name;
  return params.at(index);
}

}  // namespace

TEST(SettingsTable, EveryFrontEndStatesTheTable)
{
  memhost::reset();  // GIMP's tile size, as the CLI has it
  query();
  // plug_in_nitidor, plug_in_nitidor_full (the same settings, then the
  // stages after the filter), the estimate, then plug_in_nitidor_motion and
  // plug_in_nitidor_kernel.
  ASSERT_EQ(memhost::registrations().size(), 5u);
  const memhost::Registration &sharpen = memhost::registrations()[0];
  const memhost::Registration &estimate = memhost::registrations()[2];
  ASSERT_EQ(memhost::registrations()[1].name, FULL_PROCEDURE_NAME);
  ASSERT_EQ(memhost::registrations()[1].params.size(), 3u + setting_count + 4);
  ASSERT_EQ(sharpen.name, PROCEDURE_NAME);
  ASSERT_EQ(estimate.name, ESTIMATE_PROCEDURE_NAME);
  ASSERT_EQ(sharpen.params.size(), 3u + setting_count);
  ASSERT_EQ(estimate.return_vals.size(), setting_count + 1u);
  EXPECT_STREQ(estimate.return_vals.back().name, "message");
  std::map<std::string, std::string> cli_help;
  for (const char *command : {"filter", "sharpen"})
    {
      int status = 0;
      cli_help[command] = cli_output(NITIDOR_CLI, {command, "--help"}, &status);
      ASSERT_EQ(status, 0) << command;
    }

  struct FrontEnd
  {
    const char *what;
    std::function<void(const Setting &, int)> check;
  };
  const FrontEnd front_ends[] = {
      {"GIMP 2.10 arguments",
       [&](const Setting &setting, int k) {
         const GimpParamDef &arg = param_named(sharpen.params, setting.name, 3 + k);
         EXPECT_STREQ(arg.name, setting.name);
         EXPECT_EQ(arg.type, setting.integer ? GIMP_PDB_INT32 : GIMP_PDB_FLOAT);
         EXPECT_STREQ(arg.description, setting.blurb);
       }},
      {"GIMP 2.10 help",
       [&](const Setting &setting, int) {
         const std::string name = std::string(" ") + setting.name + " ";
         EXPECT_NE(sharpen.help.find(
                       name + setting_range_words(setting, "the tile size (128 in GIMP 2.10)")),
                   std::string::npos)
             << sharpen.help;
         EXPECT_NE(sharpen.help.find(name + setting_number_words(setting.dialog_minimum) + " to " +
                                     setting_number_words(setting.dialog_maximum)),
                   std::string::npos)
             << sharpen.help;
       }},
      {"GIMP 2.10 estimate's return values",
       [&](const Setting &setting, int k) {
         const GimpParamDef &value = param_named(estimate.return_vals, setting.name, k);
         EXPECT_STREQ(value.name, setting.name);
         EXPECT_EQ(value.type, setting.integer ? GIMP_PDB_INT32 : GIMP_PDB_FLOAT);
         EXPECT_STREQ(value.description, setting.blurb);
       }},
      {"CLI help",
       [&](const Setting &setting, int) {
         const std::string unit = *setting.unit ? std::string(" ") + setting.unit : "";
         const std::string expected =
             words_of(setting.help) + " Default " + setting_number_words(setting.default_value) +
             unit + "; " + setting_range_words(setting, std::to_string(max_mat_size())) + ".";
         for (const auto &[command, help] : cli_help)
           EXPECT_EQ(
               option_help(help, "  --" + setting_dashed_name(setting) + " " + setting.value_name),
               expected)
               << command;
       }},
      {"CLI options",
       [&](const Setting &setting, int) {
         const double maximum = setting_call_maximum(setting);
         const double beyond = setting.integer ? 1 : 1e-9;
         for (double value : {setting.minimum, maximum})
           {
             if (std::isfinite(value))
               {
                 EXPECT_EQ(cli_refusal(setting, value), "") << value;
               }
           }
         for (double value : {setting.minimum - beyond, maximum + beyond})
           {
             if (std::isfinite(value))
               {
                 EXPECT_NE(cli_refusal(setting, value).find("--" + setting_dashed_name(setting)),
                           std::string::npos)
                     << value;
               }
           }
         EXPECT_EQ(cli_refusal(setting, setting.default_value), "");
       }},
  };
  for (const FrontEnd &front_end : front_ends)
    for (int k = 0; k < setting_count; k++)
      {
        SCOPED_TRACE(std::string(front_end.what) + ", " + setting_table[k].name);
        front_end.check(setting_table[k], k);
      }
}

TEST(SettingsTable, ReadmeHoldsTheTableMadeFromIt)
{
  gchar *text = nullptr;
  ASSERT_TRUE(g_file_get_contents(NITIDOR_SOURCE_DIR "/README.md", &text, nullptr, nullptr));
  const std::string readme = text;
  g_free(text);
  const size_t begin = readme.find(SETTINGS_MARKDOWN_BEGIN);
  const size_t end = readme.find(SETTINGS_MARKDOWN_END);
  ASSERT_NE(begin, std::string::npos);
  ASSERT_NE(end, std::string::npos);
  const size_t first = readme.find('\n', begin) + 1;
  EXPECT_EQ(readme.substr(first, end - first), settings_markdown())
      << "make it anew with: cmake --build build --target readme-settings";
  // One row per setting, each naming it and what calls accept.
  for (const Setting &setting : setting_table)
    EXPECT_NE(readme.find(std::string("| `") + setting.name + "` | "), std::string::npos)
        << setting.name;
}
