// A private folder for each test of nitidor-cli, removed after it, and the
// sharpen command called in-process.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

// A command's exit status and what it printed.
struct CliOutput
{
  int status;
  std::string out;
  std::string err;
};

// Calls the command in-process with args (args[0] is its name), capturing
// its standard output and error.
CliOutput cli_call(int (*command)(int, char **), std::vector<std::string> args);

// The text's lines, without their ends.
std::vector<std::string> lines_of(const std::string &text);

// The bytes of a file; empty when it cannot be read.
std::string file_bytes(const std::string &path);

class CliFolderTest : public ::testing::Test
{
protected:
  void SetUp() override;
  void TearDown() override;

  std::string path(const std::string &name) const { return dir_ + "/" + name; }
  // The names in the folder, sorted.
  std::vector<std::string> entries() const;
  // nitidor-cli sharpen --overwrite ARGS...; returns its exit status.
  static int sharpen(std::vector<std::string> args);

  std::string dir_;
};
