/*
 * Runs the camera-shake and user-kernel procedures over random pictures in the 8-bit layouts and
 * compares their pixels with those nitidor-cli makes from the same files. shake_script writes the
 * inputs and kernels into the work folder and returns the Script-Fu, so it needs an open session.
 * The expect_ functions work once that script has run, finding reports and files by the names
 * shake_script built from the layout's name.
 */
#include "support/gimp_batch_shake.h"

#include "support/run_reference.h"

// The header's extern declarations give these constants external linkage; a const at namespace
// scope would otherwise be local to this file. With mat_size 6 the filter spans 2 x 6 + 1 = 13
// pixels each way.
const NitidorConfig SHAKE_SETTINGS = {6, 0.5, 0.0, 0.8, 0.01};
const double SHAKE_LENGTH = 7.5, SHAKE_ANGLE = 30;

namespace
{

Image grey_kernel(int width, int height, const std::vector<guchar> &values)
{
  return Image{width, height, GIMP_GRAY_IMAGE, values};
}

}  // namespace

std::string ShakeBatchTest::shake_script(const ShakeCalls &calls)
{
  // A hooked streak of 5 x 4 pixels; an empty kernel; one wider than the
  // filter's 13 pixels.
  input_write("kernel.png", grey_kernel(5, 4, {51, 153, 255, 102, 0, 0, 0, 0, 204, 0,  //
                                               0,  0,   0,   153, 0, 0, 0, 0, 102, 51}));
  input_write("empty.png", grey_kernel(3, 3, std::vector<guchar>(9, 0)));
  // 15 pixels wide against the filter's 13, and non-zero throughout, so it cannot be refused as
  // empty.
  input_write("wide.png", grey_kernel(15, 3, std::vector<guchar>(45, 80)));
  std::string s = script_prelude();
  // The four layouts get seeds 600 to 603, each its own picture.
  unsigned seed = 600;
  for (const Layout &layout : LAYOUTS)
    {
      const std::string name = layout.name, in = "in-" + name + ".png";
      input_write(in, image_random(90, 70, layout.type, seed++));
      s += "(try \"motion-" + name + "\" (lambda () (let* ((img (load-image " + file(in) +
           ")) (drw (active img)))\n  " + calls.motion + "\n  (save img drw " +
           file("motion-" + name + ".png") + "))))\n";
      // The input is loaded afresh, so the kernel run does not start from the motion run's result.
      s += "(try \"kernel-" + name + "\" (lambda () (let* ((img (load-image " + file(in) +
           ")) (drw (active img)) (kimg (load-image " + file("kernel.png") +
           ")) (kdrw (active kimg)))\n  " + calls.kernel + "\n  (save img drw " +
           file("kernel-" + name + ".png") + "))))\n";
    }
  // Takes the input the loop above wrote for the layout named rgb. Nothing is saved, as only the
  // reported error is judged.
  for (const char *refused : {"empty", "wide"})
    s += std::string("(try \"refused-") + refused + "\" (lambda () (let* ((img (load-image " +
         file("in-rgb.png") + ")) (drw (active img)) (kimg (load-image " +
         file(std::string(refused) + ".png") + ")) (kdrw (active kimg)))\n  " + calls.kernel +
         ")))\n";
  return s;
}

void ShakeBatchTest::expect_shake_runs(const Layout &layout, const std::string &cli)
{
  const std::string name = layout.name, in = path("in-" + name + ".png");
  SCOPED_TRACE(name);
  // Without an "ok" there may be no saved file to compare, so the test stops here.
  ASSERT_EQ(result("motion-" + name), "ok") << log_;
  ASSERT_EQ(result("kernel-" + name), "ok") << log_;
  EXPECT_EQ(output("motion-" + name + ".png").pixels,
            cli_sharpened(
                cli, in, path("cli-motion-" + name + ".png"), SHAKE_SETTINGS,
                {"--motion-length", number(SHAKE_LENGTH), "--motion-angle", number(SHAKE_ANGLE)})
                .pixels);
  const std::string out = path("cli-kernel-" + name + ".png");
  const NitidorConfig &c = SHAKE_SETTINGS;
  // Radius and gauss of the settings are not passed along with the kernel.
  cli_command({cli, "sharpen", in, out, "--mat-size", std::to_string(c.mat_size), "--correlation",
               number(c.correlation), "--noise", number(c.noise), "--kernel", path("kernel.png")});
  EXPECT_EQ(output("kernel-" + name + ".png").pixels, image_loaded(out).pixels);
  // Not the plain disc's result: the motion and the kernel were applied.
  EXPECT_NE(output("motion-" + name + ".png").pixels,
            expected_run(as_reference(output("in-" + name + ".png")), SHAKE_SETTINGS,
                         {0, 0, 90, 70}, 64));
}

void ShakeBatchTest::expect_kernel_refusals()
{
  // The message may arrive inside a longer error text, hence find. In the second message 15 x 3
  // comes from wide.png and 13 x 13 from SHAKE_SETTINGS, so a change to either changes the
  // expected words.
  EXPECT_NE(result("refused-empty").find("the kernel is empty (all its values are zero)"),
            std::string::npos)
      << result("refused-empty");
  EXPECT_NE(result("refused-wide")
                .find("the kernel is 15 x 3 pixels, larger than the filter's "
                      "13 x 13 (mat_size 6)"),
            std::string::npos)
      << result("refused-wide");
}
