// plug-in-nitidor-estimate in a real headless GIMP 3 of the Debian 13 root:
// its settings are those nitidor-cli estimate prints for the same file,
// chaining them into plug-in-nitidor gives the pixels of nitidor-cli sharpen
// --auto (and of the reference run), and it refuses what the GIMP 2.10
// procedure refuses; the motion it returns after the message is the CLI's
// and chains into plug-in-nitidor-motion.
#include <gtest/gtest.h>

#include "support/gimp_batch_estimate.h"

namespace
{

class Gimp3Estimate : public GimpEstimateTest
{
protected:
  static void SetUpTestSuite() { run_estimate_suite(NITIDOR_GIMP3_PLUGIN, NITIDOR_GIMP3_ROOT); }
};

TEST_F(Gimp3Estimate, SettingsAreThoseOfTheCliAndChainIntoTheSharpening)
{
  expect_chained_as_cli(NITIDOR_CLI);
}

TEST_F(Gimp3Estimate, RefusesAsTheSharpeningDoes) { expect_refusals(); }

TEST_F(Gimp3Estimate, ReturnsTheMotionAfterTheMessage) { expect_motion_as_cli(NITIDOR_CLI); }

}  // namespace
