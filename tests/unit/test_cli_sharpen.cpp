// nitidor-cli sharpen: image files in every layout through the plug-in's run,
// judged by the reference, and the arguments and files it refuses.
#include <gtest/gtest.h>

#include <glib.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "cli/imageio.h"
#include "settings/config.h"
#include "settings/table.h"
#include "support/cli_fixture.h"
#include "support/post_reference.h"
#include "support/reference.h"
#include "support/run_reference.h"

namespace
{

namespace fs = std::filesystem;

using CliSharpen = CliFolderTest;

// The values follow the order mat size, radius, gauss, correlation, noise, and settings_args()
// gives the same ones as text. The two must change together, or the reference and the command use
// different filters.
const NitidorConfig SETTINGS = {4, 1.5, 0.3, 0.7, 0.02};

std::vector<std::string> settings_args()
{
  return {"--mat-size",    "4",   "--radius", "1.5", "--gauss", "0.3",
          "--correlation", "0.7", "--noise",  "0.02"};
}

// Each case writes a random image, reads it back, sharpens the file and compares the output with
// the reference run on the pixels that were read. Errors of storing the input therefore do not
// count as errors of sharpening.
TEST_F(CliSharpen, EveryLayoutRoundTripsAsTheReference)
{
  struct Case
  {
    const char *in, *out;
    GimpImageType type;
  };
  const Case cases[] = {
      {"grey.png", "grey-out.png", GIMP_GRAY_IMAGE},
      {"greya.png", "greya-out.png", GIMP_GRAYA_IMAGE},
      {"rgb.png", "rgb-out.png", GIMP_RGB_IMAGE},
      {"rgba.png", "rgba-out.png", GIMP_RGBA_IMAGE},
      {"rgba.tif", "rgba-out.tiff", GIMP_RGBA_IMAGE},
      {"grey.tiff", "grey-out.tif", GIMP_GRAY_IMAGE},
      // JPEG is lossy both ways: judged from the decoded input, written
      // losslessly.
      {"rgb.jpg", "rgb-out.png", GIMP_RGB_IMAGE},
      {"grey.jpeg", "grey-out.png", GIMP_GRAY_IMAGE},
  };
  unsigned seed = 20;
  for (const Case &c : cases)
    {
      SCOPED_TRACE(c.in);
      std::string error;
      ASSERT_TRUE(image_save(path(c.in), image_random(90, 70, c.type, seed++), &error)) << error;
      const Image input = image_loaded(path(c.in));
      // Stops early if the file came back in another layout, because the type and pixels compared
      // below would then say nothing about the filter.
      ASSERT_EQ(input.type, c.type);

      // Both sides of the 90 x 70 image are longer than 64, so one tile cannot cover it and the
      // joins between tiles are tested too.
      std::vector<std::string> args = {path(c.in), path(c.out), "--tile-size", "64"};
      for (const std::string &arg : settings_args())
        args.push_back(arg);
      ASSERT_EQ(sharpen(args), 0);

      const Image output = image_loaded(path(c.out));
      EXPECT_EQ(output.type, c.type);
      EXPECT_EQ(output.pixels, expected_run(as_reference(input), SETTINGS, {0, 0, 90, 70}, 64));
    }
}

TEST_F(CliSharpen, RectSharpensOnlyItsPartOfTheImage)
{
  std::string error;
  ASSERT_TRUE(image_save(path("in.png"), image_random(100, 80, GIMP_RGB_IMAGE, 30), &error));
  const Image input = image_loaded(path("in.png"));
  // The rectangle is x, y, width and height, once as typed and once as it should remain inside the
  // 100 x 80 image. For -5 60 40 50 the columns run from -5 to 35 and the rows from 60 to 110,
  // which leaves 0 60 35 20.
  struct Case
  {
    std::vector<std::string> rect;
    reference::Rect box;  // clipped to the image
  };
  // A huge width or height says "to the edge"; x + w must not overflow.
  for (const Case &c : {Case{{"10", "20", "30", "15"}, {10, 20, 30, 15}},
                        Case{{"-5", "60", "40", "50"}, {0, 60, 35, 20}},
                        Case{{"10", "10", "2147483647", "20"}, {10, 10, 90, 20}},
                        Case{{"-100", "-100", "2147483647", "2147483647"}, {0, 0, 100, 80}}})
    {
      SCOPED_TRACE(c.rect[0]);
      std::vector<std::string> args = {path("in.png"), path("out.png"), "--rect"};
      // The four values have to follow --rect directly, which is why that option was put last.
      args.insert(args.end(), c.rect.begin(), c.rect.end());
      ASSERT_EQ(sharpen(args), 0);
      // The reference gets the clipped box along with the whole image, so the pixels outside the
      // box are compared as well.
      EXPECT_EQ(image_loaded(path("out.png")).pixels,
                expected_run(as_reference(input), default_config, c.box, 128));
    }
}

// The stages after the filter: strength 0 keeps the input, and the options
// give the run of plug_in_nitidor_full, judged by the stages' reference.
TEST_F(CliSharpen, StageOptionsReachTheRun)
{
  std::string error;
  ASSERT_TRUE(image_save(path("in.png"), image_random(90, 70, GIMP_RGBA_IMAGE, 50), &error));
  const Image input = image_loaded(path("in.png"));
  // The filter settings are those that sharpen elsewhere in these tests, so unchanged pixels can
  // only be due to the strength.
  std::vector<std::string> args = {path("in.png"), path("out.png"), "--strength", "0"};
  for (const std::string &arg : settings_args())
    args.push_back(arg);
  ASSERT_EQ(sharpen(args), 0);
  EXPECT_EQ(image_loaded(path("out.png")).pixels, input.pixels);

  args = {path("in.png"), path("out.png"), "--halo-limit", "60", "--halo-margin", "2",
          "--strength", "90", "--linear-light", "on"};
  for (const std::string &arg : settings_args())
    args.push_back(arg);
  ASSERT_EQ(sharpen(args), 0);
  post_reference::Post stages;
  // 1.5 + 0.3 = 1.8, a quarter of that is 0.45, and rounding up gives 1. The radius is not an
  // option here but follows from the blur settings, so changing SETTINGS may change it.
  stages.halo_radius = 1;  // in linear light a quarter of 1.5 + 0.3, rounded up
  stages.halo_margin = 2;
  // The command takes percentages and the reference fractions, so 60 becomes 0.6 and the strength
  // of 90 becomes 0.9.
  stages.halo_amount = 0.6;
  stages.strength = 0.9;
  stages.linear_light = true;
  EXPECT_EQ(image_loaded(path("out.png")).pixels,
            post_reference::expected_drawable(as_reference(input), designed_filter(SETTINGS),
                                              stages, {0, 0, 90, 70}, 128)
                .pixels);
}

TEST_F(CliSharpen, BadInputIsRefusedWithoutAnOutputFile)
{
  std::string error;
  // The image has alpha so that the JPEG case below has something to refuse, and is 20 pixels wide
  // so that a rectangle starting at x = 20 lies just beyond its last column, 19.
  ASSERT_TRUE(image_save(path("in.png"), image_random(20, 10, GIMP_RGBA_IMAGE, 40), &error));
  std::ofstream(path("text.png")) << "not an image\n";
  const std::string in = path("in.png"), out = path("out.png");

  struct Case
  {
    const char *what;
    std::vector<std::string> args;
    int status;
  };
  // Status 2 stands for arguments or files that are refused, 1 for a run that starts and fails.
  // The radius of 1e300 is a finite number and passes the check of the arguments, so it belongs to
  // the second kind.
  const Case cases[] = {
      {"missing file", {path("missing.png"), out}, 2},
      {"not an image", {path("text.png"), out}, 2},
      {"no output", {in}, 2},
      {"unknown output format", {in, path("out.bmp")}, 2},
      {"alpha into JPEG", {in, path("out.jpg")}, 2},
      {"output folder missing", {in, path("absent/out.png")}, 2},
      {"radius not a number", {in, out, "--radius", "wide"}, 2},
      {"negative radius", {in, out, "--radius", "-1"}, 2},
      {"correlation above 1", {in, out, "--correlation", "1.5"}, 2},
      {"mat_size beyond the tile", {in, out, "--mat-size", "65", "--tile-size", "64"}, 2},
      {"--rect with three values", {in, out, "--rect", "1", "2", "3"}, 2},
      {"--rect of zero width", {in, out, "--rect", "1", "2", "0", "3"}, 2},
      {"--rect not integers", {in, out, "--rect", "1", "2", "3.5", "3"}, 2},
      {"--rect outside the image", {in, out, "--rect", "20", "0", "5", "5"}, 2},
      {"--tile-size 32", {in, out, "--tile-size", "32"}, 2},
      {"--tile-size missing", {in, out, "--tile-size"}, 2},
      {"unknown option", {in, out, "--sharper"}, 2},
      {"--halo-limit above 100", {in, out, "--halo-limit", "101"}, 2},
      {"--halo-limit missing", {in, out, "--halo-limit"}, 2},
      {"--halo-margin negative", {in, out, "--halo-margin", "-1"}, 2},
      {"--strength not a number", {in, out, "--strength", "half"}, 2},
      {"--linear-light yes", {in, out, "--linear-light", "yes"}, 2},
      // A design without a usable filter: the run itself fails.
      {"no usable filter", {in, out, "--radius", "1e300"}, 1},
  };
  for (const Case &c : cases)
    {
      SCOPED_TRACE(c.what);
      EXPECT_EQ(sharpen(c.args), c.status);
      // Looks for each of the output names used in the folder, whichever of them the case asked
      // for.
      for (const char *name : {"out.png", "out.bmp", "out.jpg"})
        EXPECT_FALSE(fs::exists(path(name))) << name;
    }
  // Counts every entry in the folder, so a temporary file under any name, or a folder made for
  // absent/out.png, would raise the number above in.png and text.png.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 2)
      << "only the two inputs, no temporary left behind";
}

TEST_F(CliSharpen, AFolderRunSkipsTheBadFileAndDoesTheOthers)
{
  std::string error;
  fs::create_directory(path("in"));
  fs::create_directory(path("out"));
  ASSERT_TRUE(image_save(path("in/a.png"), image_random(40, 30, GIMP_RGB_IMAGE, 50), &error));
  ASSERT_TRUE(image_save(path("in/b.tif"), image_random(30, 40, GIMP_GRAYA_IMAGE, 51), &error));
  // The bad file stands between the two good ones on the command line, so b.tif is written only if
  // the run goes on after the failure.
  std::ofstream(path("in/bad.png")) << "not an image\n";
  // Both inputs are read before the run, so the later comparisons do not depend on what the run
  // leaves in the folder.
  const Image a = image_loaded(path("in/a.png")), b = image_loaded(path("in/b.tif"));

  EXPECT_EQ(sharpen({path("in/a.png"), path("in/bad.png"), path("in/b.tif"), "--out-dir",
                     path("out"), "--suffix", "-sharp"}),
            2)
      << "a failure shows in the exit status";
  std::set<std::string> names;
  for (const auto &entry : fs::directory_iterator(path("out")))
    names.insert(entry.path().filename());
  // The suffix goes before the extension and the format stays that of the input. Comparing the
  // whole set also shows that bad.png left no output.
  EXPECT_EQ(names, std::set<std::string>({"a-sharp.png", "b-sharp.tif"}));
  EXPECT_EQ(image_loaded(path("out/a-sharp.png")).pixels,
            expected_run(as_reference(a), default_config, {0, 0, 40, 30}, 128));
  EXPECT_EQ(image_loaded(path("out/b-sharp.tif")).pixels,
            expected_run(as_reference(b), default_config, {0, 0, 30, 40}, 128));

  // Writing over the inputs themselves is refused.
  EXPECT_EQ(sharpen({path("in/a.png"), "--out-dir", path("in")}), 2);
  // Without a suffix the output would have the input's own name, so the pixels are read again to
  // show that the refusal came before any writing.
  EXPECT_EQ(image_loaded(path("in/a.png")).pixels, a.pixels);
}

}  // namespace
