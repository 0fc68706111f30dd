// The built plug-in in a real headless GIMP 2.10: non-interactive and
// last-values runs on every layout, with and without a selection, on a layer
// with offsets and on a layer mask, judged by the reference and by
// nitidor-cli on the same files. One GIMP session serves all of them.
#include <gtest/gtest.h>

#include <glib.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "cli/imageio.h"
#include "settings/config.h"
#include "settings/table.h"
#include "support/gimp_batch.h"
#include "support/gimp_session.h"
#include "support/reference.h"
#include "support/run_reference.h"

namespace
{

// GIMP 2.10's tiles.
const int TILE = 128;
const NitidorConfig SETTINGS = {4, 1.5, 0.3, 0.7, 0.02};
const NitidorConfig STORED = {3, 2.0, 0.5, 0.8, 0.05};

const int WIDTH = 150, HEIGHT = 110;

// The stages after the filter for plug-in-nitidor-full, and the same as
// nitidor-cli's options.
const char FULL_STAGES[] = "60 1.5 70 TRUE";
const std::vector<std::string> FULL_OPTIONS = {"--halo-limit", "60", "--halo-margin", "1.5",
                                               "--strength",   "70", "--linear-light", "on"};
// Across the tile border at x = 128 and up to the right edge.
const reference::Rect SELECTION = {100, 20, 50, 60};

std::string settings_bytes_scm(const NitidorConfig &config, size_t size)
{
  guchar bytes[sizeof config] = {};
  std::memcpy(bytes, &config, sizeof config);
  std::string vector = "#(";
  for (size_t i = 0; i < size; ++i)
    vector += std::to_string(i < sizeof bytes ? bytes[i] : 0) + " ";
  return std::to_string(size) + " " + vector + ")";
}

class GimpSharpen : public GimpBatchTest
{
protected:
  static void SetUpTestSuite() { run_suite(NITIDOR_PLUGIN, script); }

  static std::string script()
  {
    std::string s = script_prelude();
    s += R"scm((define (bytes-text v)
  (apply string-append (map (lambda (b) (string-append (number->string b) " ")) (vector->list v))))
)scm";
    const std::string nitidor =
        "(plug-in-nitidor RUN-NONINTERACTIVE img drw " + settings_scm(SETTINGS) + ")";
    s += layout_runs_scm(nitidor, WIDTH, HEIGHT, SELECTION, 100);
    s += offset_run_scm(nitidor, 104);

    // The mask's content is GIMP's grey copy of an RGB layer, saved before
    // the run so that the expectation starts from the same bytes. Masks are
    // stored in linear light, and only a linear image exports them as they
    // are, so the image is made linear (8-bit still) first.
    input_write("in-mask.png", image_random(WIDTH, HEIGHT, GIMP_RGB_IMAGE, 105));
    s += "(try \"mask\" (lambda () (let* ((img (load-image " + file("in-mask.png") +
         "))\n  (layer (begin (gimp-image-convert-precision img PRECISION-U8-LINEAR) (active "
         "img)))\n"
         "  (drw (car (gimp-layer-create-mask layer ADD-MASK-COPY))))\n"
         "  (gimp-layer-add-mask layer drw)\n"
         "  (save img drw " +
         file("mask-before.png") + ")\n  " + nitidor + "\n  (save img drw " +
         file("mask-after.png") + "))))\n";

    // Non-interactive runs store nothing; then last values with nothing
    // stored, with a stored record and with a blob of the wrong size. The
    // arguments of a last-values call are ignored.
    s += "(try \"stored-after-noninteractive\" (lambda () "
         "(gimp-procedural-db-get-data-size \"plug_in_nitidor\")))\n";
    const std::string last =
        "(plug-in-nitidor RUN-WITH-LAST-VALS img drw " + settings_scm(SETTINGS) + ")";
    const auto last_run = [&](const std::string &name) {
      return "(try \"" + name + "\" (lambda () (let* ((img (load-image " + file("in-rgb.png") +
             ")) (drw (active img)))\n  " + last + "\n  (save img drw " + file(name + ".png") +
             "))))\n";
    };
    s += last_run("last-defaults");
    s += "(gimp-procedural-db-set-data \"plug_in_nitidor\" " + settings_bytes_scm(STORED, 40) +
         ")\n";
    s += last_run("last-stored");
    s += "(report \"stored-after-last\" (bytes-text (cadr (gimp-procedural-db-get-data "
         "\"plug_in_nitidor\"))))\n";
    s +=
        "(gimp-procedural-db-set-data \"plug_in_nitidor\" " + settings_bytes_scm(STORED, 8) + ")\n";
    s += last_run("last-short");

    s += "(try \"full\" (lambda () (let* ((img (load-image " + file("in-rgb.png") +
         ")) (drw (active img)))\n  (plug-in-nitidor-full RUN-NONINTERACTIVE img drw " +
         settings_scm(SETTINGS) + " " + FULL_STAGES + ")\n  (save img drw " + file("full.png") +
         "))))\n";
    return s;
  }

  static Image input(const std::string &name) { return output(name); }
};

TEST_F(GimpSharpen, EveryLayoutWholeAndSelectedEqualsTheReferenceAndTheCli)
{
  for (const Layout &layout : LAYOUTS)
    expect_layout_runs(layout, SETTINGS, SELECTION, TILE, NITIDOR_CLI);
}

TEST_F(GimpSharpen, LayerWithOffsetsFiltersTheSelectionInLayerCoordinates)
{
  expect_offset_run(SETTINGS, TILE);
}

TEST_F(GimpSharpen, LayerMaskOfALinearImageIsFilteredLikeAnyGreyDrawable)
{
  ASSERT_EQ(result("mask"), "ok") << log_;
  const Image before = output("mask-before.png");
  ASSERT_EQ(before.type, GIMP_GRAY_IMAGE);
  EXPECT_EQ(output("mask-after.png").pixels,
            expected_run(as_reference(before), SETTINGS, {0, 0, WIDTH, HEIGHT}, TILE));
}

// Script-Fu cannot undo, and no PDB procedure of GIMP 2.10 does.
TEST_F(GimpSharpen, RunPushesAnUndoStepOntoACleanImage) { expect_undo_steps(); }

TEST_F(GimpSharpen, NonInteractiveRunsStoreNothing)
{
  EXPECT_EQ(result("stored-after-noninteractive").rfind("error: ", 0), 0u)
      << result("stored-after-noninteractive");
}

TEST_F(GimpSharpen, LastValuesUsesTheStoredRecordElseTheDefaults)
{
  const reference::Image in = as_reference(input("in-rgb.png"));
  const reference::Rect whole = {0, 0, WIDTH, HEIGHT};
  struct Case
  {
    const char *name;
    NitidorConfig used;
  };
  for (const Case &c : {Case{"last-defaults", default_config}, Case{"last-stored", STORED},
                        Case{"last-short", default_config}})
    {
      SCOPED_TRACE(c.name);
      ASSERT_EQ(result(c.name), "ok") << log_;
      EXPECT_EQ(output(std::string(c.name) + ".png").pixels, expected_run(in, c.used, whole, TILE));
    }
  // The run left the record as it was.
  std::string stored = settings_bytes_scm(STORED, 40);
  stored = stored.substr(stored.find("#(") + 2);
  stored.pop_back();
  EXPECT_EQ(result("stored-after-last"), stored);
}

// The stages in GIMP give what the CLI gives with the same settings.
TEST_F(GimpSharpen, FullProcedureEqualsTheCliWithTheSameStages)
{
  ASSERT_EQ(result("full"), "ok") << log_;
  const Image cli = cli_sharpened(NITIDOR_CLI, path("in-rgb.png"), path("full-cli.png"), SETTINGS,
                                  FULL_OPTIONS);
  EXPECT_EQ(output("full.png").pixels, cli.pixels);
  EXPECT_NE(output("full.png").pixels, input("in-rgb.png").pixels);
}

}  // namespace
