// The stages after the filter: the halo limit's exact values on a step, a
// clipped highlight and shadow and a flat area; the strength's two ends;
// linear light on flat areas and the transfer curve's round trip; and the
// engine's runs with the stages against the per-pixel reference, at either
// tile size, several thread counts, for a drawable and a preview, and the
// float path beside the 8-bit one.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "common/threadpool.h"
#include "kernels/floatconv.h"
#include "host/memhost.h"
#include "kernels/halo.h"
#include "kernels/transfer.h"
#include "support/engine_fixture.h"
#include "support/post_reference.h"
#include "support/reference.h"

namespace
{

using namespace engine_fixture;
using reference::Rect;

struct HaloCase
{
  const char *name;
  double amount;
  std::vector<double> input;    // one row, the window's margin of 1 on each side
  std::vector<double> results;  // one per inner pixel
  std::vector<double> want;
};

// Window radius 1 and margin 2, with 255 as full light; the excursion beyond
// taken back whole, or half of it.
const HaloCase halo_cases[] = {
    {"step_edge",
     1.0,
     {10, 10, 10, 10, 200, 200, 200, 200},
     {12, 3, -30, 240, 203, 199},
     {12, 8, 8, 202, 202, 199}},
    {"step_edge_half_taken_back",
     0.5,
     {10, 10, 10, 10, 200, 200, 200, 200},
     {12, 3, -30, 240, 203, 199},
     {12, 5.5, -11, 221, 202.5, 199}},
    {"clipped_highlight_gets_no_dark_ring",
     0.5,
     {40, 40, 40, 255, 255, 40, 40, 40},
     {36, 30, 255, 270, 25, 41},
     {37, 40, 255, 263.5, 40, 41}},
    {"clipped_shadow_gets_no_bright_ring",
     1.0,
     {0, 0, 0, 0, 120, 120, 120, 120},
     {5, -3, 30, 130, 119, 125},
     {0, -2, 30, 120, 119, 122}},
    {"flat_area",
     1.0,
     {100, 100, 100, 100, 100, 100, 100, 100},
     {97, 100, 104, 101, 98, 103},
     {98, 100, 102, 101, 98, 102}},
    {"not_a_number_is_no_bound",
     1.0,
     {NAN, 50, 50, NAN, 60, 60, 60, 60},
     {40, 70, 55, 61, 63, 59},
     {48, 52, 55, 61, 62, 59}},
};

// The row as the middle of three equal rows, and as a column of one pixel:
// the window spans both directions.
TEST(HaloLimit, ExactValues)
{
  for (const HaloCase &c : halo_cases)
    {
      SCOPED_TRACE(c.name);
      const int n = (int)c.results.size();
      std::vector<double> rows;
      for (int k = 0; k < 3; k++)
        rows.insert(rows.end(), c.input.begin(), c.input.end());
      std::vector<double> out = c.results;
      halo_limit_rows(rows.data(), n + 2, 1, 1, n, 1, 1, 2.0, c.amount, 255.0, out.data(), 1, n);
      EXPECT_EQ(c.want, out);

      std::vector<double> column;
      for (double v : c.input)
        column.insert(column.end(), {v, v, v});
      out = c.results;
      halo_limit_rows(column.data(), 3, 1, 1, 1, n, 1, 2.0, c.amount, 255.0, out.data(), 1, 1);
      EXPECT_EQ(c.want, out);
    }
}

TEST(Transfer, RoundTripOfEveryByteWithinOneLevel)
{
  const double *table = transfer_decode_bytes();
  for (int b = 0; b < 256; b++)
    {
      EXPECT_EQ(transfer_decode(b / 255.0), table[b]);
      const double back = 255 * transfer_encode(table[b]);
      EXPECT_LE(std::fabs(back - b), 1e-9) << b;
      EXPECT_EQ(b, (int)std::lround(back));
    }
  // Mirrored beyond the range, so float images keep such values.
  EXPECT_DOUBLE_EQ(-transfer_decode(0.5), transfer_decode(-0.5));
  EXPECT_NEAR(1.7, transfer_encode(transfer_decode(1.7)), 1e-12);
}

class PostEngine : public ::testing::Test
{
protected:
  void SetUp() override
  {
    memhost::reset();
    threads_before = thread_pool_threads();
  }
  void TearDown() override { thread_pool_set_threads(threads_before); }

  int threads_before = 0;
};

// Blocks of random levels, some black or white, with a little noise: steps
// the halo limit acts on and clipped areas.
reference::Image block_image(int width, int height, int bpp, int ncolors, unsigned seed)
{
  reference::Image img = reference::random_image(width, height, bpp, ncolors, seed);
  std::mt19937 gen(seed);
  std::vector<int> levels(64 * 64);
  for (int &level : levels)
    level = gen() % 5 == 0 ? (gen() % 2) * 255 : (int)(gen() % 256);
  for (int y = 0; y < height; y++)
    for (int x = 0; x < width; x++)
      for (int k = 0; k < ncolors; k++)
        {
          const int level = levels[(y / 9 % 64) * 64 + (x / 7 + k) % 64];
          const int noise = (int)(gen() % 5) - 2;
          img.at(x, y)[k] = (guchar)std::clamp(level + noise * (level % 255 != 0), 0, 255);
        }
  return img;
}

// A random filter of unit sum, so flat areas stay flat.
reference::Filter unit_filter(int size, unsigned seed)
{
  reference::Filter f = reference::random_filter(size, 0.2, seed);
  double sum = 0;
  for (double w : f.weights)
    sum += w;
  for (double &w : f.weights)
    w /= sum;
  return f;
}

PostFilter engine_post(const post_reference::Post &p)
{
  return {p.halo_radius, p.halo_margin, p.halo_amount, p.strength, p.linear_light};
}

// A run into the drawable's shadow, merged over the whole drawable: the
// areas given reach the drawable's right and bottom edges and start in its
// first tile, so every tile is written.
std::vector<guchar> drawable_run(gint32 id, const reference::Filter &f, const Rect &area,
                                 const PostFilter &post)
{
  Progress progress;
  convolve_drawable(id, f, area, &progress, post);
  memhost::clear_selection(id);
  gimp_drawable_merge_shadow(id, TRUE);
  return memhost::pixels(id);
}

TEST_F(PostEngine, RunsMatchReferenceAtEveryTileSizeAndThreadCount)
{
  const post_reference::Post posts[] = {
      {3, 2.0, 1.0, 1.0, false},   // the halo limit alone
      {2, 0.0, 0.6, 0.6, false},   // taking back a share, with strength
      {0, 0.0, 1.0, 0.35, false},  // strength alone
      {0, 0.0, 1.0, 1.0, true},    // linear light alone
      {4, 3.5, 0.8, 0.8, true},    // all three, the window wider than some filters
  };
  const Layout layouts[] = {GRAY, GRAYA, RGB, RGBA};
  int n = 0;
  for (const post_reference::Post &p : posts)
    for (int tile : {64, 128})
      for (int threads : {1, 3, 5})
        {
          n++;
          const Layout &layout = layouts[n % 4];
          const int size = 1 + 2 * (n % 5 + 1);  // 3 .. 11
          const bool preview = n % 3 == 0;
          const int width = 150 + n % 7 * 13, height = 140 + n % 5 * 17;
          const Rect area = preview ? Rect{n % 11, 3 + n % 9, width - 20, height - 15}
                                    : Rect{n % 11, 3 + n % 9, width - n % 11, height - 3 - n % 9};
          SCOPED_TRACE(::testing::Message()
                       << "post " << p.halo_radius << "/" << p.halo_margin << "/"
                       << p.halo_amount << "/" << p.strength
                       << "/" << p.linear_light << ", tile " << tile << ", threads " << threads
                       << ", bpp " << layout.bpp << ", size " << size
                       << (preview ? ", preview" : ", drawable"));
          memhost::reset();
          memhost::set_tile_size(tile);
          thread_pool_set_threads(threads);
          const reference::Image img = block_image(width, height, layout.bpp, layout.ncolors, n);
          const reference::Filter f = reference::random_filter(size, 0.3, 50 + n);
          const gint32 id = make_drawable(img, layout);
          Progress progress;
          if (preview)
            EXPECT_EQ("", first_difference(post_reference::expected_preview(img, f, p, area),
                                           run_on_preview(id, f, area, &progress, engine_post(p))));
          else
            EXPECT_EQ("", first_difference(post_reference::expected_drawable(img, f, p, area, tile),
                                           drawable_run(id, f, area, engine_post(p))));
        }
}

// 0 % is the input byte for byte; 100 % through the stages (a halo limit too
// wide to bind) is the plain filter's result byte for byte.
TEST_F(PostEngine, StrengthEnds)
{
  for (const Layout &layout : {GRAY, RGBA})
    {
      // No clipped level, which would hold the halo limit's margin at 0.
      reference::Image img = block_image(170, 150, layout.bpp, layout.ncolors, 3);
      for (guchar &b : img.pixels)
        b = (guchar)std::clamp((int)b, 1, 254);
      const reference::Filter f = reference::random_filter(9, 0.4, 4);
      const Rect whole = {0, 0, 170, 150};

      memhost::reset();
      EXPECT_EQ("", first_difference(img, drawable_run(make_drawable(img, layout), f, whole,
                                                       {0, 0.0, 1.0, 0.0, false})));
      EXPECT_EQ("", first_difference(img, drawable_run(make_drawable(img, layout), f, whole,
                                                       {3, 0.0, 1.0, 0.0, true})));
      const std::vector<guchar> plain =
          drawable_run(make_drawable(img, layout), f, whole, post_filter_off);
      const reference::Image want = reference::expected_drawable(img, f, whole, 128, 128);
      EXPECT_EQ("", first_difference(want, plain));
      EXPECT_EQ("", first_difference(want, drawable_run(make_drawable(img, layout), f, whole,
                                                        {2, 1e9, 1.0, 1.0, false})));
    }
}

// A filter of unit sum leaves a flat area as it is in linear light too, at
// every level, black and white included.
TEST_F(PostEngine, LinearLightKeepsFlatAreasFlat)
{
  const reference::Filter f = unit_filter(11, 8);
  for (int level : {0, 1, 2, 9, 10, 11, 50, 128, 200, 254, 255})
    {
      SCOPED_TRACE(level);
      reference::Image img = reference::random_image(80, 70, 3, 3, 1);
      std::fill(img.pixels.begin(), img.pixels.end(), (guchar)level);
      memhost::reset();
      EXPECT_EQ("", first_difference(img, drawable_run(make_drawable(img, RGB), f, {0, 0, 80, 70},
                                                       {0, 0.0, 1.0, 1.0, true})));
    }
}

// The float path's stages on v / 255 agree with the 8-bit path's within the
// 8-bit rounding.
TEST(PostFloat, AgreesWithTheEightBitPath)
{
  struct Host
  {
    std::vector<double> values;
    int width;
    static void read(void *data, int x, int y, int width, int height, double *dst)
    {
      Host *h = static_cast<Host *>(data);
      for (int r = 0; r < height; r++)
        dst = std::copy_n(&h->values[((size_t)(y + r) * h->width + x) * 3], width * 3, dst);
    }
    static void write(void *data, int x, int y, int width, int height, const double *src)
    {
      Host *h = static_cast<Host *>(data);
      for (int r = 0; r < height; r++, src += width * 3)
        std::copy_n(src, width * 3, &h->values[((size_t)(y + r) * h->width + x) * 3]);
    }
  };
  const int width = 120, height = 150;
  const reference::Image img = block_image(width, height, 3, 3, 12);
  const reference::Filter f = unit_filter(9, 13);
  for (const post_reference::Post &p :
       {post_reference::Post{3, 2.0, 0.6, 0.7, false}, post_reference::Post{2, 1.0, 1.0, 1.0, true}})
    {
      Host host{{}, width};
      for (guchar b : img.pixels)
        host.values.push_back(b / 255.0);
      FloatImage image = {width, height, 3, 3, Host::read, Host::write, &host};
      FilterMatrix matrix(f);
      Progress progress;
      BdClosure closure;
      bd_closure_init(&closure, Progress::report, &progress);
      convolve_float_image(&image, 0, 0, width, height, &matrix.mat, f.size, &closure,
                           engine_post(p));
      const reference::Image want =
          post_reference::expected_drawable(img, f, p, {0, 0, width, height}, 64);
      for (size_t i = 0; i < want.pixels.size(); i++)
        {
          const double v = std::clamp(host.values[i] * 255, 0.0, 255.0);
          ASSERT_LE(std::fabs(v - want.pixels[i]), 1.0) << "value " << i;
        }
    }
}

}  // namespace
