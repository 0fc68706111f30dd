// The camera-shake and user-kernel procedures in a real GIMP batch, on both
// GIMPs: every 8-bit layout filtered by plug-in-nitidor-motion and by
// plug-in-nitidor-kernel (with a grey kernel image loaded beside it), and the
// kernels the latter refuses.
#pragma once

#include <string>

#include "settings/config.h"
#include "support/gimp_batch.h"

struct ShakeCalls
{
  // Script-Fu calls on img and drw with the settings below; the kernel's on
  // kdrw, the kernel image's layer.
  std::string motion;
  std::string kernel;
};

// mat_size, radius, gauss, correlation and noise of the runs, and the motion.
extern const NitidorConfig SHAKE_SETTINGS;
extern const double SHAKE_LENGTH, SHAKE_ANGLE;

class ShakeBatchTest : public GimpBatchTest
{
protected:
  // The script: in-NAME.png for each layout into motion-NAME.png and
  // kernel-NAME.png, and the kernel call on empty.png and wide.png reported
  // as refused-empty and refused-wide.
  static std::string shake_script(const ShakeCalls &calls);

  // Judges the layout's two results against nitidor-cli (the program at
  // cli) on the same files and settings.
  static void expect_shake_runs(const Layout &layout, const std::string &cli);
  // Both refusals reached Script-Fu with their one-line message.
  static void expect_kernel_refusals();
};
