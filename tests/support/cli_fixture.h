// A private folder for each test of nitidor-cli, removed after it, and the
// sharpen command called in-process.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

class CliFolderTest : public ::testing::Test
{
protected:
  void SetUp() override;
  void TearDown() override;

  std::string path(const std::string &name) const { return dir_ + "/" + name; }
  // The names in the folder, sorted.
  std::vector<std::string> entries() const;
  // nitidor-cli sharpen ARGS...; returns its exit status.
  static int sharpen(std::vector<std::string> args);

  std::string dir_;
};
