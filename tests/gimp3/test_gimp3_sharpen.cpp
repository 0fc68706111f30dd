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

class Gimp3Sharpen : public GimpBatchTest
{
protected:
  static void SetUpTestSuite() { run_suite(NITIDOR_GIMP3_PLUGIN, script, NITIDOR_GIMP3_ROOT); }

  static std::string script()
  {
    const std::string nitidor = nitidor_call(SETTINGS);
    return script_prelude() + layout_runs_scm(nitidor, WIDTH, HEIGHT, SELECTION, 300) +
           offset_run_scm(nitidor, 304);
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

}  // namespace
