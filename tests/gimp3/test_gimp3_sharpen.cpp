// The GIMP 3 plug-in in a real headless GIMP 3 of the Debian 13 root: every
// 8-bit layout, whole and through a selection, on a layer with offsets, judged
// by the reference and by nitidor-cli on the same files. One GIMP session
// serves all of them.
#include <gtest/gtest.h>

#include <glib.h>

#include <string>
#include <vector>

#include "cli/imageio.h"
#include "settings/config.h"
#include "support/gimp_batch.h"
#include "support/reference.h"
#include "support/run_reference.h"

namespace
{

const NitidorConfig SETTINGS = {4, 1.5, 0.3, 0.7, 0.02};

// Taller than the float path's bands and up to the right edge.
const int WIDTH = 150, HEIGHT = 110;
const reference::Rect SELECTION = {100, 20, 50, 70};

// The tile size only names the run's tiles to the reference; its result does
// not depend on it.
const int TILE = 64;

std::string nitidor_call(const NitidorConfig &c)
{
  return "(plug-in-nitidor #:run-mode RUN-NONINTERACTIVE #:image img #:drawables (vector drw)"
         " #:mat-size " +
         std::to_string(c.mat_size) + " #:radius " + number(c.radius) + " #:gauss " +
         number(c.gauss) + " #:correlation " + number(c.correlation) + " #:noise " +
         number(c.noise) + ")";
}

// plug-in-nitidor-full with the stages after the filter, and the same as
// nitidor-cli's options.
std::string full_call(const NitidorConfig &c)
{
  std::string call = nitidor_call(c);
  call.replace(call.find("plug-in-nitidor "), 16, "plug-in-nitidor-full ");
  call.pop_back();
  return call + " #:halo-limit 60 #:halo-margin 1.5 #:strength 70 #:linear-light TRUE)";
}
const std::vector<std::string> FULL_OPTIONS = {"--halo-limit", "60", "--halo-margin", "1.5",
                                               "--strength",   "70", "--linear-light", "on"};

class Gimp3Sharpen : public GimpBatchTest
{
protected:
  static void SetUpTestSuite() { run_suite(NITIDOR_GIMP3_PLUGIN, script, NITIDOR_GIMP3_ROOT); }

  static std::string script()
  {
    const std::string nitidor = nitidor_call(SETTINGS);
    return script_prelude() + layout_runs_scm(nitidor, WIDTH, HEIGHT, SELECTION, 300) +
           offset_run_scm(nitidor, 304) + "(try \"full\" (lambda () (let* ((img (load-image " +
           file("in-rgb.png") + ")) (drw (active img)))\n  " + full_call(SETTINGS) +
           "\n  (save img drw " + file("full.png") + "))))\n";
  }
};

TEST_F(Gimp3Sharpen, EveryLayoutWholeAndSelectedEqualsTheCliAndTheReference)
{
  for (const Layout &layout : LAYOUTS)
    expect_layout_runs(layout, SETTINGS, SELECTION, TILE, NITIDOR_CLI);
}

TEST_F(Gimp3Sharpen, LayerWithOffsetsFiltersTheSelectionInLayerCoordinates)
{
  expect_offset_run(SETTINGS, TILE);
}

TEST_F(Gimp3Sharpen, RunPushesAnUndoStepOntoACleanImage) { expect_undo_steps(); }

// The stages in GIMP 3 give the CLI's bytes with the same settings.
TEST_F(Gimp3Sharpen, FullProcedureEqualsTheCliWithTheSameStages)
{
  ASSERT_EQ(result("full"), "ok") << log_;
  const Image cli = cli_sharpened(NITIDOR_CLI, path("in-rgb.png"), path("full-cli.png"), SETTINGS,
                                  FULL_OPTIONS);
  EXPECT_EQ(output("full.png").pixels, cli.pixels);
  EXPECT_NE(output("full.png").pixels, output("in-rgb.png").pixels);
}

}  // namespace
