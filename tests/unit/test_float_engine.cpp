// The float path against the per-pixel float reference: layouts, sizes down
// to 1 x 1 and below the border, several bands, areas at the edges, values
// outside 0 .. 1 and NaN; its progress and early stop; and its agreement with
// the 8-bit path on an image that both can hold.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "kernels/floatconv.h"
#include "support/engine_fixture.h"
#include "support/float_reference.h"
#include "support/reference.h"

namespace
{

using engine_fixture::FilterMatrix;
using engine_fixture::Progress;
using reference::Rect;

// A FloatImage over a float_reference::Image that checks every rectangle it
// is asked for and logs the rows written.
struct Host
{
  float_reference::Image img;
  std::vector<Rect> writes;

  static void read(void *data, int x, int y, int width, int height, double *dst)
  {
    const float_reference::Image &img = static_cast<Host *>(data)->img;
    EXPECT_TRUE(x >= 0 && y >= 0 && width > 0 && height > 0 && x + width <= img.width &&
                y + height <= img.height)
        << x << "," << y << " " << width << "x" << height;
    for (int r = 0; r < height; r++)
      dst = std::copy_n(img.at(x, y + r), (size_t)width * img.nchannels, dst);
  }

  static void write(void *data, int x, int y, int width, int height, const double *src)
  {
    Host *host = static_cast<Host *>(data);
    host->writes.push_back({x, y, width, height});
    const size_t n = (size_t)width * host->img.nchannels;
    for (int r = 0; r < height; r++, src += n)
      std::copy_n(src, n, host->img.at(x, y + r));
  }

  FloatImage image()
  {
    return {img.width, img.height, img.ncolors, img.nchannels, read, write, this};
  }
};

void run(Host *host, const reference::Filter &f, const Rect &area, Progress *progress)
{
  FilterMatrix matrix(f);
  FloatImage image = host->image();
  BdClosure closure;
  bd_closure_init(&closure, Progress::report, progress);
  convolve_float_image(&image, area.x, area.y, area.width, area.height, &matrix.mat, f.size,
                       &closure);
}

struct Case
{
  const char *name;
  int width, height, nchannels, ncolors, size;
  Rect area;  // empty: the whole image
  bool nan;   // one pixel is not a number
};

const Case cases[] = {
    {"one_pixel", 1, 1, 1, 1, 11, {}, false},
    {"narrower_than_border", 3, 200, 2, 1, 11, {}, false},
    {"shorter_than_border", 200, 2, 3, 3, 7, {}, false},
    {"several_bands_rgba", 150, 300, 4, 3, 11, {}, false},
    {"top_left_edge", 150, 300, 3, 3, 5, {0, 0, 40, 70}, false},
    {"bottom_right_edge", 150, 300, 1, 1, 3, {100, 250, 50, 50}, false},
    {"inner_identity", 97, 130, 4, 3, 1, {10, 60, 30, 10}, false},
    {"largest_dialog_filter", 60, 140, 3, 3, 51, {}, false},
    {"not_a_number", 40, 90, 2, 1, 5, {}, true},
};

class FloatRun : public ::testing::TestWithParam<Case>
{
};

TEST_P(FloatRun, MatchesReference)
{
  const Case &c = GetParam();
  Host host;
  // Beyond 0 .. 1 on both sides: nothing may be clamped.
  host.img = float_reference::random_image(c.width, c.height, c.nchannels, c.ncolors, -0.2, 1.3, 7);
  if (c.nan)
    host.img.at(c.width / 2, c.height / 2)[0] = std::numeric_limits<double>::quiet_NaN();
  const reference::Filter f = reference::random_filter(c.size, 0.3, 11);
  const Rect area = c.area.width ? c.area : Rect{0, 0, c.width, c.height};
  const float_reference::Image want = float_reference::expected_image(host.img, f, area);

  Progress progress;
  run(&host, f, area, &progress);
  EXPECT_EQ("", float_reference::first_difference(want, host.img, 0, 1e-6));
  // The reference writes none either: a NaN sum is 0.
  for (size_t i = 0; i < host.img.pixels.size(); i++)
    ASSERT_FALSE(std::isnan(host.img.pixels[i])) << "NaN written at value " << i;
  ASSERT_FALSE(progress.fractions.empty());
  EXPECT_EQ(1.0, progress.fractions.back());
}

INSTANTIATE_TEST_SUITE_P(Cases, FloatRun, ::testing::ValuesIn(cases),
                         [](const ::testing::TestParamInfo<Case> &info) {
                           return std::string(info.param.name);
                         });

// Bands of 64 rows, each written whole before its report; a refusal stops
// the run there, the rows below untouched.
TEST(FloatEngine, ReportsEachBandAndStopsAtARefusal)
{
  const reference::Filter f = reference::random_filter(11, 0.3, 3);
  for (size_t refuse_at : {0, 1, 2})
    {
      SCOPED_TRACE(::testing::Message() << "refused at call " << refuse_at);
      Host host;
      host.img = float_reference::random_image(50, 200, 3, 3, 0.0, 1.0, 5);
      const float_reference::Image before = host.img;
      const float_reference::Image want =
          float_reference::expected_image(host.img, f, {0, 10, 50, 190});
      Progress progress;
      progress.refuse_at = refuse_at;
      run(&host, f, {0, 10, 50, 190}, &progress);

      const std::vector<double> all = {64 / 190.0, 128 / 190.0, 1.0};
      const size_t nbands = refuse_at ? refuse_at : all.size();
      EXPECT_EQ(std::vector<double>(all.begin(), all.begin() + nbands), progress.fractions);
      ASSERT_EQ(nbands, host.writes.size());
      for (size_t b = 0; b < nbands; b++)
        {
          EXPECT_EQ(10 + 64 * (int)b, host.writes[b].y);
          EXPECT_EQ(50, host.writes[b].width);
        }
      const int end = std::min(200, 10 + 64 * (int)nbands);
      for (int y = 0; y < 200; y++)
        {
          const float_reference::Image &which = y >= 10 && y < end ? want : before;
          for (int x = 0; x < 50; x++)
            for (int k = 0; k < 3; k++)
              ASSERT_DOUBLE_EQ(which.at(x, y)[k], host.img.at(x, y)[k]) << x << "," << y;
        }
    }
}

// What a 16-bit image of 257 times an 8-bit one reads as, v / 255, filtered
// and stored back to 16 bits by rounding, divides by 257 into the 8-bit
// path's result within one unit.
TEST(FloatEngine, SixteenBitCopyOfAnEightBitImageAgreesWithTheEightBitPath)
{
  for (int ncolors : {1, 3})
    {
      const reference::Image bytes = reference::random_image(90, 140, ncolors, ncolors, 21);
      const reference::Filter f = reference::random_filter(11, 0.3, 23);
      const Rect whole = {0, 0, 90, 140};
      const reference::Image eight = reference::expected_drawable(bytes, f, whole, 64, 64);

      Host host;
      host.img = float_reference::random_image(90, 140, ncolors, ncolors, 0.0, 0.0, 0);
      for (size_t i = 0; i < bytes.pixels.size(); i++)
        host.img.pixels[i] = bytes.pixels[i] * 257 / 65535.0;
      Progress progress;
      run(&host, f, whole, &progress);
      for (size_t i = 0; i < bytes.pixels.size(); i++)
        {
          const int u16 = (int)std::round(std::clamp(host.img.pixels[i], 0.0, 1.0) * 65535.0);
          ASSERT_LE(std::abs(u16 / 257 - eight.pixels[i]), 1) << "value " << i;
        }
    }
}

}  // namespace
