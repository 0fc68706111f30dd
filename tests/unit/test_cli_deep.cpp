// nitidor-cli sharpen on 16-bit PNG and TIFF and 32-bit floating-point TIFF
// files in every layout: the result equals the float reference and keeps
// the file's depth, layout and metadata; a 16-bit copy of an 8-bit file
// agrees with the 8-bit run; other depths are refused. Files are written and
// read with libpng and libtiff directly.
#include <gtest/gtest.h>

#include <glib.h>
#include <glib/gstdio.h>
#include <tiffio.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "cli/estimate_file.h"
#include "cli/imageio.h"
#include "pixels/layout.h"
#include "settings/config.h"
#include "settings/table.h"
#include "support/cli_fixture.h"
#include "support/cli_process.h"
#include "support/deep_file.h"
#include "support/degrade.h"
#include "support/deep_fixture.h"
#include "support/float_reference.h"
#include "support/run_reference.h"

namespace
{

using deep_file::Kind;
using deep_fixture::LAYOUTS;
using CliDeep = CliFolderTest;

// The same numbers appear as text in with_settings. Change both together, or the reference filter
// will differ from the one the command designs.
const NitidorConfig SETTINGS = {4, 1.5, 0.3, 0.7, 0.02};
const char XMP[] = "<x:xmpmeta xmlns:x='adobe:ns:meta/'/>";

// Appends the options after the given arguments, so the file names stay in front.
std::vector<std::string> with_settings(std::vector<std::string> args)
{
  for (const char *a : {"--mat-size", "4", "--radius", "1.5", "--gauss", "0.3", "--correlation",
                        "0.7", "--noise", "0.02"})
    args.push_back(a);
  return args;
}

// Runs each kind and layout with and without a rectangle. The reference is computed from the
// values as passed through deep_file::stored, not from the raw random ones, so rounding to the
// file's depth is not counted as an error of the run.
TEST_F(CliDeep, EveryDepthLayoutAndFormatMatchesTheReference)
{
  const reference::Filter filter = designed_filter(SETTINGS);
  // Tall enough for several bands; the rectangle touches the right edge and
  // the top, and reaches past the image.
  const int W = 41, H = 300;
  // The part of the command's rectangle that lies in the image: it asks for width 100 from column
  // 25, and 41 - 25 leaves 16.
  const reference::Rect rect = {25, 0, 16, 170};
  unsigned seed = 40;
  for (const Kind &kind : deep_file::KINDS)
    for (const deep_fixture::Layout &layout : LAYOUTS)
      for (bool with_rect : {false, true})
        {
          SCOPED_TRACE(std::string(kind.name) + " " + layout.name + (with_rect ? " rect" : ""));
          // Floating-point files hold values beyond 0 .. 1 as well.
          const float_reference::Image values = deep_file::stored(
              kind, float_reference::random_image(W, H, layout.nchannels, layout.ncolors,
                                                  kind.floating ? -0.3 : 0.0,
                                                  kind.floating ? 1.4 : 1.0, seed++));
          // The names repeat for kinds with the same extension, so each pass must write its input
          // before the command runs.
          const std::string in = path(std::string("in") + kind.extension);
          const std::string out = path(std::string("out") + kind.extension);
          deep_file::write(in, kind, values, XMP);
          std::vector<std::string> args = {in, out};
          if (with_rect)
            args.insert(args.end(), {"--rect", "25", "0", "100", "170"});
          ASSERT_EQ(0, sharpen(with_settings(args)));

          const deep_file::Contents got = deep_file::read(out);
          EXPECT_EQ(kind.bits, got.bits);
          EXPECT_EQ(kind.floating, got.floating);
          EXPECT_EQ(layout.nchannels, got.values.nchannels);
          EXPECT_EQ(XMP, got.xmp);
          // Without --rect the whole image is expected to be filtered.
          const reference::Rect area = with_rect ? rect : reference::Rect{0, 0, W, H};
          EXPECT_EQ("", float_reference::first_difference(
                            float_reference::expected_image(values, filter, area), got.values,
                            kind.floating ? 0 : 65535, 1e-6));
        }
}

// A 16-bit file of 257 times an 8-bit one gives, divided by 257, the 8-bit
// file's result within one unit.
TEST_F(CliDeep, SixteenBitCopyOfAnEightBitFileAgreesWithItsResult)
{
  for (GimpImageType type : {GIMP_GRAY_IMAGE, GIMP_RGBA_IMAGE})
    for (const char *ext : {".png", ".tif"})
      {
        SCOPED_TRACE(std::string(ext) + " " + std::to_string(type));
        const Image eight = image_random(60, 50, type, 7);
        std::string error;
        ASSERT_TRUE(image_save(path(std::string("eight") + ext), eight, &error)) << error;
        const reference::Image r = as_reference(eight);
        float_reference::Image wide;
        wide.width = r.width;
        wide.height = r.height;
        wide.nchannels = r.bpp;
        wide.ncolors = layout_colors(type);
        // Multiplying by 257 maps 255 to 65535 exactly, so 100 becomes 25700 and the stored
        // fraction equals 100 / 255.
        for (guchar b : r.pixels)
          wide.pixels.push_back(b * 257 / 65535.0);
        // The index relies on the order of KINDS: the first entry must be the PNG kind and the
        // second the 16-bit TIFF one.
        const Kind &kind = deep_file::KINDS[ext[1] == 'p' ? 0 : 1];
        deep_file::write(path(std::string("wide") + ext), kind, wide);

        // Both files get the same settings, so depth is the one thing that differs between the two
        // runs.
        ASSERT_EQ(0, sharpen(with_settings({path(std::string("eight") + ext),
                                            path(std::string("eight-out") + ext)})));
        ASSERT_EQ(0, sharpen(with_settings(
                         {path(std::string("wide") + ext), path(std::string("wide-out") + ext)})));
        const Image eight_out = image_loaded(path(std::string("eight-out") + ext));
        const deep_file::Contents wide_out = deep_file::read(path(std::string("wide-out") + ext));
        // A mismatch has to stop the test here, because the loop uses one index for both buffers.
        ASSERT_EQ(eight_out.pixels.size(), wide_out.values.pixels.size());
        // The wide value is rounded to its 16-bit integer and then divided with truncation: 25700
        // to 25956 all count as 100. The allowance of one unit covers this and the 8-bit run's own
        // truncation.
        for (size_t i = 0; i < eight_out.pixels.size(); i++)
          ASSERT_LE(std::abs((int)std::lround(wide_out.values.pixels[i] * 65535) / 257 -
                             (int)eight_out.pixels[i]),
                    1)
              << "value " << i;
      }
}

// --auto and --out-dir on a deep file: the estimate is that of the values
// rounded to 8 bits, and the result keeps the depth.
TEST_F(CliDeep, AutoEstimatesFromTheEightBitValuesAndOutDirKeepsTheDepth)
{
  const Kind &kind = deep_file::KINDS[2];
  const Image photo = degrade::photo(200, 160, 2.5, 2, 21);
  const Estimate estimate = image_estimate(photo, 0, 0, photo.width, photo.height);
  ASSERT_EQ(ESTIMATE_BLUR, estimate.status) << estimate.message;
  const NitidorConfig &settings = estimate.settings;
  const reference::Image r = as_reference(photo);
  float_reference::Image values;
  values.width = r.width;
  values.height = r.height;
  values.nchannels = values.ncolors = 3;
  for (guchar b : r.pixels)
    values.pixels.push_back(b / 255.0);
  values = deep_file::stored(kind, values);
  deep_file::write(path("photo.tif"), kind, values);
  g_mkdir(path("out").c_str(), 0755);
  // The stages are judged on 8-bit runs; here the settings are.
  ASSERT_EQ(0, sharpen({path("photo.tif"), "--auto", "--halo-limit", "0", "--linear-light", "off",
                        "--out-dir", path("out")}));

  const deep_file::Contents got = deep_file::read(path("out/photo.tif"));
  EXPECT_EQ(32, got.bits);
  EXPECT_TRUE(got.floating);
  EXPECT_EQ("", float_reference::first_difference(
                    float_reference::expected_image(values, designed_filter(settings),
                                                    {0, 0, r.width, r.height}),
                    got.values, 0, 1e-6));
}

// The float path gives the same bytes on every run and thread count, and a
// filter of one weight gives the file back exactly: no conversion on the way
// may round differently from one run to the next.
TEST_F(CliDeep, FloatResultsAreTheSameBytesOnEveryRunAndThreadCount)
{
  const Kind &kind = deep_file::KINDS[2];
  for (const deep_fixture::Layout &layout : {LAYOUTS[0], LAYOUTS[3]})
    {
      SCOPED_TRACE(layout.name);
      const float_reference::Image values = deep_file::stored(
          kind, float_reference::random_image(300, 200, layout.nchannels, layout.ncolors, -0.3,
                                              1.4, 61));
      deep_file::write(path("in.tif"), kind, values);
      std::vector<double> first;
      for (const char *threads : {"1", "2", "15"})
        for (int run = 0; run < 6; run++)
          {
            SCOPED_TRACE(std::string(threads) + " threads, run " + std::to_string(run));
            int status = -1;
            cli_output(NITIDOR_CLI,
                       {"sharpen", "-f", path("in.tif"), path("same.tif"), "--mat-size", "0",
                        "--threads", threads},
                       &status);
            ASSERT_EQ(0, status);
            EXPECT_EQ(values.pixels, deep_file::read(path("same.tif")).values.pixels);
            cli_output(NITIDOR_CLI,
                       with_settings({"sharpen", "-f", path("in.tif"), path("out.tif"), "--threads",
                                      threads}),
                       &status);
            ASSERT_EQ(0, status);
            const std::vector<double> got = deep_file::read(path("out.tif")).values.pixels;
            if (first.empty())
              first = got;
            EXPECT_EQ(first, got);
          }
    }
}

// Alpha is never filtered: every value, NaN and the infinities too, comes
// back as stored. A colour sum that is NaN is written as 0.
TEST_F(CliDeep, FloatAlphaIsKeptAsStoredAndANanColourBecomesZero)
{
  const double nan = std::nan(""), inf = HUGE_VAL;
  const std::vector<double> odd = {nan, inf, -inf, 2.5, -0.5, 0.25};
  float_reference::Image values;
  values.width = (int)odd.size();
  values.height = 2;
  values.nchannels = 2;
  values.ncolors = 1;
  for (int y = 0; y < 2; y++)
    for (double v : odd)
      values.pixels.insert(values.pixels.end(), {y ? 0.5 : v, y ? v : 1.0});
  deep_file::write(path("in.tif"), deep_file::KINDS[2], values);
  ASSERT_EQ(0, sharpen({path("in.tif"), path("out.tif"), "--mat-size", "0"}));
  const std::vector<double> got = deep_file::read(path("out.tif")).values.pixels;
  ASSERT_EQ(got.size(), values.pixels.size());
  for (size_t i = 0; i < odd.size(); i++)
    {
      SCOPED_TRACE(odd[i]);
      const double colour = got[2 * i], alpha = got[2 * (odd.size() + i) + 1];
      EXPECT_EQ(colour, std::isnan(odd[i]) ? 0.0 : odd[i]);
      if (std::isnan(odd[i]))
        EXPECT_TRUE(std::isnan(alpha));
      else
        EXPECT_EQ(alpha, odd[i]);
    }
}

// Depths the CLI does not read are refused in one line, exit 2; a deep image
// is not written where its depth cannot go, nor read beyond --max-pixels.
TEST_F(CliDeep, OtherDepthsAndOutputsThatCannotHoldTheDepthAreRefused)
{
  // says is a fragment the error message must contain, naming the depth that was refused.
  struct Case
  {
    const char *name;
    uint16_t bps, format;
    const char *says;
  };
  const Case cases[] = {
      {"u32.tif", 32, SAMPLEFORMAT_UINT, "32-bit integer"},
      {"half.tif", 16, SAMPLEFORMAT_IEEEFP, "16-bit floating-point"},
      {"double.tif", 64, SAMPLEFORMAT_IEEEFP, "64-bit floating-point"},
      {"signed.tif", 16, SAMPLEFORMAT_INT, "signed"},
  };
  for (const Case &c : cases)
    {
      SCOPED_TRACE(c.name);
      TIFF *tif = TIFFOpen(path(c.name).c_str(), "w");
      ASSERT_NE(tif, nullptr);
      // TIFFSetField is variadic and cannot convert its arguments, so the suffix and the cast give
      // each tag the type libtiff reads.
      TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, 2u);
      TIFFSetField(tif, TIFFTAG_IMAGELENGTH, 1u);
      TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, (uint16_t)1);
      TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, c.bps);
      TIFFSetField(tif, TIFFTAG_SAMPLEFORMAT, c.format);
      TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
      // Two pixels of one sample: 4 bytes at 16 bits, 16 bytes at 64 bits.
      std::vector<unsigned char> row(2 * c.bps / 8, 0);
      ASSERT_GE(TIFFWriteScanline(tif, row.data(), 0, 0), 0);
      // Closing writes the TIFF directory, so it has to happen before the file is loaded.
      TIFFClose(tif);
      Image image;
      std::string error;
      // The loader is tested directly for its message, then the command for its exit status.
      EXPECT_FALSE(image_load(path(c.name), &image, &error));
      EXPECT_NE(error.find(c.says), std::string::npos) << error;
      EXPECT_EQ(error.find('\n'), std::string::npos) << error;
      EXPECT_EQ(2, sharpen({path(c.name), path("out.tif")}));
    }

  // 8 x 8 is 64 pixels, just one more than the limit of 63 used below, so a limit that is off by
  // one would show.
  float_reference::Image values = float_reference::random_image(8, 8, 1, 1, 0, 1, 3);
  deep_file::write(path("grey16.png"), deep_file::KINDS[0], values);
  deep_file::write(path("grey.tif"), deep_file::KINDS[2], values);
  // A 16-bit image has no place in a JPEG, nor the floating-point one below in a PNG; both are
  // refused rather than reduced to a lower depth.
  EXPECT_EQ(2, sharpen({path("grey16.png"), path("grey.jpg")}));
  EXPECT_EQ(2, sharpen({path("grey16.png"), path("small.png"), "--max-pixels", "63"}));
  EXPECT_EQ(2, sharpen({path("grey.tif"), path("small.tif"), "--max-pixels", "63"}));
  EXPECT_EQ(2, sharpen({path("grey.tif"), path("grey.png")}));
  // Checked once after all the runs, since every refused command must leave its output path
  // without a file. out.tif stands for all four cases above.
  EXPECT_FALSE(g_file_test(path("out.tif").c_str(), G_FILE_TEST_EXISTS));
  EXPECT_FALSE(g_file_test(path("grey.jpg").c_str(), G_FILE_TEST_EXISTS));
  EXPECT_FALSE(g_file_test(path("grey.png").c_str(), G_FILE_TEST_EXISTS));
  EXPECT_FALSE(g_file_test(path("small.png").c_str(), G_FILE_TEST_EXISTS));
  EXPECT_FALSE(g_file_test(path("small.tif").c_str(), G_FILE_TEST_EXISTS));
}

}  // namespace
