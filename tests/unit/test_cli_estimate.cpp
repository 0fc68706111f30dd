// nitidor-cli estimate and sharpen --auto on image files: what they print,
// the pixels --auto gives (judged by the reference run with the printed
// settings), explicit settings overriding estimates, and the files refused.
#include <gtest/gtest.h>

#include <glib.h>

#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <new>
#include <sstream>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "cli/estimate_file.h"
#include "cli/imageio.h"
#include "settings/config.h"
#include "settings/table.h"
#include "support/cli_fixture.h"
#include "support/degrade.h"
#include "support/run_reference.h"

// The bytes held through operator new, and the most held since the last
// reset: what a call costs in memory, measured from the outside.
std::atomic<size_t> heap_held{0}, heap_peak{0};

void *operator new(size_t size)
{
  void *p = std::malloc(size ? size : 1);
  if (!p)
    throw std::bad_alloc();
  const size_t held = heap_held += malloc_usable_size(p);
  size_t peak = heap_peak;
  while (held > peak && !heap_peak.compare_exchange_weak(peak, held))
    ;
  return p;
}

void operator delete(void *p) noexcept
{
  if (p)
    heap_held -= malloc_usable_size(p);
  std::free(p);
}

void operator delete(void *p, size_t) noexcept { operator delete(p); }

namespace
{

namespace fs = std::filesystem;

const int side = 256;

// The settings and stages of an option line --mat-size N --radius R ...
// --halo-limit P --linear-light on as printed.
struct PrintedOptions
{
  NitidorConfig settings = default_config;
  NitidorPost stages = default_post;
};

PrintedOptions parse_option_line(const std::string &line)
{
  PrintedOptions printed;
  NitidorConfig &config = printed.settings;
  std::istringstream words(line);
  std::string option;
  while (words >> option)
    {
      std::string value;
      words >> value;
      if (option == "--mat-size")
        config.mat_size = std::stoi(value);
      else if (option == "--radius")
        config.radius = std::stod(value);
      else if (option == "--gauss")
        config.gauss = std::stod(value);
      else if (option == "--correlation")
        config.correlation = std::stod(value);
      else if (option == "--noise")
        config.noise = std::stod(value);
      else if (option == "--halo-limit")
        printed.stages.halo_limit = std::stod(value);
      else if (option == "--linear-light")
        printed.stages.linear_light = value == "on";
      else
        ADD_FAILURE() << "unexpected option " << option;
    }
  return printed;
}

class CliEstimate : public CliFolderTest
{
protected:
  std::string save(const std::string &name, const Image &image)
  {
    std::string error;
    EXPECT_TRUE(image_save(path(name), image, &error)) << error;
    return path(name);
  }

  // The option line that estimate prints for the file.
  PrintedOptions printed_options(const std::string &file)
  {
    const CliOutput o = cli_call(cmd_estimate, {"estimate", file});
    EXPECT_EQ(0, o.status) << o.err;
    const size_t at = o.out.find("settings: ");
    EXPECT_NE(std::string::npos, at) << o.out;
    if (at == std::string::npos)
      return {};
    const size_t start = at + 10;
    return parse_option_line(o.out.substr(start, o.out.find('\n', start) - start));
  }
};

}  // namespace

TEST_F(CliEstimate, PrintsTheBlurAndSettingsThatSharpenAutoApplies)
{
  const Image input = degrade::photo(side, side, 2.5, 2, 11);
  const std::string in = save("blurred.png", input);

  const CliOutput json = cli_call(cmd_estimate, {"estimate", in, "--json"});
  ASSERT_EQ(0, json.status) << json.err;
  EXPECT_NE(std::string::npos, json.out.find("\"status\": \"blur\"")) << json.out;
  const size_t at = json.out.find("\"radius\": ");
  ASSERT_NE(std::string::npos, at);
  EXPECT_NEAR(2.5, std::stod(json.out.substr(at + 10)), 0.3) << json.out;

  EXPECT_NE(std::string::npos, json.out.find("\"stages\": {\"halo_limit\": ")) << json.out;

  // The settings and the stages that go with them, which --auto uses.
  const PrintedOptions printed = printed_options(in);
  EXPECT_GT(printed.settings.mat_size, 0);
  EXPECT_GT(printed.stages.halo_limit, 0);
  struct Case
  {
    std::vector<std::string> extra;
    NitidorConfig settings;
    NitidorPost stages;
  };
  NitidorConfig overridden = printed.settings;
  overridden.mat_size = 3;
  overridden.noise = 0.5;
  const Case cases[] = {
      {{"--auto"}, printed.settings, printed.stages},
      // Explicit settings and stages win, before or after --auto.
      {{"--mat-size", "3", "--auto", "--noise", "0.5"}, overridden, printed.stages},
      {{"--auto", "--halo-limit", "0", "--linear-light", "off"}, printed.settings, default_post},
  };
  for (const Case &c : cases)
    {
      SCOPED_TRACE(c.extra.size());
      std::vector<std::string> args = {"sharpen", "-f", in, path("out.png")};
      args.insert(args.end(), c.extra.begin(), c.extra.end());
      const CliOutput o = cli_call(cmd_sharpen, args);
      ASSERT_EQ(0, o.status) << o.err;
      EXPECT_NE(std::string::npos, o.err.find("Out of focus by a disc of radius")) << o.err;
      EXPECT_EQ(o.err.find("--halo-limit ") != std::string::npos, c.stages.halo_limit > 0)
          << o.err;
      EXPECT_EQ(image_loaded(path("out.png")).pixels,
                expected_run(as_reference(input), c.settings, c.stages, {0, 0, side, side}, 128));
    }
}

TEST_F(CliEstimate, SharpenAutoLeavesAnUnblurredImageAsItIs)
{
  const Image input = degrade::photo(side, side, 0, 1, 11);
  const std::string in = save("sharp.png", input);
  const CliOutput o = cli_call(cmd_sharpen, {"sharpen", in, path("out.png"), "--auto"});
  ASSERT_EQ(0, o.status) << o.err;
  EXPECT_NE(std::string::npos, o.err.find("left as it is")) << o.err;
  EXPECT_EQ(input.pixels, image_loaded(path("out.png")).pixels);

  const CliOutput e = cli_call(cmd_estimate, {"estimate", in});
  ASSERT_EQ(0, e.status);
  EXPECT_NE(std::string::npos, e.out.find("left as it is")) << e.out;
  EXPECT_NE(std::string::npos, e.out.find("settings: --mat-size 0 ")) << e.out;
}

// Every window of a picture clipped to black and white leaves the noise
// unmeasured: it is said so, not given as a level.
TEST_F(CliEstimate, ANoiseNotMeasuredIsSaidSo)
{
  Image clipped = {side, side, GIMP_GRAY_IMAGE, std::vector<guchar>(side * side)};
  for (int i = 0; i < side * side; i++)
    clipped.pixels[i] = (i / 7 + i / side) % 2 ? 255 : 0;
  const std::string in = save("clipped.png", clipped);
  const CliOutput text = cli_call(cmd_estimate, {"estimate", in});
  ASSERT_EQ(0, text.status) << text.err;
  EXPECT_NE(std::string::npos, text.out.find("noise:    not measured")) << text.out;
  const CliOutput json = cli_call(cmd_estimate, {"estimate", in, "--json"});
  ASSERT_EQ(0, json.status) << json.err;
  EXPECT_NE(std::string::npos, json.out.find("\"noise_sigma\": null")) << json.out;
  EXPECT_EQ(std::string::npos, text.out.find("-1")) << text.out;
  // A value, not the folder's name in the "file" field.
  EXPECT_EQ(std::string::npos, json.out.find(": -1")) << json.out;
}

// The estimator reads the rows of its patches only, whose memory does not
// grow with the picture: estimating a large deep picture costs far less
// than an 8-bit copy of it would.
TEST_F(CliEstimate, EstimatingADeepPictureMakesNoCopyOfIt)
{
  // 40 megapixels, a smaller photograph repeated.
  const int W = 8000, H = 5000, w = 1000, h = 1000;
  const Image photo = degrade::photo(w, h, 2.0, 2, 31);
  Image eight = {W, H, GIMP_GRAY_IMAGE, std::vector<guchar>((size_t)W * H)};
  Image deep = {W, H, GIMP_GRAY_IMAGE, std::vector<guchar>((size_t)W * H * 2)};
  deep.depth = IMAGE_U16;
  guint16 *values = reinterpret_cast<guint16 *>(deep.pixels.data());
  for (int y = 0; y < H; y++)
    for (int x = 0; x < W; x++)
      {
        const size_t i = (size_t)y * W + x;
        eight.pixels[i] = photo.pixels[((size_t)(y % h) * w + x % w) * 3 + 1];
        values[i] = (guint16)(eight.pixels[i] * 257);
      }
  heap_peak = heap_held.load();
  const size_t before = heap_held;
  const Estimate from_deep = image_estimate(deep, 0, 0, W, H);
  const size_t cost = heap_peak - before;
  EXPECT_LT(cost, eight.pixels.size() / 2) << cost << " bytes";
  // The rounded rows are the 8-bit picture's: the estimate is the same.
  const Estimate from_eight = image_estimate(eight, 0, 0, W, H);
  EXPECT_EQ(from_deep.status, from_eight.status);
  EXPECT_EQ(from_deep.radius, from_eight.radius);
  EXPECT_EQ(from_deep.noise_sigma, from_eight.noise_sigma);
}

TEST_F(CliEstimate, RefusesWhatItCannotMeasure)
{
  const std::string small =
      save("small.png", {100, 300, GIMP_GRAY_IMAGE, std::vector<guchar>(100 * 300, 90)});
  const std::string text = path("notes.png");
  g_file_set_contents(text.c_str(), "not an image", -1, nullptr);
  struct Case
  {
    int (*command)(int, char **);
    std::vector<std::string> args;
    const char *message;
  };
  const Case cases[] = {
      {cmd_estimate, {"estimate", path("missing.png")}, "missing.png"},
      {cmd_estimate, {"estimate", text}, "notes.png"},
      {cmd_estimate, {"estimate", small}, "too small to estimate"},
      {cmd_sharpen, {"sharpen", small, path("out.png"), "--auto"}, "too small to estimate"},
      {cmd_estimate, {"estimate"}, "needs an input file"},
      {cmd_estimate, {"estimate", small, "--yaml"}, "unknown option '--yaml'"},
  };
  for (const Case &c : cases)
    {
      SCOPED_TRACE(c.message);
      const CliOutput o = cli_call(c.command, c.args);
      EXPECT_EQ(2, o.status);
      EXPECT_NE(std::string::npos, o.err.find(c.message)) << o.err;
      EXPECT_EQ("", o.out);
      EXPECT_FALSE(fs::exists(path("out.png")));
    }
}

TEST(CliEstimateSample, TheBundledChartGetsTheDiscItWasBlurredWith)
{
  // A chart, not a photograph: its spectrum follows the model less closely,
  // but a blur this wide is no sharp picture's own.
  const CliOutput o =
      cli_call(cmd_estimate, {"estimate", NITIDOR_SOURCE_DIR "/examples/sample.png", "--json"});
  ASSERT_EQ(0, o.status) << o.err;
  EXPECT_NE(std::string::npos, o.out.find("\"status\": \"blur\"")) << o.out;
  const std::string settings = "\"settings\": {\"mat_size\": ";
  const size_t at = o.out.find(settings);
  ASSERT_NE(std::string::npos, at) << o.out;
  EXPECT_GT(std::stoi(o.out.substr(at + settings.size())), 0) << o.out;
  const size_t radius = o.out.find("\"radius\": ", at);
  // Made with a disc of radius 2.5 and noise 1.5.
  EXPECT_NEAR(2.5, std::stod(o.out.substr(radius + 10)), 0.15) << o.out;
}
