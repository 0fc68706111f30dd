// plug_in_nitidor_motion and plug_in_nitidor_kernel in a real headless GIMP
// 2.10: every 8-bit layout as nitidor-cli gives it, and the kernels refused.
#include <gtest/gtest.h>

#include "support/gimp_batch_shake.h"

namespace
{

class GimpShake : public ShakeBatchTest
{
protected:
  static void SetUpTestSuite() { run_suite(NITIDOR_PLUGIN, script); }

  static std::string script()
  {
    const NitidorConfig &c = SHAKE_SETTINGS;
    return shake_script({"(plug-in-nitidor-motion RUN-NONINTERACTIVE img drw " + settings_scm(c) +
                             " " + number(SHAKE_LENGTH) + " " + number(SHAKE_ANGLE) + ")",
                         "(plug-in-nitidor-kernel RUN-NONINTERACTIVE img drw kdrw " +
                             std::to_string(c.mat_size) + " " + number(c.correlation) + " " +
                             number(c.noise) + ")"});
  }
};

TEST_F(GimpShake, EveryLayoutEqualsTheCli)
{
  for (const Layout &layout : LAYOUTS)
    expect_shake_runs(layout, NITIDOR_CLI);
}

TEST_F(GimpShake, EmptyAndOversizedKernelsAreRefused) { expect_kernel_refusals(); }

}  // namespace
