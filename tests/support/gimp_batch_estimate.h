// The batch suite of the estimate procedure, the same in both GIMPs: its
// settings are those nitidor-cli estimate prints for the same file, chaining
// them into the sharpening gives the pixels of nitidor-cli sharpen --auto and
// of the reference run, and it refuses what the sharpening refuses.
#pragma once

#include <string>

#include "support/gimp_batch.h"

class GimpEstimateTest : public GimpBatchTest
{
protected:
  // Writes the inputs and runs the suite's script in a session of the
  // plug-in (on the GIMP 3 of the root when one is given).
  static void run_estimate_suite(const std::string &plugin_path,
                                 const std::string &gimp3_root = std::string());

  // The tests' judgement, with nitidor-cli the program at cli.
  static void expect_chained_as_cli(const std::string &cli);
  static void expect_refusals();
  // The motion each estimate returns after the message is nitidor-cli
  // estimate's, the shaken input's close to its true motion, and chaining it
  // into the motion's procedure gives the pixels of nitidor-cli sharpen --auto.
  static void expect_motion_as_cli(const std::string &cli);
};
