// nitidor-cli filter, run as a separate process, and the settings options it
// shares with the other commands.
#include <gtest/gtest.h>

#include <glib.h>
#include <sys/wait.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "cli/options.h"
#include "host/memhost.h"
#include "settings/config.h"
#include "settings/table.h"

namespace
{

// What one finished run of the command left behind: its exit code and both output streams in full.
struct Outcome
{
  // The exit code, or -1 if the process could not be started or did not exit normally, a value
  // that no test expects.
  int status;
  std::string out, err;
};

// Each element of args becomes one argv entry with no shell in between, so spaces and signs arrive
// unchanged. The call blocks until the process has ended.
Outcome run_filter(const std::vector<std::string> &args)
{
  // The entries point into the caller's strings without copying them, so args must stay alive and
  // unchanged until the spawn returns.
  std::vector<char *> argv = {(char *)NITIDOR_CLI, (char *)"filter"};
  for (const std::string &arg : args)
    argv.push_back((char *)arg.c_str());
  // The spawn call takes no count; the null entry marks the end of the arguments.
  argv.push_back(nullptr);

  gchar *out = nullptr, *err = nullptr;
  gint wait_status = 0;
  GError *error = nullptr;
  Outcome run{-1, "", ""};
  if (!g_spawn_sync(nullptr, argv.data(), nullptr, G_SPAWN_DEFAULT, nullptr, nullptr, &out, &err,
                    &wait_status, &error))
    {
      ADD_FAILURE() << error->message;
      g_error_free(error);
      return run;
    }
  // The wait status packs the exit code together with how the process ended, so it cannot be
  // compared with 0, 1 or 2 directly.
  run.status = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : -1;
  run.out = out;
  run.err = err;
  g_free(out);
  g_free(err);
  return run;
}

// The printed filter, row by row; empty when a line is malformed.
std::vector<std::vector<double>> parse_rows(const std::string &text)
{
  std::vector<std::vector<double>> rows;
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line))
    {
      std::vector<double> row;
      const char *p = line.c_str();
      // An empty line skips this loop and yields an empty row, which the callers' column count
      // then rejects.
      while (*p)
        {
          char *end = nullptr;
          row.push_back(std::strtod(p, &end));
          // Malformed means no number here, a number followed by something other than a space, or
          // a space that ends the line: "1,2" and "1 " both discard the whole result.
          if (end == p || (*end && *end != ' ') || (*end == ' ' && !end[1]))
            return {};
          // Steps over the separating space, or stays on the terminator, which ends the loop.
          p = *end ? end + 1 : end;
        }
      rows.push_back(row);
    }
  return rows;
}

// Designs the same filter in this process and compares it with the printed one value by value. A
// failed ASSERT leaves only this helper; the calling test goes on.
void expect_prints_design(const std::vector<std::string> &args, const NitidorConfig &config,
                          int symmetric)
{
  const Outcome run = run_filter(args);
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, "");
  ASSERT_EQ(run.out.back(), '\n');

  CMat *want = design_filter(config, symmetric);
  ASSERT_NE(want, nullptr);
  const int side = want->row_stride;
  const std::vector<std::vector<double>> rows = parse_rows(run.out);
  // Malformed output parses to no rows and stops here, before any row is indexed.
  ASSERT_EQ((int)rows.size(), side) << run.out;
  double sum = 0;
  for (int y = 0; y < side; y++)
    {
      ASSERT_EQ((int)rows[y].size(), side) << "row " << y;
      for (int x = 0; x < side; x++)
        {
          // Exact equality on purpose: the command must print enough digits for strtod to give
          // back the identical double.
          EXPECT_EQ(rows[y][x], want->data[y * side + x]) << "row " << y << " column " << x;
          sum += rows[y][x];
        }
    }
  // The weights add up to 1, so flat areas keep their brightness; the tolerance covers the
  // rounding of the additions.
  EXPECT_NEAR(sum, 1.0, 1e-12);
  finish_c_mat(want);
  g_free(want);
}

}  // namespace

TEST(FilterCommand, PrintsTheDesignedFilter)
{
  expect_prints_design({}, default_config, 1);
  expect_prints_design({"--full"}, default_config, 0);

  // In order: mat_size, radius, gauss, correlation, noise. The options below come in another
  // order, which must not matter.
  NitidorConfig custom = {3, 2.0, 0.5, 0.8, 0.02};
  expect_prints_design({"--noise", "0.02", "--mat-size", "3", "--radius", "2", "--gauss", "0.5",
                        "--correlation", "0.8"},
                       custom, 1);

  // Size 0 is the lower limit, not an error: the filter is a single weight, which normalised is 1.
  const Outcome single = run_filter({"--mat-size", "0"});
  EXPECT_EQ(single.status, 0);
  EXPECT_EQ(single.out, "1\n");
}

TEST(FilterCommand, RefusesBadArgumentsInOneLine)
{
  struct Case
  {
    std::vector<std::string> args;
    const char *names;  // the option, or the unknown argument
    const char *range;  // part of the accepted range's wording, if any
  } cases[] = {
      {{"--mat-size", "-1"}, "--mat-size", "from 0 to 128"},
      {{"--mat-size", "129"}, "--mat-size", "from 0 to 128"},
      {{"--mat-size", "2.5"}, "--mat-size", "from 0 to 128"},
      {{"--mat-size", "99999999999"}, "--mat-size", "from 0 to 128"},
      {{"--radius", "abc"}, "--radius", "at least 0"},
      {{"--radius", "-0.5"}, "--radius", "at least 0"},
      {{"--radius", "nan"}, "--radius", "at least 0"},
      {{"--gauss", "inf"}, "--gauss", "finite"},
      {{"--gauss", "1e999"}, "--gauss", "finite"},
      {{"--correlation", "1.01"}, "--correlation", "from 0 to 1"},
      {{"--correlation", "-0.1"}, "--correlation", "from 0 to 1"},
      {{"--noise", "-1e-9"}, "--noise", "at least 0"},
      {{"--noise", "0.1x"}, "--noise", "at least 0"},
      {{"--radius", "2", "--noise"}, "--noise", "at least 0"},
      {{"--bogus"}, "--bogus", ""},
      {{"stray"}, "stray", ""},
  };
  for (const Case &c : cases)
    {
      const Outcome run = run_filter(c.args);
      // The label shows at most two arguments, enough to tell the cases apart.
      const std::string what = c.args[0] + (c.args.size() > 1 ? " " + c.args[1] : "");
      EXPECT_EQ(run.status, 2) << what;
      EXPECT_EQ(run.out, "") << what;
      EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << what << ": " << run.err;
      EXPECT_EQ(run.err.back(), '\n') << what;
      EXPECT_NE(run.err.find(c.names), std::string::npos) << what << ": " << run.err;
      // An empty range is found at position 0, so this check passes by itself for unknown
      // arguments.
      EXPECT_NE(run.err.find(c.range), std::string::npos) << what << ": " << run.err;
    }
}

TEST(FilterCommand, NoUsableFilterIsAFailure)
{
  // A disc so wide its area overflows: the kernel, and so the filter, is void.
  const Outcome run = run_filter({"--radius", "1e154"});
  // 1e154 is a valid radius, hence status 1 and not the 2 of a bad argument. Its square, 1e308,
  // still fits a double, but pi times that exceeds the maximum of about 1.8e308.
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
}

TEST(FilterCommand, HelpExplainsEverySetting)
{
  const Outcome run = run_filter({"--help"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, "");
  for (const char *option :
       {"--mat-size", "--radius", "--gauss", "--correlation", "--noise", "--full"})
    EXPECT_NE(run.out.find(option), std::string::npos) << option;
  EXPECT_NE(run.out.find("Default 0.01"), std::string::npos);
  EXPECT_NE(run.out.find("from 0 to 128"), std::string::npos);
}

TEST(SettingOptions, ParseEachSettingAndLeaveOthers)
{
  // The host's tile size is shared state that settings_error depends on, so the test starts from
  // the default and restores it at the end.
  memhost::reset();
  const char *args[] = {"--radius", "2.5",           "--full", "--mat-size", "7",    "--gauss",
                        "-1.5",     "--correlation", "0.25",   "--noise",    "1e-3", "--radius"};
  char **argv = (char **)args;
  const int argc = G_N_ELEMENTS(args);
  NitidorConfig config = default_config;
  std::string error;
  auto is_setting_option = [](const char *arg) { return setting_option(arg, IN_FILTER) != nullptr; };
  // Only valid when argv[*at] is a setting option, as the lookup result is dereferenced unchecked.
  // On success *at moves from the option to its value.
  auto read = [&](int *at) {
    return setting_option_read(argc, argv, at, *setting_option(argv[*at], IN_FILTER),
                               {&config, nullptr, nullptr}, &error);
  };

  int i = 0;
  EXPECT_TRUE(is_setting_option(argv[i]));
  EXPECT_TRUE(read(&i));
  EXPECT_EQ(i, 1);
  EXPECT_FALSE(is_setting_option(argv[2]));
  // Each read advances i to the value and i++ to the next option: 3, 5, 7, 9. The loop stops at
  // 11, the last --radius, which has no value.
  for (i = 3; i < argc - 1; i++)
    {
      ASSERT_TRUE(is_setting_option(argv[i])) << args[i];
      EXPECT_TRUE(read(&i)) << args[i];
    }
  EXPECT_EQ(error, "");
  EXPECT_EQ(config.mat_size, 7);
  EXPECT_EQ(config.radius, 2.5);
  // A value may begin with a minus sign without being mistaken for an option.
  EXPECT_EQ(config.gauss, -1.5);
  EXPECT_EQ(config.correlation, 0.25);
  EXPECT_EQ(config.noise, 1e-3);
  EXPECT_EQ(settings_error(config), "");

  // A trailing option without its value changes nothing.
  const NitidorConfig before = config;
  i = argc - 1;
  EXPECT_FALSE(read(&i));
  EXPECT_NE(error.find("--radius"), std::string::npos) << error;
  EXPECT_EQ(config.radius, before.radius);

  // The mat_size limit is the host's tile size.
  config.mat_size = 65;
  // 65 fits the default tile size but not the 64 set next.
  EXPECT_EQ(settings_error(config), "");
  memhost::set_tile_size(64);
  EXPECT_NE(settings_error(config).find("--mat-size"), std::string::npos);
  memhost::reset();
}

// sharpen and dialog share this reader, so both take the same spellings.
TEST(SettingOptions, TileSizeIsSixtyFourOrOneTwentyEight)
{
  struct Case
  {
    std::vector<const char *> args;
    int tile_size;  // 0: refused
  };
  const Case cases[] = {
      {{"--tile-size", "64"}, 64}, {{"--tile-size", "128"}, 128}, {{"--tile-size", "064"}, 64},
      {{"--tile-size", "32"}, 0},  {{"--tile-size", "64x"}, 0},   {{"--tile-size", ""}, 0},
      {{"--tile-size"}, 0},
  };
  for (const Case &c : cases)
    {
      SCOPED_TRACE(c.args.size() > 1 ? c.args[1] : "no value");
      // 7 is not an accepted size, so a refused read that still wrote to tile_size would show.
      int i = 0, tile_size = 7;
      std::string error;
      const bool read =
          tile_size_option_read((int)c.args.size(), (char **)c.args.data(), &i, &tile_size, &error);
      EXPECT_EQ(read, c.tile_size != 0);
      EXPECT_EQ(tile_size, read ? c.tile_size : 7);
      // A refusal leaves the index on the option; success moves it to the value.
      EXPECT_EQ(i, read ? 1 : 0);
      EXPECT_EQ(error.empty(), read) << error;
    }
}
