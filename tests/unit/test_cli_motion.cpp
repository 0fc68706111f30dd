// nitidor-cli sharpen with a straight motion and with a kernel file, through
// the plug-in's motion and kernel procedures, judged by the reference: the
// dense solve of the whole window's normal equations, applied per pixel.
#include <gtest/gtest.h>

#include <glib.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "cli/imageio.h"
#include "filter/blur.h"
#include "support/cli_fixture.h"
#include "support/reference.h"
#include "support/run_reference.h"
#include "support/wiener_reference.h"

namespace
{

namespace fs = std::filesystem;

using CliMotion = CliFolderTest;

// The filter has 2 * 5 + 1 = 11 weights a side. M, RHO and NOISE repeat the values that
// common_args() passes as text, so a change here needs the same change there, or the reference
// describes another filter.
const int M = 5;
const double RHO = 0.8, NOISE = 0.01;

// Turns a blur into its kernel, the kernel into the solver's tables and those into the 11 x 11
// weights. Motion and kernel file both pass through here, as Blur can hold either.
reference::Filter dense_filter(const Blur &blur)
{
  CMat h;
  make_blur_kernel(blur, &h, M);
  reference::Filter filter;
  filter.size = 2 * M + 1;
  filter.weights = wiener_reference::dense_filter(wiener_reference::tables(&h, M, RHO, 0), NOISE);
  // The kernel is released only now, because the tables above are built from it.
  finish_c_mat(&h);
  return filter;
}

// The tile size of 64 has to equal the last argument of expected_run() in the tests. Callers
// append their own options at the end.
std::vector<std::string> common_args(const std::string &in, const std::string &out)
{
  return {in,    out,       "--mat-size", "5",           "--correlation",
          "0.8", "--noise", "0.01",       "--tile-size", "64"};
}

// A kernel file of the given depth with the values (0 to 1) of a w x h grey
// image.
void kernel_save(const std::string &path, const std::vector<double> &values, int w, int h,
                 ImageDepth depth)
{
  // The pixel list starts empty and is filled row by row below, so the values must number w times
  // h.
  Image image = {w, h, GIMP_GRAY_IMAGE, {}, {}, depth};
  for (double v : values)
    {
      // The cast cuts off the fraction, so adding 0.5 first rounds to the nearest step: 0.5 gives
      // 127.5 + 0.5 = 128. This holds for values from 0 up, and the one negative value in these
      // tests goes into a float file.
      if (depth == IMAGE_U8)
        image.pixels.push_back((guchar)(v * 255 + 0.5));
      else if (depth == IMAGE_U16)
        {
          const guint16 s = (guint16)(v * 65535 + 0.5);
          // The sample is appended as its two bytes in the machine's own order. Reading it through
          // an unsigned char pointer is allowed for an object of any type.
          const guchar *b = (const guchar *)&s;
          image.pixels.insert(image.pixels.end(), b, b + 2);
        }
      else
        {
          // Floats are stored unscaled and unrounded, so a negative value reaches the file as it
          // is.
          const float f = (float)v;
          const guchar *b = (const guchar *)&f;
          image.pixels.insert(image.pixels.end(), b, b + 4);
        }
    }
  std::string error;
  // A failed assertion leaves only this function, and the calling test goes on.
  ASSERT_TRUE(image_save(path, image, &error)) << error;
}

}  // namespace

TEST_F(CliMotion, MotionSharpensAsTheDenseDesign)
{
  // The lengths are partly fractional and the angles slanted, upright and negative. The longest,
  // 9.25 pixels, is still shorter than the filter's 11.
  struct Case
  {
    GimpImageType type;
    double length, angle, radius;
  } cases[] = {
      {GIMP_GRAY_IMAGE, 6.5, 30, 0},
      {GIMP_RGBA_IMAGE, 4, 90, 0.8},
      {GIMP_RGB_IMAGE, 9.25, -120, 0},
  };
  unsigned seed = 5;
  for (const Case &c : cases)
    {
      SCOPED_TRACE(::testing::Message() << c.length << " at " << c.angle);
      std::string error;
      ASSERT_TRUE(image_save(path("in.png"), image_random(90, 70, c.type, seed++), &error));
      // The reference starts from the file as read back, the same pixels the command gets to see.
      const Image input = image_loaded(path("in.png"));
      std::vector<std::string> args = common_args(path("in.png"), path("out.png"));
      // std::to_string writes six decimals, so 9.25 becomes "9.250000". None of the values has
      // more than two, so the command reads the same number that goes into the Blur below. A value
      // with more than six would make the two differ.
      for (const std::string &a :
           {std::string("--motion-length"), std::to_string(c.length), std::string("--motion-angle"),
            std::to_string(c.angle), std::string("--radius"), std::to_string(c.radius)})
        args.push_back(a);
      ASSERT_EQ(sharpen(args), 0);
      // The fields are filled by position. The last one is null here because the blur comes from
      // the motion and radius and not from a kernel file.
      const Blur blur = {c.radius, 0, c.length, c.angle, nullptr};
      EXPECT_EQ(image_loaded(path("out.png")).pixels,
                expected_run(as_reference(input), dense_filter(blur), {0, 0, 90, 70}, 64));
    }
}

TEST_F(CliMotion, KernelFileOfEveryDepthSharpensAsTheDenseDesign)
{
  // A hook, its centroid (2.38, 0.90) rounding to the pixel (2, 1).
  const int w = 5, h = 4;
  const std::vector<double> values = {0.2, 0.6, 1.0, 0.4, 0.0,  //
                                      0.0, 0.0, 0.0, 0.8, 0.0,  //
                                      0.0, 0.0, 0.0, 0.6, 0.0,  //
                                      0.0, 0.0, 0.0, 0.4, 0.2};
  // The values add up to 4.2, and dividing by that makes the expected kernel sum to 1.
  double sum = 0;
  for (double v : values)
    sum += v;
  UserKernel expected;
  // A window of 7 x 7 with its middle at index 3. Seen from the centre pixel (2, 1) the hook
  // reaches at most 2 pixels any way, so it fits and zeros surround it.
  expected.half_size = 3;
  expected.values.assign(49, 0.0);
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++)
      expected.values[(y - 1 + 3) * 7 + (x - 2 + 3)] = values[y * w + x] / sum;
  // One filter serves all three files, since the depth a kernel is stored in must not change the
  // result.
  const reference::Filter filter = dense_filter({0, 0, 0, 0, &expected});

  std::string error;
  ASSERT_TRUE(image_save(path("in.png"), image_random(80, 60, GIMP_RGB_IMAGE, 9), &error));
  const Image input = image_loaded(path("in.png"));
  // The float kernel is a TIFF because PNG has no floating point samples.
  const struct
  {
    const char *name;
    ImageDepth depth;
  } files[] = {{"k8.png", IMAGE_U8}, {"k16.png", IMAGE_U16}, {"kf.tif", IMAGE_FLOAT}};
  for (const auto &file : files)
    {
      SCOPED_TRACE(file.name);
      kernel_save(path(file.name), values, w, h, file.depth);
      std::vector<std::string> args = common_args(path("in.png"), path("out.png"));
      args.push_back("--kernel");
      args.push_back(path(file.name));
      ASSERT_EQ(sharpen(args), 0);
      // The file's rounding of 0.2 to 0.6 (51/255 and so on) is the same
      // share of the sum for every value, so 8 and 16 bits give the exact
      // kernel too.
      EXPECT_EQ(image_loaded(path("out.png")).pixels,
                expected_run(as_reference(input), filter, {0, 0, 80, 60}, 64));
    }
}

TEST_F(CliMotion, WhatIsNoKernelIsRefusedInOneLine)
{
  std::string error;
  ASSERT_TRUE(image_save(path("in.png"), image_random(40, 30, GIMP_RGB_IMAGE, 3), &error));
  kernel_save(path("empty.png"), std::vector<double>(9, 0.0), 3, 3, IMAGE_U8);
  // The fourth value is the negative one. With 3 values to a row it sits at x = 0, y = 1, the
  // position the message must name, and it needs a float file to be stored at all.
  kernel_save(path("negative.tif"), {0, 0.5, 0, -0.25, 1, 0, 0, 0, 0}, 3, 3, IMAGE_FLOAT);
  // Only the width is too large: 13 against the 11 that a mat_size of 5 allows, while the height
  // of 3 would fit.
  kernel_save(path("wide.png"), std::vector<double>(13 * 3, 0.5), 13, 3, IMAGE_U8);
  ASSERT_TRUE(image_save(path("colour.png"), image_random(3, 3, GIMP_RGB_IMAGE, 4), &error));
  const std::string in = path("in.png"), out = path("out.png");
  // The message is a part that stderr must contain. Where empty.png is given along with another
  // blur or --auto, the expected message is about the combination and not about the empty kernel,
  // so the options must be judged before the kernel's values. For missing.png only the option's
  // name is checked.
  struct Case
  {
    std::vector<std::string> extra;
    const char *message;
  } cases[] = {
      {{"--kernel", path("empty.png")},
       "The kernel cannot be used: the kernel is empty (all its values are zero)"},
      {{"--kernel", path("negative.tif")},
       "The kernel cannot be used: the kernel has a negative value at (0, 1)"},
      {{"--kernel", path("wide.png")},
       "The kernel cannot be used: the kernel is 13 x 3 pixels, larger than the filter's 11 x 11 "
       "(mat_size 5)"},
      {{"--kernel", path("colour.png")},
       "The kernel cannot be used: the kernel must be a grey image without alpha"},
      {{"--kernel", path("missing.png")}, "--kernel: "},
      {{"--kernel", path("empty.png"), "--radius", "2"},
       "--kernel replaces --radius, --gauss and the motion: give one or the other"},
      {{"--kernel", path("empty.png"), "--motion-length", "3"},
       "--kernel replaces --radius, --gauss and the motion: give one or the other"},
      {{"--kernel", path("empty.png"), "--auto"}, "--kernel cannot be combined with --auto"},
      {{"--motion-length", "-2"}, "--motion-length: '-2' is not a finite number of at least 0"},
      {{"--motion-angle", "inf"}, "--motion-angle: 'inf' is not a finite number"},
  };
  for (const Case &c : cases)
    {
      SCOPED_TRACE(c.message);
      std::vector<std::string> args = common_args(in, out);
      // The extra options follow arguments that are valid by themselves, so the refusal can only
      // come from what the case adds.
      args.insert(args.end(), c.extra.begin(), c.extra.end());
      ::testing::internal::CaptureStderr();
      EXPECT_EQ(sharpen(args), 2);
      // Ends the capture, which has to happen before the next round starts one, as gtest allows a
      // single capture of stderr at a time.
      const std::string said = ::testing::internal::GetCapturedStderr();
      EXPECT_NE(said.find(c.message), std::string::npos) << said;
      // Exactly one line break, so neither a second message nor a usage text may follow.
      EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
      EXPECT_FALSE(fs::exists(out));
    }
}
