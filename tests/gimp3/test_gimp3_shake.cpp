// plug-in-nitidor-motion and plug-in-nitidor-kernel in a real headless GIMP 3
// of the Debian 13 root: every 8-bit layout as nitidor-cli gives it, and the
// kernels refused.
#include <gtest/gtest.h>

#include "support/gimp_batch_shake.h"

namespace
{

class Gimp3Shake : public ShakeBatchTest
{
protected:
  // Hands over script itself, not its text, so the Scheme is built only when run_suite calls it.
  static void SetUpTestSuite() { run_suite(NITIDOR_GIMP3_PLUGIN, script, NITIDOR_GIMP3_ROOT); }

  static std::string script()
  {
    // Settings, length and angle come from the shared SHAKE_ constants; a literal here could part
    // GIMP's run from the nitidor-cli run it must equal.
    const NitidorConfig &c = SHAKE_SETTINGS;
    // The drawables are an array argument, so even the single layer goes in a vector.
    const std::string common = "#:run-mode RUN-NONINTERACTIVE #:image img #:drawables (vector drw)";
    // The motion call comes first, the kernel call second. Both use img and drw, and the second
    // also kdrw, as free names that the Scheme around them must bind. The kernel call passes kdrw
    // where the other gives radius, gauss, length and angle.
    return shake_script(
        {"(plug-in-nitidor-motion " + common + " #:mat-size " + std::to_string(c.mat_size) +
             " #:radius " + number(c.radius) + " #:gauss " + number(c.gauss) + " #:correlation " +
             number(c.correlation) + " #:noise " + number(c.noise) + " #:motion-length " +
             number(SHAKE_LENGTH) + " #:motion-angle " + number(SHAKE_ANGLE) + ")",
         "(plug-in-nitidor-kernel " + common + " #:kernel kdrw #:mat-size " +
             std::to_string(c.mat_size) + " #:correlation " + number(c.correlation) + " #:noise " +
             number(c.noise) + ")"});
  }
};

TEST_F(Gimp3Shake, EveryLayoutEqualsTheCli)
{
  for (const Layout &layout : LAYOUTS)
    expect_shake_runs(layout, NITIDOR_CLI);
}

TEST_F(Gimp3Shake, EmptyAndOversizedKernelsAreRefused) { expect_kernel_refusals(); }

}  // namespace
