// plug_in_nitidor_estimate in a real headless GIMP 2.10: its settings are
// those nitidor-cli estimate prints for the same file, chaining them into
// plug_in_nitidor gives the pixels of nitidor-cli sharpen --auto (and of the
// reference run), and it refuses what plug_in_nitidor refuses; the motion it
// returns after the message is the CLI's and chains into the motion's procedure.
#include <gtest/gtest.h>

#include "support/gimp_batch_estimate.h"

namespace
{

class GimpEstimate : public GimpEstimateTest
{
protected:
  static void SetUpTestSuite() { run_estimate_suite(NITIDOR_PLUGIN); }
};

TEST_F(GimpEstimate, SettingsAreThoseOfTheCliAndChainIntoTheSharpening)
{
  expect_chained_as_cli(NITIDOR_CLI);
}

TEST_F(GimpEstimate, RefusesAsTheSharpeningDoes) { expect_refusals(); }

TEST_F(GimpEstimate, ReturnsTheMotionAfterTheMessage) { expect_motion_as_cli(NITIDOR_CLI); }

}  // namespace
