// plug_in_nitidor_estimate in a real headless GIMP 2.10: its settings are
// those nitidor-cli estimate prints for the same file, chaining them into
// plug_in_nitidor gives the pixels of nitidor-cli sharpen --auto (and of the
// reference run), and it refuses what plug_in_nitidor refuses.
#include <gtest/gtest.h>

#include <glib.h>

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "cli/imageio.h"
#include "plugin/config.h"
#include "support/cli_process.h"
#include "support/degrade.h"
#include "support/estimate_check.h"
#include "support/gimp_batch.h"
#include "support/run_reference.h"

namespace
{

// What a refused call reports, up to the reason, which follows the last colon. The procedure name
// has hyphens because the call comes through Script-Fu.
const char EXECUTION_ERROR[] = "error: Procedure execution of plug-in-nitidor-estimate failed: ";

// The whole suite is one GIMP run: SetUpTestSuite writes the inputs, runs the script once and
// keeps the log and results. The tests only read these and the files the script saved, so their
// order does not matter.
class GimpEstimate : public GimpBatchTest
{
protected:
  static void SetUpTestSuite()
  {
    if (!open_session(NITIDOR_PLUGIN))
      return;
    std::string error;
    // The two photos differ in their third argument, 2.5 against 0, and the tests expect a blur to
    // be found only in the first. The small image is one flat value: 100 x 100 pixels of 3 bytes
    // make the 30000. A failed write is recorded but does not stop the setup.
    for (const auto &[name, image] :
         {std::pair<const char *, Image>{"blurred.png", degrade::photo(300, 260, 2.5, 2, 31)},
          {"sharp.png", degrade::photo(300, 260, 0, 1, 33)},
          {"small.png", Image{100, 100, GIMP_RGB_IMAGE, std::vector<guchar>(30000, 99)}}})
      if (!image_save(path(name), image, &error))
        ADD_FAILURE() << error;
    // The script has to finish before its results are read.
    log_ = session_->run_batch(script());
    results_ = session_->results();
  }

  static std::string script()
  {
    // Definitions come first, since the forms below call load-image, active, try and save.
    std::string s = script_prelude() + SETTINGS_TEXT_SCM;
    for (const char *name : {"blurred", "sharp"})
      {
        const std::string n = name;
        // The list r holds the five settings at 0 to 4 and the message at 5. The settings go on to
        // plug-in-nitidor as numbers, not through their printed text, so nothing is rounded on the
        // way. The estimate must come before the sharpening, which changes the same drawable.
        s += "(let* ((img (load-image " + file(n + ".png") +
             ")) (drw (active img))\n"
             "       (r (plug-in-nitidor-estimate RUN-NONINTERACTIVE img drw)))\n"
             "  (report \"" +
             n +
             "\" (settings-text r))\n"
             "  (report \"" +
             n +
             "-message\" (list-ref r 5))\n"
             "  (plug-in-nitidor RUN-NONINTERACTIVE img drw (list-ref r 0) (list-ref r 1)\n"
             "                   (list-ref r 2) (list-ref r 3) (list-ref r 4))\n"
             "  (save img drw " +
             file(n + "-chained.png") + "))\n";
      }
    const std::string blurred = file("blurred.png");
    // The names given to try must be those in ESTIMATE_REFUSALS, as the test looks results up by
    // them. Every case loads its own image, so a conversion to indexed or 16-bit does not reach
    // the next one.
    s += "(let* ((img (load-image " + file("small.png") +
         ")) (drw (active img)))\n"
         "  (try \"small\" (lambda () (plug-in-nitidor-estimate RUN-NONINTERACTIVE img drw))))\n"
         "(let* ((img (load-image " +
         blurred +
         ")) (drw (active img)))\n"
         "  (gimp-image-convert-indexed img CONVERT-DITHER-NONE CONVERT-PALETTE-GENERATE 255 "
         "FALSE FALSE \"\")\n"
         "  (try \"indexed\" (lambda () (plug-in-nitidor-estimate RUN-NONINTERACTIVE img drw))))\n"
         "(let* ((img (load-image " +
         blurred +
         ")) (child (active img))\n"
         "       (group (car (gimp-layer-group-new img))))\n"
         "  (gimp-image-insert-layer img group 0 0)\n"
         "  (gimp-image-reorder-item img child group 0)\n"
         "  (try \"group\" (lambda () (plug-in-nitidor-estimate RUN-NONINTERACTIVE img group))))\n"
         "(let* ((img (load-image " +
         blurred +
         ")) (drw (active img)))\n"
         "  (gimp-image-convert-precision img PRECISION-U16-GAMMA)\n"
         "  (try \"deep\" (lambda () (plug-in-nitidor-estimate RUN-NONINTERACTIVE img drw))))\n";
    return s;
  }
};

}  // namespace

TEST_F(GimpEstimate, SettingsAreThoseOfTheCliAndChainIntoTheSharpening)
{
  for (const char *name : {"blurred", "sharp"})
    {
      SCOPED_TRACE(name);
      const std::string in = path(std::string(name) + ".png");
      // The settings returned here also drive the reference run below.
      const NitidorConfig want = expect_reported_as_cli(NITIDOR_CLI, in, result(name));
      int status = 0;
      const std::string out = path(std::string(name) + "-auto.png");
      cli_output(NITIDOR_CLI, {"sharpen", in, out, "--auto"}, &status);
      ASSERT_EQ(0, status);
      const Image chained = output(std::string(name) + "-chained.png");
      EXPECT_EQ(image_loaded(out).pixels, chained.pixels);
      const Image input = output(std::string(name) + ".png");
      // Equal output from plug-in and CLI would not show a mistake common to both, so the pixels
      // are also compared with the reference, over the whole image and with 128-pixel tiles.
      EXPECT_EQ(expected_run(as_reference(input), want, {0, 0, input.width, input.height}, 128),
                chained.pixels);
    }
  // Without these checks the loop would also pass if no blur were found in either photo.
  EXPECT_GT(reported_settings(result("blurred")).mat_size, 0);
  EXPECT_EQ(0, reported_settings(result("sharp")).mat_size);
  EXPECT_NE(std::string::npos, result("sharp-message").find("No measurable blur"));
  EXPECT_NE(std::string::npos, result("blurred-message").find("Blur: disc of radius"));
}

TEST_F(GimpEstimate, RefusesAsTheSharpeningDoes)
{
  for (const EstimateRefusal &c : ESTIMATE_REFUSALS)
    {
      SCOPED_TRACE(c.name);
      // A search backwards from position 0 can match only there, so this tests how the result
      // begins; the reason may stand anywhere after it.
      EXPECT_EQ(0u, result(c.name).rfind(EXECUTION_ERROR, 0)) << result(c.name) << log_;
      EXPECT_NE(std::string::npos, result(c.name).find(c.reason)) << result(c.name);
    }
}
