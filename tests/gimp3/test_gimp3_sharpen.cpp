// The GIMP 3 plug-in in a real headless GIMP 3 of the Debian 13 root: every
// 8-bit layout, whole and through a selection, on a layer with offsets, judged
// by the reference and by nitidor-cli on the same files. One GIMP session
// serves all of them.
#include <gtest/gtest.h>

#include <glib.h>

#include <string>
#include <vector>

#include "cli/imageio.h"
#include "plugin/config.h"
#include "support/gimp_batch.h"
#include "support/reference.h"
#include "support/run_reference.h"

namespace
{

const NitidorConfig SETTINGS = {4, 1.5, 0.3, 0.7, 0.02};

// Taller than the float path's bands and up to the right edge.
const int WIDTH = 150, HEIGHT = 110;
const reference::Rect SELECTION = {100, 20, 50, 70};

// The offset layer: 120 x 90 at (50, 40) in a 200 x 150 image; the
// selection (0, 0) 100 x 80 in image coordinates is (0, 0) 50 x 40 on it.
const reference::Rect OFFSET_BOX = {0, 0, 50, 40};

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

std::string select_scm(const reference::Rect &r)
{
  return "(gimp-image-select-rectangle img CHANNEL-OP-REPLACE " + std::to_string(r.x) + " " +
         std::to_string(r.y) + " " + std::to_string(r.width) + " " + std::to_string(r.height) + ")";
}

class Gimp3Sharpen : public GimpBatchTest
{
protected:
  static void SetUpTestSuite()
  {
    if (!open_session(NITIDOR_GIMP3_PLUGIN, NITIDOR_GIMP3_ROOT))
      return;
    log_ = session_->run_batch(script());
    results_ = session_->results();
  }

  static void input_write(const std::string &name, const Image &image)
  {
    std::string error;
    if (!image_save(path(name), image, &error))
      ADD_FAILURE() << error;
  }

  static std::string script()
  {
    std::string s = script_prelude();
    const std::string nitidor = nitidor_call(SETTINGS);
    unsigned seed = 300;
    for (const Layout &layout : LAYOUTS)
      {
        const std::string name = layout.name;
        const std::string in = "in-" + name + ".png";
        input_write(in, image_random(WIDTH, HEIGHT, layout.type, seed++));
        s += "(try \"full-" + name + "\" (lambda () (let* ((img (load-image " + file(in) +
             ")) (drw (active img)))\n  (gimp-image-clean-all img)\n  " + nitidor +
             "\n  (report \"dirty-" + name +
             "\" (number->string (car (gimp-image-is-dirty img))))"
             "\n  (save img drw " +
             file("full-" + name + ".png") + "))))\n";
        s += "(try \"selection-" + name + "\" (lambda () (let* ((img (load-image " + file(in) +
             ")) (drw (active img)))\n  " + select_scm(SELECTION) + "\n  " + nitidor +
             "\n  (save img drw " + file("selection-" + name + ".png") + "))))\n";
      }

    // The whole image is exported, so the layer fills the canvas once the
    // run is over.
    input_write("in-offset.png", image_random(120, 90, GIMP_RGB_IMAGE, seed++));
    s += "(try \"offset\" (lambda () (let* ((img (car (gimp-image-new 200 150 RGB)))\n"
         "  (drw (car (gimp-file-load-layer RUN-NONINTERACTIVE img " +
         file("in-offset.png") +
         "))))\n"
         "  (gimp-image-insert-layer img drw 0 0)\n"
         "  (gimp-layer-set-offsets drw 50 40)\n  " +
         select_scm({0, 0, 100, 80}) + "\n  " + nitidor +
         "\n  (gimp-image-resize-to-layers img)\n  (save img drw " + file("offset.png") + "))))\n";
    return s;
  }
};

TEST_F(Gimp3Sharpen, EveryLayoutWholeAndSelectedEqualsTheCliAndTheReference)
{
  for (const Layout &layout : LAYOUTS)
    expect_layout_runs(layout, SETTINGS, SELECTION, TILE, NITIDOR_CLI);
}

TEST_F(Gimp3Sharpen, LayerWithOffsetsFiltersTheSelectionInLayerCoordinates)
{
  ASSERT_EQ(result("offset"), "ok") << log_;
  EXPECT_EQ(output("offset.png").pixels,
            expected_run(as_reference(output("in-offset.png")), SETTINGS, OFFSET_BOX, TILE));
}

// An image marked clean becomes dirty only through a step pushed on its
// undo stack.
TEST_F(Gimp3Sharpen, RunPushesAnUndoStepOntoACleanImage)
{
  for (const Layout &layout : LAYOUTS)
    EXPECT_EQ(result(std::string("dirty-") + layout.name), "1") << layout.name;
}

}  // namespace
