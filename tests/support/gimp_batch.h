// A test suite judged by one headless GIMP batch run: the session is made
// once, the suite's script run once, and every test reads its reports and
// the files it wrote.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "cli/imageio.h"
#include "plugin/config.h"
#include "support/gimp_session.h"

// A number as Script-Fu or the command line reads it back exactly.
std::string number(double value);

// The five settings as the plug-in's Script-Fu arguments.
std::string settings_scm(const NitidorConfig &c);

class GimpBatchTest : public ::testing::Test
{
protected:
  // Makes the suite's session; false when GIMP is missing or the profile
  // could not be made, which SetUp then reports for every test.
  static bool open_session(const std::string &plugin_path);
  // Makes the session and runs in it the script that script() writes (once
  // the session exists), keeping its log and reports.
  static void run_suite(const std::string &plugin_path, std::string (*script)());
  static void TearDownTestSuite();
  void SetUp() override;

  // The reports' definitions and the loading and saving every script uses.
  static std::string script_prelude();

  static std::string path(const std::string &name) { return session_->work_path(name); }
  static std::string file(const std::string &name) { return scheme_string(path(name)); }

  // What the script reported under name, or "(not reported)".
  static std::string result(const std::string &name);
  // A file the script wrote into the work folder.
  static Image output(const std::string &name);

  static GimpSession *session_;
  static std::string log_;
  static std::map<std::string, std::string> results_;
};
