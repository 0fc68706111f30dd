// The convolution driver and its kernels, judged bit for bit against the
// per-pixel reference on the in-memory host.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "engine/conv.h"
#include "engine/samples.h"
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

  // The pixels (xs[c], ys[r]) of rect through the sampling engine.
  std::vector<guchar> run_samples(gint32 id, const reference::Filter &f, const Rect &rect,
                                  const std::vector<int> &xs, const std::vector<int> &ys,
                                  Progress *progress, SampleCache *cache = nullptr)
  {
    GimpDrawable *drawable = gimp_drawable_get(id);
    TileSource source;
    tile_source_init_from_drawable(&source, drawable, rect.x, rect.y, rect.width, rect.height);
    FilterMatrix matrix(f);
    BdClosure closure;
    bd_closure_init(&closure, Progress::report, progress);
    std::vector<guchar> out(xs.size() * ys.size() * drawable->bpp);
    convolve_samples(&source, rect.x, rect.y, rect.width, rect.height, xs.data(), (int)xs.size(),
                     ys.data(), (int)ys.size(), BOUNDARY_MIRROR, &matrix.mat, f.size, &closure,
                     out.data(), cache);
    gimp_drawable_detach(drawable);
    return out;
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

  // Every step-th column and row of the area, as a zoomed-out view samples
  // it, give the pixels of the whole computation.
  for (const int step : {1, 2, 3, 5, 6})
    {
      SCOPED_TRACE(::testing::Message() << "every " << step << " pixels");
      std::vector<int> xs, ys;
      for (int x = c.area.x + (step / 2) % c.area.width; x < c.area.x + c.area.width; x += step)
        xs.push_back(x);
      for (int y = c.area.y + (step / 2) % c.area.height; y < c.area.y + c.area.height; y += step)
        ys.push_back(y);
      reference::Image want = whole;
      want.width = (int)xs.size();
      want.height = (int)ys.size();
      want.pixels.clear();
      for (const int y : ys)
        for (const int x : xs)
          want.pixels.insert(want.pixels.end(), whole.at(x - c.area.x, y - c.area.y),
                             whole.at(x - c.area.x, y - c.area.y) + c.layout.bpp);
      Progress samples_progress;
      EXPECT_EQ("", first_difference(want, run_samples(id2, f, c.area, xs, ys, &samples_progress)));
      ASSERT_FALSE(samples_progress.fractions.empty());
      EXPECT_EQ(1.0, samples_progress.fractions.back());
    }
}

// Every third column and row of the area, from a cache: the rendering that
// fills it and those served by it give the whole computation's pixels, and
// only a wider filter or another area reads the drawable again.
TEST_P(ConvRun, SamplesFromTheCacheMatchReference)
{
  const RunCase &c = GetParam();
  memhost::set_tile_size(c.tile);
  const unsigned seed = c.width * 1000u + c.height + c.border + 7;
  const reference::Image img =
      reference::random_image(c.width, c.height, c.layout.bpp, c.layout.ncolors, seed);
  const gint32 id = make_drawable(img, c.layout);
  const auto every_third = [](int from, int count) {
    std::vector<int> v;
    for (int i = from + (count > 1); i < from + count; i += 3)
      v.push_back(i);
    return v;
  };
  const std::vector<int> xs = every_third(c.area.x, c.area.width);
  const std::vector<int> ys = every_third(c.area.y, c.area.height);
  const auto sampled = [&](const reference::Filter &f, const Rect &area) {
    const reference::Image whole = reference::expected_preview(img, f, area);
    std::vector<guchar> want;
    for (const int y : ys)
      for (const int x : xs)
        want.insert(want.end(), whole.at(x - area.x, y - area.y),
                    whole.at(x - area.x, y - area.y) + c.layout.bpp);
    reference::Image packed = whole;
    packed.width = (int)xs.size();
    packed.height = (int)ys.size();
    packed.pixels = want;
    return packed;
  };

  struct Step
  {
    const char *what;
    int border;
    bool moved;  // the area one row taller
    bool reads;
  };
  const Step steps[] = {{"fill", c.border, false, true},
                        {"same width", c.border, false, false},
                        {"narrower", std::max(0, c.border - 1), false, false},
                        {"wider", c.border + 1, false, true},
                        {"served after the wider fill", c.border, false, false},
                        {"another area", c.border, true, true}};
  SampleCache cache;
  sample_cache_init(&cache);
  unsigned n = 0;
  for (const Step &step : steps)
    {
      SCOPED_TRACE(step.what);
      Rect area = c.area;
      if (step.moved && area.y + area.height < c.height)
        area.height++;
      else if (step.moved)
        area.y--, area.height++;
      if (area.y < 0 || step.border > c.tile)
        continue;
      const reference::Filter f = reference::random_filter(2 * step.border + 1, 0.3, seed + ++n);
      const int refs = memhost::counters().tile_refs;
      Progress progress;
      EXPECT_EQ("", first_difference(sampled(f, area),
                                     run_samples(id, f, area, xs, ys, &progress, &cache)));
      EXPECT_EQ(step.reads, memhost::counters().tile_refs > refs);
      ASSERT_FALSE(progress.fractions.empty());
      EXPECT_EQ(1.0, progress.fractions.back());
    }
  sample_cache_finish(&cache);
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

// The sampled rows of a tile row are filtered while the next one is read:
// a refusal at the second report leaves the next tile row read, no further
// one, and the rows reported exact. The cache it was filling serves nothing:
// the next rendering reads the drawable again.
TEST_F(ConvTest, SamplesStopAtTheReportRefused)
{
  memhost::set_tile_size(64);
  const reference::Image img = reference::random_image(192, 320, 3, 3, 12);
  const reference::Filter f = reference::random_filter(5, 0.3, 13);
  const Rect area = {0, 0, 192, 320};
  std::vector<int> xs, ys;
  for (int x = 1; x < 192; x += 3)
    xs.push_back(x);
  for (int y = 2; y < 320; y += 4)
    ys.push_back(y);
  const gint32 id = make_drawable(img, RGB);
  SampleCache cache;
  sample_cache_init(&cache);
  Progress progress;
  progress.refuse_at = 2;
  const std::vector<guchar> got = run_samples(id, f, area, xs, ys, &progress, &cache);

  EXPECT_EQ(2u, progress.fractions.size());
  // The first fill reads tile rows 0 and 1, the shifts for tile rows 1 and
  // 2 read rows 2 and 3; three tiles each.
  EXPECT_EQ(12, memhost::counters().tile_refs);
  const reference::Image want = reference::expected_preview(img, f, area);
  for (size_t r = 0; r < ys.size() && ys[r] < 128; r++)
    for (size_t c = 0; c < xs.size(); c++)
      for (int k = 0; k < 3; k++)
        ASSERT_EQ(want.at(xs[c], ys[r])[k], got[(r * xs.size() + c) * 3 + k])
            << xs[c] << "," << ys[r];

  Progress whole;
  const std::vector<guchar> again = run_samples(id, f, area, xs, ys, &whole, &cache);
  EXPECT_EQ(12 + 5 * 3, memhost::counters().tile_refs);
  for (size_t r = 0; r < ys.size(); r++)
    for (size_t c = 0; c < xs.size(); c++)
      for (int k = 0; k < 3; k++)
        ASSERT_EQ(want.at(xs[c], ys[r])[k], again[(r * xs.size() + c) * 3 + k])
            << xs[c] << "," << ys[r];
  sample_cache_finish(&cache);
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
