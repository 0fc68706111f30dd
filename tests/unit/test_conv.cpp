// The convolution driver and its kernels, judged bit for bit against the
// per-pixel reference on the in-memory host.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "engine/conv.h"
#include "host/memhost.h"
#include "support/engine_fixture.h"
#include "support/reference.h"

#pragma GCC diagnostic ignored "-Wdeprecated-declarations"

namespace
{

using reference::Rect;

using namespace engine_fixture;

class ConvTest : public ::testing::Test
{
protected:
  void SetUp() override { memhost::reset(); }

  // A run into the drawable's shadow over area, then the shadow merged over
  // the selection `merge`.
  std::vector<guchar> run_on_drawable(gint32 id, const reference::Filter &f, const Rect &area,
                                      const Rect &merge, Progress *progress)
  {
    memhost::set_selection(id, merge.x, merge.y, merge.width, merge.height);
    convolve_drawable(id, f, area, progress);
    gimp_drawable_merge_shadow(id, TRUE);
    return memhost::pixels(id);
  }
};

struct RunCase
{
  const char *name;
  int width;
  int height;
  Layout layout;
  int tile;
  int border;
  Rect area;
};

const RunCase run_cases[] = {
    {"single_pixel", 1, 1, RGB, 64, 2, {0, 0, 1, 1}},
    {"tiny_both_ways", 4, 3, RGBA, 64, 5, {0, 0, 4, 3}},
    // Narrower than the border over many tile rows: every row must see what
    // the first one sees across the opposite edge.
    {"narrow_tall", 3, 300, GRAY, 64, 5, {0, 0, 3, 300}},
    {"narrow_tall_rgba", 2, 200, RGBA, 64, 2, {0, 70, 2, 100}},
    {"short_wide", 300, 3, GRAYA, 64, 5, {0, 0, 300, 3}},
    {"partial_tiles", 130, 70, RGB, 64, 1, {0, 0, 130, 70}},
    {"border_zero", 150, 100, RGB, 64, 0, {0, 0, 150, 100}},
    {"inside_one_tile_column", 200, 150, RGBA, 64, 5, {70, 10, 10, 100}},
    {"across_tile_edges", 200, 150, GRAY, 128, 2, {100, 120, 60, 20}},
    {"at_bottom_right_edge", 200, 150, GRAYA, 64, 5, {180, 130, 20, 20}},
    {"corner_pixel", 200, 150, RGB, 64, 5, {199, 149, 1, 1}},
    {"left_edge_second_tile_row", 200, 200, RGB, 64, 5, {0, 70, 30, 40}},
    {"several_tiles_128", 300, 260, RGBA, 128, 5, {0, 0, 300, 260}},
    {"several_tiles_64", 200, 140, GRAYA, 64, 1, {0, 0, 200, 140}},
    // More tile rows than the sampling's ring of rows holds, so it wraps.
    {"many_tile_rows", 150, 460, RGBA, 64, 5, {10, 3, 140, 450}},
};

void PrintTo(const RunCase &c, std::ostream *os) { *os << c.name; }

class ConvRun : public ConvTest, public ::testing::WithParamInterface<RunCase>
{
};

TEST_P(ConvRun, DrawableAndPreviewMatchReference)
{
  const RunCase &c = GetParam();
  memhost::set_tile_size(c.tile);
  const unsigned seed = c.width * 1000u + c.height + c.border;
  const reference::Image img =
      reference::random_image(c.width, c.height, c.layout.bpp, c.layout.ncolors, seed);
  const reference::Filter f = reference::random_filter(2 * c.border + 1, 0.3, seed + 1);

  // Merged over the whole touched tiles, so the pixels outside the area are
  // checked too.
  const Rect touched = reference::touched_rect(img, c.area, c.tile, c.tile);
  Progress progress;
  const gint32 id = make_drawable(img, c.layout);
  EXPECT_EQ("", first_difference(reference::expected_drawable(img, f, c.area, c.tile, c.tile),
                                 run_on_drawable(id, f, c.area, touched, &progress)));
  ASSERT_FALSE(progress.fractions.empty());
  EXPECT_EQ(1.0, progress.fractions.back());

  const gint32 id2 = make_drawable(img, c.layout);
  Progress preview_progress;
  const reference::Image whole = reference::expected_preview(img, f, c.area);
  EXPECT_EQ("", first_difference(whole, run_on_preview(id2, f, c.area, &preview_progress)));
}

INSTANTIATE_TEST_SUITE_P(Cases, ConvRun, ::testing::ValuesIn(run_cases),
                         [](const ::testing::TestParamInfo<RunCase> &info) {
                           return std::string(info.param.name);
                         });

// A tile inside a packed image needs no extension: the kernels can read the
// image itself as their source window.
struct KernelCase
{
  int ncolors;
  int bpp;
  int border;
};

const KernelCase kernel_cases[] = {
    {1, 1, 2}, {1, 2, 5}, {3, 3, 1}, {3, 4, 5}, {2, 3, 2}, {2, 3, 0}, {2, 2, 3},
};

void PrintTo(const KernelCase &c, std::ostream *os)
{
  *os << c.ncolors << " colours, " << c.bpp << " bytes, border " << c.border;
}

class KernelRun : public ::testing::TestWithParam<KernelCase>
{
};

TEST_P(KernelRun, InteriorTileMatchesReference)
{
  const KernelCase &c = GetParam();
  const int size = 2 * c.border + 1;
  const int w = 40, h = 30, tx = 12, ty = 9, tw = 16, th = 11;
  const reference::Image img = reference::random_image(w, h, c.bpp, c.ncolors, 7 + c.bpp);
  reference::Filter f = reference::random_filter(size, 0.3, 11 + c.ncolors);

  std::vector<guchar> out((size_t)tw * th * c.bpp);
  GimpTile tile = {};
  tile.ewidth = tw;
  tile.eheight = th;
  tile.bpp = c.bpp;
  tile.data = out.data();
  std::vector<guchar> src = img.pixels;
  convolve_tile(&tile, &src[((size_t)ty * w + tx) * c.bpp], w * c.bpp, c.ncolors, c.bpp,
                f.weights.data(), size);

  reference::Image want;
  want.width = tw;
  want.height = th;
  want.bpp = c.bpp;
  want.ncolors = c.ncolors;
  want.pixels.resize(out.size());
  for (int y = 0; y < th; y++)
    for (int x = 0; x < tw; x++)
      reference::expected_pixel(img, f, tx + x, ty + y, want.at(x, y));
  EXPECT_EQ("", first_difference(want, out));
}

INSTANTIATE_TEST_SUITE_P(Layouts, KernelRun, ::testing::ValuesIn(kernel_cases),
                         [](const ::testing::TestParamInfo<KernelCase> &info) {
                           return "colors" + std::to_string(info.param.ncolors) + "_bpp" +
                                  std::to_string(info.param.bpp) + "_border" +
                                  std::to_string(info.param.border);
                         });

TEST(Kernel, StoresClampedTruncatedSums)
{
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct
  {
    guchar value;
    double weight;
    guchar want;
  } cases[] = {
      {100, 3.0, 255},   // 300
      {32, -0.1, 0},     // -3.2
      {179, 0.1, 17},    // 17.9
      {255, 1.0, 255},   // exactly 255
      {2, 127.75, 255},  // 255.5
      {1, -0.5, 0},      // -0.5, not -0
      {200, nan, 0},
  };
  for (auto &c : cases)
    {
      // Two-byte grey with alpha: the alpha byte passes through untouched.
      guchar src[2] = {c.value, 0};
      guchar out[2] = {77, 77};
      GimpTile tile = {};
      tile.ewidth = 1;
      tile.eheight = 1;
      tile.data = out;
      double weight = c.weight;
      convolve_tile(&tile, src, 2, 1, 2, &weight, 1);
      EXPECT_EQ(c.want, out[0]) << int(c.value) << " * " << c.weight;
      EXPECT_EQ(0, out[1]);
    }
}

// Terms far apart in size make the order visible: only filter rows top to
// bottom, each left to right, cancel the two huge terms before either 1.0
// term is added; any other order loses at least one of them.
TEST(Kernel, SumsRowByRowLeftToRight)
{
  double weights[9] = {1e20, -1e20, 1.0, 1.0, 0, 0, 0, 0, 0};
  std::vector<guchar> src(9 * 3, 100);  // a 3 x 3 RGB window of one value
  guchar out[3] = {};
  GimpTile tile = {};
  tile.ewidth = 1;
  tile.eheight = 1;
  tile.data = out;
  convolve_tile(&tile, &src[4 * 3], 3 * 3, 3, 3, weights, 3);
  EXPECT_EQ(200, out[0]);
  EXPECT_EQ(200, out[2]);
}

TEST_F(ConvTest, ReportsFractionOfTilesInOrder)
{
  memhost::set_tile_size(64);
  const reference::Image img = reference::random_image(192, 128, 1, 1, 3);
  const reference::Filter f = reference::random_filter(3, 0.3, 4);
  Progress progress;
  run_on_drawable(make_drawable(img, GRAY), f, {10, 5, 170, 100}, {0, 0, 192, 128}, &progress);
  ASSERT_EQ(6u, progress.fractions.size());
  for (int i = 0; i < 6; i++)
    EXPECT_EQ((i + 1) / 6.0, progress.fractions[i]) << i;
}

TEST_F(ConvTest, StopsAtOnceWhenTheClosureRefuses)
{
  memhost::set_tile_size(64);
  const reference::Image img = reference::random_image(192, 192, 3, 3, 5);
  const reference::Filter f = reference::random_filter(5, 0.3, 6);
  const Rect area = {0, 0, 192, 128};
  Progress progress;
  progress.refuse_at = 2;
  const std::vector<guchar> got =
      run_on_drawable(make_drawable(img, RGB), f, area, {0, 0, 192, 192}, &progress);

  EXPECT_EQ(2u, progress.fractions.size());
  EXPECT_EQ(2, memhost::counters().shadow_zero_refs);
  // The first fill reads the two tile rows of the strip; a further shift
  // would read the third.
  EXPECT_EQ(6, memhost::counters().tile_refs);

  const reference::Image want = reference::expected_drawable(img, f, area, 64, 64);
  for (int y = 0; y < 64; y++)
    for (int x = 0; x < 128; x++)
      for (int k = 0; k < 3; k++)
        ASSERT_EQ(want.at(x, y)[k], got[((size_t)y * 192 + x) * 3 + k]) << x << "," << y;
}

TEST_F(ConvTest, EmptyAreaTouchesNothing)
{
  memhost::set_tile_size(64);
  const reference::Image img = reference::random_image(100, 100, 4, 3, 8);
  const reference::Filter f = reference::random_filter(3, 0.3, 9);
  for (const Rect area : {Rect{10, 10, 0, 20}, Rect{10, 10, 20, 0}, Rect{10, 10, -5, 20}})
    {
      memhost::reset();
      memhost::set_tile_size(64);
      Progress progress;
      const gint32 id = make_drawable(img, RGBA);
      convolve_drawable(id, f, area, &progress);
      EXPECT_EQ(img.pixels, memhost::pixels(id));
      EXPECT_TRUE(progress.fractions.empty());
      EXPECT_EQ(0, memhost::counters().tile_refs);
      EXPECT_EQ(0, memhost::counters().shadow_zero_refs);
    }
}

TEST_F(ConvTest, RefusesBorderBeyondTileSize)
{
  memhost::set_tile_size(64);
  const reference::Image img = reference::random_image(200, 200, 1, 1, 10);
  const reference::Filter f = reference::random_filter(2 * 65 + 1, 0.01, 11);
  const gint32 id = make_drawable(img, GRAY);
  Progress progress;
  EXPECT_DEATH(run_on_drawable(id, f, {0, 0, 200, 200}, {0, 0, 200, 200}, &progress),
               "assertion failed: \\(border <= tile_width\\(\\)\\)");
}

}  // namespace
