/*
 * Gives each test a fresh temporary folder and calls commands inside the test process, with their
 * arguments laid out as main would get them. A command's printed output can be captured along with
 * its status, and small readers turn files and text into values to compare.
 */
#include "support/cli_fixture.h"

#include <glib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "cli/commands.h"

void CliFolderTest::SetUp()
{
  gchar *dir = g_dir_make_tmp("nitidor-cli-XXXXXX", nullptr);
  ASSERT_NE(dir, nullptr);
  dir_ = dir;
  g_free(dir);
}

void CliFolderTest::TearDown() { std::filesystem::remove_all(dir_); }

std::vector<std::string> CliFolderTest::entries() const
{
  std::vector<std::string> names;
  for (const auto &entry : std::filesystem::directory_iterator(dir_))
    names.push_back(entry.path().filename());
  // A directory iterator promises no order, so sorting makes the result comparable.
  std::sort(names.begin(), names.end());
  return names;
}

int CliFolderTest::sharpen(std::vector<std::string> args)
{
  // The tables write one output again and again.
  args.insert(args.begin(), {"sharpen", "--overwrite"});
  // The pointers lead into the strings of args, so args must stay unchanged until the command
  // returns.
  std::vector<char *> argv;
  for (std::string &arg : args)
    argv.push_back(arg.data());
  argv.push_back(nullptr);
  return cmd_sharpen((int)args.size(), argv.data());
}

CliOutput cli_call(int (*command)(int, char **), std::vector<std::string> args)
{
  std::vector<char *> argv;
  for (std::string &arg : args)
    argv.push_back(arg.data());
  argv.push_back(nullptr);
  testing::internal::CaptureStdout();
  // GoogleTest allows one capture per stream at a time, so both must be fetched before another
  // call.
  testing::internal::CaptureStderr();
  const int status = command((int)args.size(), argv.data());
  std::string out = testing::internal::GetCapturedStdout();
  return {status, out, testing::internal::GetCapturedStderr()};
}

std::string file_bytes(const std::string &path)
{
  std::ifstream file(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << file.rdbuf();
  return bytes.str();
}

std::vector<std::string> lines_of(const std::string &text)
{
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    lines.push_back(line);
  return lines;
}
