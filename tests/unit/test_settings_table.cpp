// Every front end states the settings as their table has them, each row
// where its carriers say and nowhere else: the GIMP 2.10 procedures'
// arguments and help, the estimate procedure's return values, the CLI's help
// and the values its options accept, and the README's table. (The 2.10
// dialog's controls are judged in gui_test_dialog, GIMP 3's procedures in
// gimp3_test_gimp3_refusals.)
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
std::string cli_refusal(const Setting &setting, const std::string &text)
{
  const std::string option = "--" + setting_dashed_name(setting);
  const char *args[] = {option.c_str(), text.c_str()};
  NitidorConfig config = default_config;
  NitidorPost post = default_post;
  NitidorMotion motion = default_motion;
  std::string error;
  int i = 0;
  if (!setting_option_read(2, (char **)args, &i, setting, {&config, &post, &motion}, &error))
    return error;
  return settings_error(config);
}

std::string cli_refusal(const Setting &setting, double value)
{
  char text[64];
  std::snprintf(text, sizeof text, setting.kind == SETTING_INTEGER ? "%.0f" : "%.17g", value);
  return cli_refusal(setting, text);
}

GimpPDBArgType pdb_type(const Setting &setting)
{
  return setting.kind == SETTING_REAL ? GIMP_PDB_FLOAT : GIMP_PDB_INT32;
}

// The place of the row among a procedure's values named as the rows are:
// -1 when none is.
int index_of(const std::vector<GimpParamDef> &params, const Setting &setting)
{
  for (size_t k = 0; k < params.size(); k++)
    if (std::string(params[k].name) == setting.name)
      return (int)k;
  return -1;
}

// The place the table gives the row among a procedure's arguments: after
// the leading ones, in the table's order of the carrier's rows.
int expected_index(const Setting &setting, unsigned carrier, int leading)
{
  int k = leading;
  for (const Setting &row : settings_in(carrier))
    {
      if (&row == &setting)
        return k;
      k++;
    }
  return -1;
}

const memhost::Registration &registration_of(const char *name)
{
  for (const memhost::Registration &registration : memhost::registrations())
    if (registration.name == name)
      return registration;
  ADD_FAILURE() << "no procedure " << name;
  return memhost::registrations().front();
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
  const memhost::Registration &sharpen = registration_of(PROCEDURE_NAME);
  const memhost::Registration &estimate = registration_of(ESTIMATE_PROCEDURE_NAME);
  ASSERT_EQ(sharpen.params.size(), 3u + setting_count);
  ASSERT_EQ(registration_of(FULL_PROCEDURE_NAME).params.size(), 3u + setting_count + 4);
  ASSERT_EQ(registration_of(MOTION_PROCEDURE_NAME).params.size(), 3u + setting_count + 2);
  ASSERT_EQ(estimate.return_vals.size(), setting_count + 3u);
  EXPECT_STREQ(estimate.return_vals[setting_count].name, "message");
  std::map<std::string, std::string> cli_help;
  for (const char *command : {"filter", "sharpen"})
    {
      int status = 0;
      cli_help[command] = cli_output(NITIDOR_CLI, {command, "--help"}, &status);
      ASSERT_EQ(status, 0) << command;
    }

  // The 2.10 procedures by their carrier, and the arguments before the rows.
  struct Procedure
  {
    unsigned carrier;
    const char *name;
    int leading;
  };
  const Procedure procedures[] = {{IN_NITIDOR, PROCEDURE_NAME, 3},
                                  {IN_FULL, FULL_PROCEDURE_NAME, 3},
                                  {IN_MOTION, MOTION_PROCEDURE_NAME, 3},
                                  {IN_KERNEL, KERNEL_PROCEDURE_NAME, 4}};

  struct FrontEnd
  {
    const char *what;
    std::function<void(const Setting &)> check;
  };
  const FrontEnd front_ends[] = {
      {"GIMP 2.10 arguments",
       [&](const Setting &setting) {
         for (const Procedure &procedure : procedures)
           {
             SCOPED_TRACE(procedure.name);
             const memhost::Registration &registration = registration_of(procedure.name);
             const int k = index_of(registration.params, setting);
             if (!(setting.carriers & procedure.carrier))
               {
                 EXPECT_EQ(k, -1);
                 continue;
               }
             ASSERT_EQ(k, expected_index(setting, procedure.carrier, procedure.leading));
             const GimpParamDef &arg = registration.params[k];
             EXPECT_EQ(arg.type, pdb_type(setting));
             EXPECT_STREQ(arg.description, setting.blurb);
             // The rows beyond plug_in_nitidor's are explained in the help.
             if (!(setting.carriers & IN_NITIDOR))
               {
                 EXPECT_NE(registration.help.find(std::string(" ") + setting.name + " (" +
                                                  setting_range_words(setting, "") +
                                                  "): " + setting.help),
                           std::string::npos)
                     << registration.help;
               }
           }
       }},
      {"GIMP 2.10 help",
       [&](const Setting &setting) {
         const std::string name = std::string(" ") + setting.name + " ";
         const bool accepted =
             sharpen.help.find(name + setting_range_words(
                                          setting, "the tile size (128 in GIMP 2.10)")) !=
             std::string::npos;
         EXPECT_EQ(accepted, (setting.carriers & IN_NITIDOR) != 0) << sharpen.help;
         const bool offered =
             sharpen.help.find(name + setting_number_words(setting.dialog_minimum) + " to " +
                               setting_number_words(setting.dialog_maximum)) != std::string::npos;
         EXPECT_EQ(offered, (setting.carriers & IN_NITIDOR) != 0) << sharpen.help;
       }},
      {"GIMP 2.10 estimate's return values",
       [&](const Setting &setting) {
         const int k = index_of(estimate.return_vals, setting);
         if (!(setting.carriers & IN_ESTIMATE))
           {
             EXPECT_EQ(k, -1);
             return;
           }
         // The motion came later: after the message, where earlier callers
         // do not read.
         const int message = setting.record == RECORD_CONFIG ? 0 : 1;
         EXPECT_EQ(k, expected_index(setting, IN_ESTIMATE, message));
         const GimpParamDef &value = estimate.return_vals.at(k);
         EXPECT_EQ(value.type, pdb_type(setting));
         EXPECT_STREQ(value.description, setting.blurb);
       }},
      {"CLI help",
       [&](const Setting &setting) {
         const std::string unit = *setting.unit ? std::string(" ") + setting.unit : "";
         const std::string range =
             setting.kind == SETTING_BOOLEAN
                 ? std::string(setting.default_value ? "on" : "off")
                 : setting_number_words(setting.default_value) + unit + "; " +
                       setting_range_words(setting, std::to_string(max_mat_size()));
         const std::string expected = words_of(setting.help) + " Default " + range + ".";
         const std::string line = "  --" + setting_dashed_name(setting) + " " + setting.value_name;
         EXPECT_EQ(option_help(cli_help["sharpen"], line), expected);
         if (setting.carriers & IN_FILTER)
           {
             EXPECT_EQ(option_help(cli_help["filter"], line), expected);
           }
         else
           {
             EXPECT_EQ(cli_help["filter"].find(line + "\n"), std::string::npos);
           }
       }},
      {"CLI options",
       [&](const Setting &setting) {
         const std::string option = "--" + setting_dashed_name(setting);
         EXPECT_EQ(setting_option(option.c_str(), ~0u), &setting);
         EXPECT_EQ(setting_option(option.c_str(), IN_FILTER),
                   setting.carriers & IN_FILTER ? &setting : nullptr);
         if (setting.kind == SETTING_BOOLEAN)
           {
             EXPECT_EQ(cli_refusal(setting, "on"), "");
             EXPECT_EQ(cli_refusal(setting, "off"), "");
             EXPECT_NE(cli_refusal(setting, "1").find(option), std::string::npos);
             return;
           }
         const double maximum = setting_call_maximum(setting);
         const double beyond = setting.kind == SETTING_INTEGER ? 1 : 1e-9;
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
                 EXPECT_NE(cli_refusal(setting, value).find(option), std::string::npos) << value;
               }
           }
         EXPECT_EQ(cli_refusal(setting, setting.default_value), "");
       }},
  };
  for (const FrontEnd &front_end : front_ends)
    for (const Setting &setting : all_settings())
      {
        SCOPED_TRACE(std::string(front_end.what) + ", " + setting.name);
        front_end.check(setting);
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
  for (const Setting &setting : all_settings())
    EXPECT_NE(readme.find(std::string("| `") + setting.name + "` | "), std::string::npos)
        << setting.name;
}
