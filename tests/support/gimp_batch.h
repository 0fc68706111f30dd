// A test suite judged by one headless GIMP batch run: the session is made
// once, the suite's script run once, and every test reads its reports and
// the files it wrote.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "cli/imageio.h"
#include "settings/config.h"
#include "support/gimp_session.h"
#include "support/reference.h"

// The four 8-bit layouts a run is tried on, named for the files.
struct Layout
{
  const char *name;
  GimpImageType type;
};
extern const Layout LAYOUTS[4];

// A number as Script-Fu or the command line reads it back exactly.
std::string number(double value);

// The five settings as the plug-in's Script-Fu arguments.
std::string settings_scm(const NitidorConfig &c);

// nitidor-cli (the program at cli) sharpening the file in into out with the
// settings and the extra arguments. Fails the current test when the command
// fails.
void cli_sharpen(const std::string &cli, const std::string &in, const std::string &out,
                 const NitidorConfig &c, const std::vector<std::string> &extra = {});
// The command (program and arguments); fails the current test when it fails.
void cli_command(std::vector<std::string> args);
// The same; the 8-bit image it wrote.
Image cli_sharpened(const std::string &cli, const std::string &in, const std::string &out,
                    const NitidorConfig &c, const std::vector<std::string> &extra = {});

class GimpBatchTest : public ::testing::Test
{
protected:
  // Makes the suite's session (on the GIMP 3 of the root when one is given);
  // false when GIMP is missing or the profile could not be made, which SetUp
  // then reports for every test.
  static bool open_session(const std::string &plugin_path,
                           const std::string &gimp3_root = std::string());
  // Makes the session and runs in it the script that script() writes (once
  // the session exists), keeping its log and reports.
  static void run_suite(const std::string &plugin_path, std::string (*script)(),
                        const std::string &gimp3_root = std::string());
  static void TearDownTestSuite();
  void SetUp() override;

  // The reports' definitions and the loading and saving every script uses:
  // (load-image NAME), (active IMG) and (save IMG DRW NAME); GIMP 3's save
  // exports the whole image, transparent pixels' colours kept.
  static std::string script_prelude();

  static std::string path(const std::string &name) { return session_->work_path(name); }
  // The file's name as a Script-Fu string, as GIMP sees it.
  static std::string file(const std::string &name)
  {
    return scheme_string(session_->script_path(name));
  }

  // What the script reported under name, or "(not reported)".
  static std::string result(const std::string &name);
  // Runs Python code in the session's GIMP 3 through Python-Fu, with WORK
  // set to the work folder as GIMP sees it; what GIMP printed.
  static std::string run_python(const std::string &code);

  // A file the script wrote into the work folder.
  static Image output(const std::string &name);

  // Writes an input file into the work folder; a failure fails the test.
  static void input_write(const std::string &name, const Image &image);

  // Script-Fu that selects the rectangle of img.
  static std::string select_scm(const reference::Rect &r);

  // The script of the runs expect_layout_runs and expect_undo_steps judge:
  // for each layout a random width x height image in-NAME.png (seeds from
  // seed on), marked clean and filtered whole by call (on img and drw) into
  // full-NAME.png, reporting dirty-NAME, and filtered through the selection
  // into selection-NAME.png.
  static std::string layout_runs_scm(const std::string &call, int width, int height,
                                     const reference::Rect &selection, unsigned seed);

  // The script of the run expect_offset_run judges: a random 120 x 90 layer
  // in-offset.png at (50, 40) of a 200 x 150 image, filtered by call through
  // the selection (0, 0) 100 x 80 into offset.png.
  static std::string offset_run_scm(const std::string &call, unsigned seed);

  // Judges what the script made of in-NAME.png for the layout: full-NAME.png
  // filtered whole and selection-NAME.png through the selection, each as the
  // reference and nitidor-cli (the program at cli) make them with the
  // settings; tile is the run's tile size.
  static void expect_layout_runs(const Layout &layout, const NitidorConfig &settings,
                                 const reference::Rect &selection, int tile,
                                 const std::string &cli);

  // The image became dirty through the run of every layout, which only a
  // step pushed on its undo stack does to an image marked clean.
  static void expect_undo_steps();

  // offset.png filtered in layer coordinates: the selection is (0, 0)
  // 50 x 40 on the layer.
  static void expect_offset_run(const NitidorConfig &settings, int tile);

  static GimpSession *session_;
  static std::string gimp3_root_;
  static std::string log_;
  static std::map<std::string, std::string> results_;
};
