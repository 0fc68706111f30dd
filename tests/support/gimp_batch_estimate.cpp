/*
 * Has GIMP estimate sharpening settings for generated pictures, feeds the answer straight into the
 * sharpening procedures, and judges the reports and pixels against nitidor-cli and a reference
 * run. run_estimate_suite comes first: it writes the inputs, runs one script and leaves the
 * reports and files that the expect_ functions then read. In the script the estimate's result is a
 * list r, with the settings at 0 to 4, the message at 5 and the motion's length and angle at 6 and
 * 7. What differs between GIMP 2 and 3 sits in a Dialect, so the script's body is written once.
 */
#include "support/gimp_batch_estimate.h"

#include <sstream>
#include <utility>
#include <vector>

#include "cli/imageio.h"
#include "settings/config.h"
#include "support/cli_process.h"
#include "support/degrade.h"
#include "support/estimate_check.h"
#include "support/motion_reference.h"
#include "support/run_reference.h"

namespace
{

// Where the two GIMPs differ: Script-Fu's positional or named arguments, the
// names of a layer group's maker and of 16-bit perceptual precision, and how
// a refusal reaches Script-Fu (GIMP 3 tells calling errors apart).
struct Dialect
{
  // drawable is pasted in as a Script-Fu expression, so it may be a variable such as drw or a call
  // such as (grouped img drw); img must be bound where the text lands.
  std::string (*estimate)(const std::string &drawable);
  std::string (*chained)();  // the sharpening with the settings in r
  std::string (*motion_chained)();  // the motion's sharpening with the settings and motion in r
  // An expression on img that yields the new group itself: car takes it out of the list the
  // procedure returns.
  const char *group_new;
  const char *u16;
  // Just the start of the error text, which expect_refusals matches at position 0; the reason is
  // looked for separately.
  const char *refused;
};

const Dialect GIMP2 = {
    [](const std::string &drawable) {
      return "(plug-in-nitidor-estimate RUN-NONINTERACTIVE img " + drawable + ")";
    },
    [] {
      return std::string("(plug-in-nitidor RUN-NONINTERACTIVE img drw (list-ref r 0) (list-ref r "
                         "1)\n  (list-ref r 2) (list-ref r 3) (list-ref r 4))");
    },
    [] {
      // The indices jump from 4 to 6 because element 5 is the message.
      return std::string("(plug-in-nitidor-motion RUN-NONINTERACTIVE img drw (list-ref r 0)\n"
                         "  (list-ref r 1) (list-ref r 2) (list-ref r 3) (list-ref r 4)\n"
                         "  (list-ref r 6) (list-ref r 7))");
    },
    "(car (gimp-layer-group-new img))", "PRECISION-U16-GAMMA",
    "error: Procedure execution of plug-in-nitidor-estimate failed: "};

const Dialect GIMP3 = {
    [](const std::string &drawable) {
      return "(plug-in-nitidor-estimate #:run-mode RUN-NONINTERACTIVE #:image img #:drawables "
             "(vector " +
             drawable + "))";
    },
    [] {
      return std::string(
          "(plug-in-nitidor #:run-mode RUN-NONINTERACTIVE #:image img #:drawables (vector drw)\n"
          "  #:mat-size (list-ref r 0) #:radius (list-ref r 1) #:gauss (list-ref r 2)\n"
          "  #:correlation (list-ref r 3) #:noise (list-ref r 4))");
    },
    [] {
      return std::string(
          "(plug-in-nitidor-motion #:run-mode RUN-NONINTERACTIVE #:image img\n"
          "  #:drawables (vector drw) #:mat-size (list-ref r 0) #:radius (list-ref r 1)\n"
          "  #:gauss (list-ref r 2) #:correlation (list-ref r 3) #:noise (list-ref r 4)\n"
          "  #:motion-length (list-ref r 6) #:motion-angle (list-ref r 7))");
    },
    "(car (gimp-group-layer-new img \"group\"))", "PRECISION-U16-NON-LINEAR",
    "error: Procedure execution of plug-in-nitidor-estimate failed"};

// These two go through the plain sharpening. The shaken input is chained into the motion's
// procedure instead, so it stays out of this list.
const char *const CHAINED[2] = {"blurred", "sharp"};

// The straight motion the shaken input holds.
const double SHAKE_LENGTH = 11, SHAKE_ANGLE = 125;

// A grey picture shaken by that motion, with a little noise.
Image shaken_image()
{
  // The kernel's maker and the convolution both take r, so they must be given the same value.
  const int side = 256, r = 7;
  const std::vector<double> kernel = sampled_motion_kernel(SHAKE_LENGTH, SHAKE_ANGLE, r, 20000);
  return {side, side, GIMP_GRAY_IMAGE,
          degrade::quantise(
              degrade::convolve(degrade::dead_leaves(side, side, 7), side, side, kernel, r), 1,
              8)};
}

// The motion a procedure's result list r holds after the message.
const char MOTION_TEXT_SCM[] = R"scm(
(define (motion-text r)
  (string-append (number->string (list-ref r 6)) " " (number->string (list-ref r 7))))
)scm";

}  // namespace

void GimpEstimateTest::run_estimate_suite(const std::string &plugin_path,
                                          const std::string &gimp3_root)
{
  // Without a session the inputs have no work folder to go to, and session_ cannot be asked below
  // which GIMP it runs.
  if (!open_session(plugin_path, gimp3_root))
    return;
  input_write("blurred.png", degrade::photo(300, 260, 2.5, 2, 31));
  input_write("sharp.png", degrade::photo(300, 260, 0, 1, 33));
  // A flat picture: 100 x 100 pixels of three bytes make the 30000 values.
  input_write("small.png", Image{100, 100, GIMP_RGB_IMAGE, std::vector<guchar>(30000, 99)});

  input_write("shaken.png", shaken_image());

  const Dialect &d = (session_->gimp3() ? GIMP3 : GIMP2);
  // The definitions go first, since the forms appended below call them as they are evaluated.
  std::string s = script_prelude() + SETTINGS_TEXT_SCM + MOTION_TEXT_SCM;
  for (const char *name : {CHAINED[0], CHAINED[1], "shaken"})
    {
      const std::string n = name;
      // let* binds in order, so r is estimated from the picture as loaded, before the sharpening
      // changes drw in place. For blurred this reports blurred, blurred-message and
      // blurred-motion, then saves blurred-chained.png.
      s += "(let* ((img (load-image " + file(n + ".png") + ")) (drw (active img))\n       (r " +
           d.estimate("drw") + "))\n  (report \"" + n + "\" (settings-text r))\n  (report \"" + n +
           "-message\" (list-ref r 5))\n  (report \"" + n + "-motion\" (motion-text r))\n  " +
           (n == "shaken" ? d.motion_chained() : d.chained()) + "\n  (save img drw " +
           file(n + "-chained.png") + "))\n";
    }
  // One refusal case: change is applied to the loaded image first and may be empty; the estimate
  // then runs inside try, which reports the outcome under name.
  const auto refused = [&](const std::string &name, const std::string &in,
                           const std::string &change, const std::string &drawable) {
    return "(let* ((img (load-image " + file(in) + ")) (drw (active img)))\n  " + change +
           "\n  (try \"" + name + "\" (lambda () " + d.estimate(drawable) + ")))\n";
  };
  s += refused("small", "small.png", "", "drw");
  s += refused("indexed", "blurred.png",
               "(gimp-image-convert-indexed img CONVERT-DITHER-NONE CONVERT-PALETTE-GENERATE 16 "
               "FALSE FALSE \"\")",
               "drw");
  // Inserts a new group at the top of the image, moves drw into it and returns the group, so the
  // estimate is asked about a group that holds a layer.
  s += "(define (grouped img drw)\n  (let ((group " + std::string(d.group_new) +
       "))\n    (gimp-image-insert-layer img group 0 0)\n"
       "    (gimp-image-reorder-item img drw group 0)\n    group))\n";
  s += refused("group", "blurred.png", "", "(grouped img drw)");
  s += refused("deep", "blurred.png",
               std::string("(gimp-image-convert-precision img ") + d.u16 + ")", "drw");
  log_ = session_->run_batch(s);
  results_ = session_->results();
}

void GimpEstimateTest::expect_chained_as_cli(const std::string &cli)
{
  for (const char *name : CHAINED)
    {
      SCOPED_TRACE(name);
      const std::string in = path(std::string(name) + ".png");
      // The returned settings drive the reference run further down.
      const NitidorConfig want = expect_reported_as_cli(cli, in, result(name));
      int status = 0;
      const std::string out = path(std::string(name) + "-auto.png");
      // The procedure returns the five settings, not the stages --auto adds.
      cli_output(cli, {"sharpen", "-f", in, out, "--auto", "--halo-limit", "0", "--linear-light",
                       "off"},
                 &status);
      ASSERT_EQ(0, status);
      // The procedure's pixels are compared twice: with the program's own automatic run, and with
      // a reference run given the settings.
      const Image chained = output(std::string(name) + "-chained.png");
      EXPECT_EQ(image_loaded(out).pixels, chained.pixels);
      // The tile size names the run's tiles to the reference only.
      const Image input = output(std::string(name) + ".png");
      EXPECT_EQ(expected_run(as_reference(input), want, {0, 0, input.width, input.height}, 128),
                chained.pixels);
    }
  // The two inputs must fall on different sides of the estimate, with a matrix size above 0 for
  // blurred and 0 for sharp. Otherwise the pixel comparisons could pass with nothing sharpened.
  EXPECT_GT(reported_settings(result("blurred")).mat_size, 0);
  EXPECT_EQ(0, reported_settings(result("sharp")).mat_size);
  EXPECT_NE(std::string::npos, result("sharp-message").find("left as it is"));
  EXPECT_NE(std::string::npos, result("blurred-message").find("Out of focus by a disc of radius"));
}

void GimpEstimateTest::expect_motion_as_cli(const std::string &cli)
{
  for (const char *name : {CHAINED[0], CHAINED[1], "shaken"})
    {
      SCOPED_TRACE(name);
      const std::string in = path(std::string(name) + ".png");
      int status = 0;
      const std::string json = cli_output(cli, {"estimate", in, "--json"}, &status);
      ASSERT_EQ(0, status);
      // If the report is missing, "(not reported)" makes the first extraction fail: length becomes
      // 0 and angle keeps its -1, which then shows in the angle comparison.
      double length = -1, angle = -1;
      std::istringstream(result(std::string(name) + "-motion")) >> length >> angle;
      // Script-Fu prints reals with fewer digits than a double holds.
      EXPECT_NEAR(json_number(json, "motion_length"), length, 1e-6) << json;
      EXPECT_NEAR(json_number(json, "motion_angle"), angle, 1e-6) << json;
      // A defocus, or nothing to undo: no motion.
      if (std::string(name) != "shaken")
        {
          EXPECT_EQ(0, length);
        }
    }
  double length = -1, angle = -1;
  std::istringstream(result("shaken-motion")) >> length >> angle;
  // The tolerances admit a length from 10 to 12 and an angle from 120 to 130.
  EXPECT_NEAR(SHAKE_LENGTH, length, 1.0) << result("shaken-message");
  EXPECT_NEAR(SHAKE_ANGLE, angle, 5.0) << result("shaken-message");
  // Chained into the motion's procedure: the pixels of sharpen --auto, which
  // takes the motion the estimate found.
  int status = 0;
  const std::string out = path("shaken-auto.png");
  // No stage is switched off here, unlike in expect_chained_as_cli, so equal pixels also mean that
  // --auto adds nothing to this picture beyond what the motion's procedure does.
  cli_output(cli, {"sharpen", "-f", path("shaken.png"), out, "--auto"}, &status);
  ASSERT_EQ(0, status);
  EXPECT_EQ(image_loaded(out).pixels, output("shaken-chained.png").pixels);
}

void GimpEstimateTest::expect_refusals()
{
  const std::string failed = (session_->gimp3() ? GIMP3 : GIMP2).refused;
  // Each name in the table needs a script case of the same name; without one, result gives "(not
  // reported)" and the prefix check fails.
  for (const EstimateRefusal &c : ESTIMATE_REFUSALS)
    {
      SCOPED_TRACE(c.name);
      // rfind with position 0 can match only at the very start, so this is a prefix test.
      EXPECT_EQ(0u, result(c.name).rfind(failed, 0)) << result(c.name) << log_;
      EXPECT_NE(std::string::npos, result(c.name).find(c.reason)) << result(c.name);
    }
}
