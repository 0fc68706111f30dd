// The vector kernels and the multithreaded pipeline of the convolution
// engine, judged bit for bit against the per-pixel reference: both kernel
// paths on every layout and row width, random runs at several thread counts,
// early stops and progress with workers running, a run nested in the
// progress closure of another, and the thread settings.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "engine/conv.h"
#include "kernels/kernels.h"
#include "common/threadpool.h"
#include "host/memhost.h"
#include "support/engine_fixture.h"
#include "support/reference.h"

#pragma GCC diagnostic ignored "-Wdeprecated-declarations"

namespace
{

using reference::Rect;

using namespace engine_fixture;

const Layout layouts[] = {GRAY, GRAYA, RGB, RGBA};

std::vector<const KernelPath *> runnable_paths()
{
  std::vector<const KernelPath *> paths = {&kernel_path_portable};
  if (__builtin_cpu_supports("avx2"))
    paths.push_back(&kernel_path_avx2);
  return paths;
}

// The interior pixels of img, computed by a path's kernels on rows widened
// by the same path, against the reference's sums.
void expect_kernel_matches(const KernelPath *path, const reference::Image &img,
                           const reference::Filter &f, int width, int height)
{
  const int m = f.size / 2;
  const int npixels = width + f.size - 1;
  const int nelems = width * img.ncolors;
  const int stride =
      (nelems + KERNEL_LANES - 1) / KERNEL_LANES * KERNEL_LANES + (f.size - 1) * img.ncolors;
  std::vector<double> plane((size_t)stride * (height + f.size - 1), 0.0);
  for (int r = 0; r < height + f.size - 1; r++)
    path->widen_row(img.at(0, r), img.bpp, img.ncolors, npixels, &plane[(size_t)r * stride]);

  // Alpha bytes are not the kernel's: they keep the reference's value.
  reference::Image want;
  want.width = width;
  want.height = height;
  want.bpp = img.bpp;
  want.ncolors = img.ncolors;
  want.pixels.resize((size_t)width * height * img.bpp);
  for (int y = 0; y < height; y++)
    for (int x = 0; x < width; x++)
      reference::expected_pixel(img, f, x + m, y + m, want.at(x, y));
  // Guard bytes after the rows catch lanes stored past a row's end.
  const size_t guard = 64;
  std::vector<guchar> got = want.pixels;
  got.resize(want.pixels.size() + guard, 0x5A);
  for (int y = 0; y < height; y++)
    for (int x = 0; x < width; x++)
      for (int k = 0; k < img.ncolors; k++)
        got[((size_t)y * width + x) * img.bpp + k] = 0xA5;
  path->filter_rows(plane.data(), stride, nelems, height, img.ncolors, img.bpp, f.weights.data(),
                    f.size, got.data(), width * img.bpp);
  EXPECT_EQ("", first_difference(want, got.data(), want.pixels.size()))
      << path->name << ", " << img.ncolors << " colours in " << img.bpp << " bytes, " << width
      << " x " << height << ", size " << f.size;
  EXPECT_EQ(std::vector<guchar>(guard, 0x5A), std::vector<guchar>(got.end() - guard, got.end()))
      << path->name << ": stored past the last row, " << width << " x " << height;
}

TEST(KernelPaths, EveryWidthHeightAndLayoutMatchesReference)
{
  struct
  {
    int ncolors;
    int bpp;
  } pixel_layouts[] = {{1, 1}, {1, 2}, {3, 3}, {3, 4}, {2, 3}};
  for (const KernelPath *path : runnable_paths())
    for (auto layout : pixel_layouts)
      for (int size : {1, 3, 7})
        for (int height : {1, 2, 3, 6})
          for (int width = 1; width <= 45; width += (width < 20 ? 1 : 6))
            {
              const unsigned seed = width * 131u + height * 7u + size;
              const reference::Image img = reference::random_image(
                  width + size - 1, height + size - 1, layout.bpp, layout.ncolors, seed);
              expect_kernel_matches(path, img, reference::random_filter(size, 0.4, seed + 1), width,
                                    height);
            }
}

// Sums that must clamp, truncate or give NaN, lane by lane: the centre weight
// scales one value per pixel, the others add nothing or a non-number.
TEST(KernelPaths, ClampTruncationAndNaNPerLane)
{
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const double centre_weights[] = {3.0, -0.1, 0.1, 1.0, 127.75, -0.5, 1.0 / 255, nan, inf, -inf};
  for (const KernelPath *path : runnable_paths())
    for (double centre : centre_weights)
      {
        reference::Filter f;
        f.size = 3;
        f.weights.assign(9, 0.0);
        f.weights[4] = centre;
        // Every value, including 0 (0 times infinity is NaN), across all lanes.
        reference::Image img = reference::random_image(40 + 2, 7 + 2, 3, 3, 99);
        for (size_t i = 0; i < img.pixels.size(); i++)
          img.pixels[i] = (guchar)(i * 37);
        expect_kernel_matches(path, img, f, 40, 7);
      }
}

class FastEngine : public ::testing::Test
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

// A run into the drawable's shadow over area, merged over the whole drawable.
std::vector<guchar> run_on_drawable(gint32 id, const reference::Filter &f, const Rect &area,
                                    Progress *progress)
{
  convolve_drawable(id, f, area, progress);
  memhost::clear_selection(id);
  gimp_drawable_merge_shadow(id, TRUE);
  return memhost::pixels(id);
}

// Runs where the shadow tiles outside the area stay zero: the reference's
// drawable with the untouched tiles' pixels zeroed, as the merge copies them.
reference::Image expected_merge(const reference::Image &img, const reference::Filter &f,
                                const Rect &area, int tile)
{
  reference::Image want = reference::expected_drawable(img, f, area, tile, tile);
  const Rect touched = reference::touched_rect(img, area, tile, tile);
  for (int y = 0; y < img.height; y++)
    for (int x = 0; x < img.width; x++)
      if (x < touched.x || x >= touched.x + touched.width || y < touched.y ||
          y >= touched.y + touched.height)
        std::fill(want.at(x, y), want.at(x, y) + img.bpp, 0);
  return want;
}

TEST_F(FastEngine, RandomRunsMatchReference)
{
  std::mt19937 gen(2024);
  auto pick = [&gen](int lo, int hi) { return lo + (int)(gen() % (unsigned)(hi - lo + 1)); };
  for (int n = 0; n < 36; n++)
    {
      const int tile = n % 2 ? 64 : 128;
      const Layout &layout = layouts[n % 4];
      const int threads = 1 + n % 3 * 2;  // 1, 3, 5
      // The last case has the largest border the strip serves, on a small image.
      const bool widest = n == 35;
      const int width = pick(1, widest ? 90 : 260), height = pick(1, widest ? 90 : 260);
      const int border = widest ? tile : pick(0, 7);
      Rect area;
      area.x = pick(0, width - 1);
      area.y = pick(0, height - 1);
      area.width = pick(1, width - area.x);
      area.height = pick(1, height - area.y);
      const bool preview = n % 5 < 2;
      SCOPED_TRACE(::testing::Message()
                   << "case " << n << ": " << width << " x " << height << ", bpp " << layout.bpp
                   << ", tile " << tile << ", border " << border << ", threads " << threads
                   << (preview ? ", preview " : ", drawable ") << area.x << "," << area.y << " "
                   << area.width << " x " << area.height);

      memhost::reset();
      memhost::set_tile_size(tile);
      thread_pool_set_threads(threads);
      const reference::Image img =
          reference::random_image(width, height, layout.bpp, layout.ncolors, 77 + n);
      const reference::Filter f = reference::random_filter(2 * border + 1, 0.3, 91 + n);
      const gint32 id = make_drawable(img, layout.type);
      Progress progress;
      if (preview)
        EXPECT_EQ("", first_difference(reference::expected_preview(img, f, area),
                                       run_on_preview(id, f, area, &progress)));
      else
        EXPECT_EQ("", first_difference(expected_merge(img, f, area, tile),
                                       run_on_drawable(id, f, area, &progress)));
      ASSERT_FALSE(progress.fractions.empty());
      EXPECT_EQ(1.0, progress.fractions.back());
    }
}

// 4 tile rows of 3 tiles (64 x 64): the closure stops the run at the first,
// second, last of the first row, first of the second row and last call.
TEST_F(FastEngine, StopsAtOnceWithWorkersRunning)
{
  const int tile = 64, width = 192, height = 256, ncols = 3, nrows = 4;
  const reference::Image img = reference::random_image(width, height, 3, 3, 5);
  const reference::Filter f = reference::random_filter(11, 0.3, 6);
  const Rect area = {0, 0, width, height};
  const reference::Image want = reference::expected_drawable(img, f, area, tile, tile);
  for (size_t refuse_at : {1, 2, 3, 4, 12})
    {
      SCOPED_TRACE(::testing::Message() << "refused at call " << refuse_at);
      memhost::reset();
      memhost::set_tile_size(tile);
      thread_pool_set_threads(4);
      Progress progress;
      progress.refuse_at = refuse_at;
      const std::vector<guchar> got =
          run_on_drawable(make_drawable(img, GIMP_RGB_IMAGE), f, area, &progress);

      ASSERT_EQ(refuse_at, progress.fractions.size());
      for (size_t i = 0; i < refuse_at; i++)
        EXPECT_EQ((i + 1) / 12.0, progress.fractions[i]) << i;
      // Shadow tiles are overwritten whole: none is fetched.
      EXPECT_EQ((int)refuse_at, memhost::counters().shadow_zero_refs);
      EXPECT_EQ(0, memhost::counters().shadow_tile_refs);
      // The first fill reads tile rows 0 and 1; each later row one more.
      const int row = (int)(refuse_at - 1) / ncols;
      EXPECT_EQ(ncols * std::min(row + 2, nrows), memhost::counters().tile_refs);

      // Exactly the reported tiles reach the shadow.
      for (int y = 0; y < height; y++)
        for (int x = 0; x < width; x++)
          {
            const bool stored = (size_t)(y / tile * ncols + x / tile) < refuse_at;
            for (int k = 0; k < 3; k++)
              ASSERT_EQ(stored ? want.at(x, y)[k] : 0, got[((size_t)y * width + x) * 3 + k])
                  << x << "," << y;
          }
    }
}

// The preview's closure can start a whole new rendering from the GUI's main
// loop; both must come out right, whether it starts on the first report or
// in the middle of a tile row.
TEST_F(FastEngine, RunNestedInTheProgressClosure)
{
  const int tile = 64;
  for (size_t nest_at : {1, 7})
    {
      SCOPED_TRACE(::testing::Message() << "nested at call " << nest_at);
      memhost::reset();
      memhost::set_tile_size(tile);
      thread_pool_set_threads(4);
      const reference::Image outer_img = reference::random_image(300, 200, 4, 3, 21);
      const reference::Image inner_img = reference::random_image(250, 180, 1, 1, 22);
      const reference::Filter outer_f = reference::random_filter(9, 0.3, 23);
      const reference::Filter inner_f = reference::random_filter(13, 0.3, 24);
      const Rect outer_rect = {10, 20, 270, 170};
      const Rect inner_rect = {30, 15, 150, 140};
      const gint32 outer_id = make_drawable(outer_img, GIMP_RGBA_IMAGE);
      const gint32 inner_id = make_drawable(inner_img, GIMP_GRAY_IMAGE);

      std::vector<guchar> inner_got;
      Progress inner_progress;
      Progress outer_progress;
      outer_progress.nest_at = nest_at;
      outer_progress.nested = [&] {
        inner_got = run_on_preview(inner_id, inner_f, inner_rect, &inner_progress);
      };
      const std::vector<guchar> outer_got =
          run_on_preview(outer_id, outer_f, outer_rect, &outer_progress);

      EXPECT_EQ("", first_difference(reference::expected_preview(inner_img, inner_f, inner_rect),
                                     inner_got));
      EXPECT_EQ("", first_difference(reference::expected_preview(outer_img, outer_f, outer_rect),
                                     outer_got));
      EXPECT_EQ(1.0, inner_progress.fractions.back());
      EXPECT_EQ(1.0, outer_progress.fractions.back());
    }
}

TEST(ThreadCount, AcceptsANumberOrAll)
{
  struct
  {
    const char *text;
    bool valid;
    int n;
  } cases[] = {
      {"1", true, 1},   {"2", true, 2},   {"1024", true, 1024}, {"all", true, 0},
      {"ALL", true, 0}, {"0", false, 0},  {"-3", false, 0},     {"1025", false, 0},
      {"", false, 0},   {"4x", false, 0}, {" 4", false, 0},     {"many", false, 0},
  };
  for (auto &c : cases)
    {
      int n = -1;
      EXPECT_EQ(c.valid, thread_count_parse(c.text, &n)) << '"' << c.text << '"';
      if (c.valid)
        {
          EXPECT_EQ(c.n, n) << '"' << c.text << '"';
        }
    }
}

struct CliOutcome
{
  int status;
  std::string out;
  std::string err;
};

CliOutcome cli_run(const std::vector<std::string> &args)
{
  std::vector<const char *> argv = {NITIDOR_CLI};
  for (const std::string &arg : args)
    argv.push_back(arg.c_str());
  argv.push_back(nullptr);
  gchar *out = nullptr, *err = nullptr;
  gint wait_status = 0;
  CliOutcome outcome = {-1, "", ""};
  if (g_spawn_sync(nullptr, (gchar **)argv.data(), nullptr, G_SPAWN_DEFAULT, nullptr, nullptr, &out,
                   &err, &wait_status, nullptr))
    {
      outcome.status = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : -1;
      outcome.out = out;
      outcome.err = err;
    }
  g_free(out);
  g_free(err);
  return outcome;
}

TEST(CliThreads, TakenBeforeOrAfterTheCommandAndCheckedFirst)
{
  const CliOutcome plain = cli_run({"filter", "--mat-size", "2"});
  ASSERT_EQ(0, plain.status) << plain.err;
  for (const std::vector<std::string> &args :
       {std::vector<std::string>{"--threads", "2", "filter", "--mat-size", "2"},
        {"filter", "--mat-size", "2", "--threads", "all"},
        {"filter", "--threads=1", "--mat-size", "2"}})
    {
      const CliOutcome got = cli_run(args);
      EXPECT_EQ(0, got.status) << got.err;
      EXPECT_EQ(plain.out, got.out);
    }
  for (const std::vector<std::string> &args : {std::vector<std::string>{"--threads", "0", "filter"},
                                               {"filter", "--threads"},
                                               {"--threads=x", "filter"}})
    {
      const CliOutcome got = cli_run(args);
      EXPECT_EQ(2, got.status) << args[0];
      EXPECT_NE(std::string::npos, got.err.find("--threads takes a number from 1 to 1024"))
          << got.err;
      EXPECT_EQ("", got.out);
    }
}

TEST_F(FastEngine, PoolSizeFollowsTheSetting)
{
  thread_pool_set_threads(3);
  EXPECT_EQ(3, thread_pool_threads());
  thread_pool_set_threads(1);
  EXPECT_EQ(1, thread_pool_threads());
  thread_pool_set_threads(0);
  EXPECT_EQ((int)g_get_num_processors(), thread_pool_threads());
}

// A program's own choice of threads yields to NITIDOR_THREADS.
TEST_F(FastEngine, SuggestedThreadsYieldToTheEnvironment)
{
  thread_pool_set_threads(5);
  thread_pool_suggest_threads(3);
  EXPECT_EQ(g_getenv("NITIDOR_THREADS") ? 5 : 3, thread_pool_threads());
}

}  // namespace
