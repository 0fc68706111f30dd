// The settings estimator on synthetic photographs blurred and noised with
// known amounts, read through a plain buffer.
#include <gtest/gtest.h>

#include <glib/gstdio.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "cli/imageio.h"
#include "estimate/estimate.h"
#include "settings/config.h"
#include "support/degrade.h"
#include "support/motion_reference.h"
#include "support/reference.h"

namespace
{

const int side = 256;

Estimate estimate_grey(const std::vector<guchar> &pixels, int width, int height)
{
  EstimateBuffer buffer = {pixels.data(), (size_t)width, 0};
  return estimate_settings(estimate_input_from_buffer(&buffer, width, height, 1, FALSE));
}

std::vector<guchar> photo(double radius, double sigma_blur, double noise, unsigned seed = 1)
{
  const std::vector<double> sharp = degrade::dead_leaves(side, side, seed);
  const std::vector<double> blurred =
      radius > 0 || sigma_blur > 0 ? degrade::blur(sharp, side, side, radius, sigma_blur) : sharp;
  return degrade::quantise(blurred, noise, seed + 100);
}

// The grey pixels after a round trip through a JPEG file of that quality.
std::vector<guchar> jpeg_round_trip(const std::vector<guchar> &grey, int quality, int size = side)
{
  gchar *dir = g_dir_make_tmp("estimate-XXXXXX", nullptr);
  const std::string path = std::string(dir) + "/photo.jpg";
  Image image = {size, size, GIMP_GRAY_IMAGE, grey};
  std::string error;
  ImageSaveOptions options;
  options.jpeg_quality = quality;
  EXPECT_TRUE(image_save(path, image, &error, options)) << error;
  Image read;
  EXPECT_TRUE(image_load(path, &read, &error)) << error;
  g_remove(path.c_str());
  g_rmdir(dir);
  g_free(dir);
  return read.pixels;
}

// Standard deviation along an axis of the estimated disc and Gaussian
// (2^(-r^2 / gauss^2) has deviation gauss / sqrt(2 ln 2)).
double spread(double radius, double gauss)
{
  return std::sqrt(radius * radius / 4 + gauss * gauss / (2 * std::log(2.0)));
}

struct BlurCase
{
  double radius;      // of the disc blur
  double sigma_blur;  // standard deviation of the Gaussian blur
  double noise;
  double radius_tolerance;  // for the disc; a negative one checks the spread only
};

}  // namespace

TEST(Estimate, MeasuresBlurAndNoise)
{
  const BlurCase cases[] = {
      {1.5, 0, 1, 0.3}, {2.5, 0, 2, 0.3}, {3.5, 0, 4, 0.3}, {2.5, 0, 0.5, 0.3},
      {0, 1.2, 1, -1},  {2, 0.8, 2, -1},  {0, 1.8, 4, -1},
  };
  for (const BlurCase &c : cases)
    {
      SCOPED_TRACE(testing::Message() << "disc " << c.radius << ", Gaussian " << c.sigma_blur
                                      << ", noise " << c.noise);
      const Estimate e = estimate_grey(photo(c.radius, c.sigma_blur, c.noise), side, side);
      ASSERT_EQ(ESTIMATE_BLUR, e.status) << e.message;
      // Rounding to 8 bits adds 1/12 to the variance of the noise.
      const double sigma = std::sqrt(c.noise * c.noise + 1.0 / 12);
      EXPECT_NEAR(sigma, e.noise_sigma, 0.15 * sigma);
      if (c.radius_tolerance > 0)
        {
          EXPECT_NEAR(c.radius, e.radius, c.radius_tolerance);
        }
      const double truth = std::sqrt(c.radius * c.radius / 4 + c.sigma_blur * c.sigma_blur);
      EXPECT_NEAR(truth, spread(e.radius, e.gauss), 0.25 * truth);
      EXPECT_GT(e.confidence, 0.5);
      // The settings undo the blur that was measured, less the Gaussian of a
      // sharp photograph.
      EXPECT_EQ(e.radius, e.settings.radius);
      EXPECT_LE(e.settings.gauss, e.gauss);
      EXPECT_GT(e.settings.mat_size, 0);
      // Within the dialog's range, so that its OK and sharpen --auto agree.
      EXPECT_GT(e.settings.noise, 0);
      EXPECT_LE(e.settings.noise, 1);
    }
}

TEST(Estimate, MoreNoiseOrLessContrastAsksForMoreRegularisation)
{
  const std::vector<double> sharp = degrade::dead_leaves(side, side, 3);
  const std::vector<double> blurred = degrade::blur(sharp, side, side, 2.5, 0);
  std::vector<double> faint(blurred);
  for (double &v : faint)
    v = 128 + (v - 128) / 4;
  const Estimate quiet = estimate_grey(degrade::quantise(blurred, 1, 4), side, side);
  const Estimate noisy = estimate_grey(degrade::quantise(blurred, 4, 4), side, side);
  const Estimate low = estimate_grey(degrade::quantise(faint, 1, 4), side, side);
  ASSERT_EQ(ESTIMATE_BLUR, quiet.status);
  ASSERT_EQ(ESTIMATE_BLUR, noisy.status);
  ASSERT_EQ(ESTIMATE_BLUR, low.status);
  EXPECT_GT(noisy.settings.noise, 4 * quiet.settings.noise);
  EXPECT_GT(low.settings.noise, 4 * quiet.settings.noise);
}

TEST(Estimate, NoiseThatDrownsTheContrastIsNoReasonToDecline)
{
  // A faint picture under noise stronger than half its contrast: flat to the
  // eye, but its blur still shows in the spectrum of enough patches.
  const int large = 512;
  std::vector<double> faint =
      degrade::blur(degrade::dead_leaves(large, large, 2), large, large, 2.5, 0);
  for (double &v : faint)
    v = 128 + (v - 128) / 3;
  const Estimate e = estimate_grey(degrade::quantise(faint, 8, 2), large, large);
  ASSERT_EQ(ESTIMATE_BLUR, e.status) << e.message;
  EXPECT_LT(e.signal, 2 * e.noise_sigma);
  // Undone gently: at this noise the fit reads the blur about a third wider.
  EXPECT_GT(e.settings.noise, 0.1);
}

TEST(Estimate, DeclinesWithoutMeasurableBlur)
{
  struct Case
  {
    const char *what;
    std::vector<guchar> pixels;
  };
  const std::vector<double> flat(side * side, 128);
  // Softened in processing, not by the lens, and of low contrast: no noise
  // beyond rounding.
  std::vector<double> soft = degrade::blur(degrade::dead_leaves(side, side, 1), side, side, 0, 0.7);
  for (double &v : soft)
    v = 128 + (v - 128) / 4;
  const Case cases[] = {
      {"flat, no noise", degrade::quantise(flat, 0, 1)},
      {"flat, noise 2", degrade::quantise(flat, 2, 1)},
      {"sharp, no noise", photo(0, 0, 0)},
      {"sharp, noise 2", photo(0, 0, 2)},
      {"soft, faint, no noise", degrade::quantise(soft, 0, 1)},
      {"soft, faint, no noise, a JPEG", jpeg_round_trip(degrade::quantise(soft, 0, 1), 90)},
  };
  for (const Case &c : cases)
    {
      SCOPED_TRACE(c.what);
      const Estimate e = estimate_grey(c.pixels, side, side);
      EXPECT_EQ(ESTIMATE_NO_BLUR, e.status)
          << e.message << " r " << e.radius << " g " << e.gauss << " noise " << e.noise_sigma;
      // mat_size 0 is the 1 x 1 filter that gives the image back.
      EXPECT_EQ(0, e.settings.mat_size);
      EXPECT_NE(std::string::npos, e.message.find("left as it is")) << e.message;
    }
}

namespace
{

// Kinds of content, each a sharp grey plane of large x large pixels.
const int large = 384;

std::vector<double> photograph(unsigned seed) { return degrade::dead_leaves(large, large, seed); }

// Dark strokes two and three pixels wide in lines of words on a light page.
std::vector<double> text_page(unsigned seed)
{
  std::mt19937 random(seed);
  std::vector<double> page((size_t)large * large, 230);
  for (int line = 12; line + 12 < large; line += 20)
    for (int x = 8; x + 8 < large;)
      {
        const int width = 2 + (int)(random() % 2), height = 6 + (int)(random() % 8);
        for (int y = line; y < line + height; y++)
          for (int i = 0; i < width; i++)
            page[(size_t)y * large + x + i] = 30;
        x += width + 2 + (int)(random() % 6);
      }
  return page;
}

// A smooth sky over the upper three quarters, the detail below it.
std::vector<double> sky(unsigned seed)
{
  std::vector<double> plane = degrade::dead_leaves(large, large, seed);
  for (int y = 0; y < large * 3 / 4; y++)
    for (int x = 0; x < large; x++)
      plane[(size_t)y * large + x] = 150 + 40.0 * y / large;
  return plane;
}

enum Kind
{
  PHOTOGRAPH,
  TEXT,
  SKY,
  SATURATED,  // a photograph in a red so strong that its red channel is clipped
  FLAT
};

// A picture of that kind, blurred and noised, as the estimator reads it.
struct Scene
{
  std::vector<double> sharp;
  std::vector<guchar> pixels;  // grey, or RGB for SATURATED
  int bpp;
};

Scene scene_of(Kind kind, double radius, double sigma_blur, double noise)
{
  Scene scene;
  scene.sharp = kind == TEXT   ? text_page(3)
                : kind == SKY  ? sky(3)
                : kind == FLAT ? std::vector<double>((size_t)large * large, 128)
                               : photograph(3);
  const std::vector<double> blurred =
      radius > 0 || sigma_blur > 0 ? degrade::blur(scene.sharp, large, large, radius, sigma_blur)
                                   : scene.sharp;
  const std::vector<guchar> grey = degrade::quantise(blurred, noise, 9);
  scene.bpp = kind == SATURATED ? 3 : 1;
  if (kind != SATURATED)
    {
      scene.pixels = grey;
      return scene;
    }
  scene.pixels.resize((size_t)large * large * 3);
  for (size_t i = 0; i < grey.size(); i++)
    {
      scene.pixels[3 * i] = 255;
      scene.pixels[3 * i + 1] = grey[i];
      scene.pixels[3 * i + 2] = (guchar)(grey[i] / 2);
    }
  return scene;
}

Estimate estimate_scene(const Scene &scene)
{
  EstimateBuffer buffer = {scene.pixels.data(), (size_t)large * scene.bpp, 0};
  return estimate_settings(estimate_input_from_buffer(&buffer, large, large, scene.bpp, FALSE));
}

// PSNR of the channel that holds the picture (green in the RGB one) against
// the sharp plane, the border left out.
double psnr(const Scene &scene, const std::vector<guchar> &pixels)
{
  const int border = 16, channel = scene.bpp == 3 ? 1 : 0;
  double squares = 0;
  int n = 0;
  for (int y = border; y < large - border; y++)
    for (int x = border; x < large - border; x++, n++)
      {
        const size_t i = (size_t)y * large + x;
        const double d = pixels[i * scene.bpp + channel] - std::round(scene.sharp[i]);
        squares += d * d;
      }
  return 10 * std::log10(255.0 * 255.0 * n / std::max(squares, 1e-9));
}

// The scene's pixels after the settings' filter, by the reference convolution.
std::vector<guchar> restored(const Scene &scene, const NitidorConfig &settings)
{
  CMat *filter = design_filter(settings, TRUE);
  EXPECT_NE(nullptr, filter);
  if (!filter)
    return scene.pixels;
  reference::Filter weights;
  weights.size = filter->row_stride;
  weights.weights.assign(filter->data, filter->data + weights.size * weights.size);
  finish_c_mat(filter);
  g_free(filter);
  reference::Image image = {large, large, scene.bpp, scene.bpp, scene.pixels};
  return reference::expected_preview(image, weights, {0, 0, large, large}).pixels;
}

}  // namespace

// Blur is found where the picture has detail, in a channel that is not
// clipped, and undone by settings near the blur's own, less where the noise
// allows less; where there is nothing to undo, the message says why.
TEST(Estimate, DecidesByContentBlurAndNoise)
{
  struct Case
  {
    const char *what;
    Kind kind;
    double radius, sigma_blur, noise;
    int quality;           // a JPEG of this quality after the blur; 0: none
    const char *declined;  // the reason told, or nullptr when accepted
    double least_undone;   // the share of the blur's spread undone at least
  };
  const Case cases[] = {
      {"photograph, disc 2.5, noise 2", PHOTOGRAPH, 2.5, 0, 2, 0, nullptr, 0.7},
      // The noise setting may not pass the dialog's 1: less of the Gaussian
      // is undone.
      {"photograph, Gaussian 1.8, noise 6", PHOTOGRAPH, 0, 1.8, 6, 0, nullptr, 0.4},
      {"photograph, unblurred, noise 2", PHOTOGRAPH, 0, 0, 2, 0, "looks sharp already", 0},
      // Read right (disc 2, Gaussian 0.7), but text follows a photograph's
      // spectrum too loosely for the fit's confidence.
      {"text, disc 2, noise 1", TEXT, 2, 0, 1, 0, "Too little detail to measure the blur", 0},
      // A disc wider than any sharp picture's counts surer, and more so on a JPEG.
      {"text, disc 3, noise 1", TEXT, 3, 0, 1, 0, nullptr, 0.7},
      {"photograph, disc 3, noise 3, JPEG 80", PHOTOGRAPH, 3, 0, 3, 80, nullptr, 0.7},
      {"text, unblurred, noise 1", TEXT, 0, 0, 1, 0, "looks sharp already", 0},
      {"sky, disc 2.5, noise 2", SKY, 2.5, 0, 2, 0, nullptr, 0.7},
      {"saturated red, disc 2.5, noise 1", SATURATED, 2.5, 0, 1, 0, nullptr, 0.7},
      {"flat, noise 2", FLAT, 0, 0, 2, 0, "Too little detail to measure the blur", 0},
      // Without noise, the filter's gain on the 8-bit rounding and the
      // detail is checked: a noise setting from the tiny noise measured
      // would blow them up.
      {"photograph, Gaussian 1.5, no noise", PHOTOGRAPH, 0, 1.5, 0, 0, nullptr, 0},
  };
  for (const Case &c : cases)
    {
      SCOPED_TRACE(c.what);
      Scene scene = scene_of(c.kind, c.radius, c.sigma_blur, c.noise);
      if (c.quality)
        scene.pixels = jpeg_round_trip(scene.pixels, c.quality, large);
      const Estimate e = estimate_scene(scene);
      if (c.declined)
        {
          EXPECT_EQ(ESTIMATE_NO_BLUR, e.status) << e.message;
          EXPECT_NE(std::string::npos, e.message.find(c.declined)) << e.message;
          EXPECT_EQ(0, e.settings.mat_size);
          continue;
        }
      EXPECT_EQ(ESTIMATE_BLUR, e.status)
          << e.message << " r " << e.radius << " g " << e.gauss << " confidence " << e.confidence;
      if (e.status != ESTIMATE_BLUR)
        continue;
      // Undone no wider than the blur (a sharp photograph's own Gaussian is
      // kept).
      const NitidorConfig &s = e.settings;
      const double truth = std::sqrt(c.radius * c.radius / 4 + c.sigma_blur * c.sigma_blur);
      const double undone = spread(s.radius, s.gauss);
      EXPECT_LE(undone, 1.1 * truth) << "radius " << s.radius << " gauss " << s.gauss;
      EXPECT_GE(undone, c.least_undone * truth) << "radius " << s.radius << " gauss " << s.gauss;
      EXPECT_GT(s.noise, 0);
      EXPECT_LE(s.noise, 1);
      // Never worse than the picture left alone.
      EXPECT_GT(psnr(scene, restored(scene, s)), psnr(scene, scene.pixels))
          << "radius " << s.radius << " gauss " << s.gauss << " noise " << s.noise;
    }
}

TEST(Estimate, TellsJpegBlocksApartFromBlur)
{
  // Blurred, the steps of a picture change smoothly; JPEG's blocks put kinks
  // into them on its 8 x 8 grid, however faint at high quality. Read from an
  // area starting off the grid, the grid is found only where the file put it.
  struct Case
  {
    double radius, sigma_blur, noise;
    int quality;  // 0: never a JPEG
  };
  const Case cases[] = {
      {2.5, 0, 1, 0},  {0, 1.2, 0.5, 0}, {0, 0, 2, 0},
      {2.5, 0, 1, 90}, {2, 0, 2, 80},    {0, 1.2, 0.5, 95},
  };
  for (const Case &c : cases)
    {
      const std::vector<guchar> plain = photo(c.radius, c.sigma_blur, c.noise);
      const std::vector<guchar> pixels = c.quality ? jpeg_round_trip(plain, c.quality) : plain;
      for (int offset : {0, 3})
        {
          SCOPED_TRACE(testing::Message()
                       << "disc " << c.radius << ", Gaussian " << c.sigma_blur << ", noise "
                       << c.noise << ", JPEG " << c.quality << ", area from " << offset);
          const int size = side - offset;
          EstimateBuffer buffer = {pixels.data() + (size_t)offset * side + offset, (size_t)side, 0};
          EstimateInput input = estimate_input_from_buffer(&buffer, size, size, 1, FALSE);
          input.origin_x = input.origin_y = offset;
          const Estimate e = estimate_settings(input);
          if (c.quality)
            EXPECT_GT(e.blockiness, 1.15);
          else
            EXPECT_LT(e.blockiness, 1.08);
          if (c.quality && offset)
            {
              // The same area taken to start on the grid.
              input.origin_x = input.origin_y = 0;
              EXPECT_LT(estimate_settings(input).blockiness, 1.08);
            }
        }
    }
}

TEST(Estimate, IgnoresClippedAreas)
{
  // Saturated, sharp-edged blocks over much of a blurred photo: their edges
  // are sharp and their inside has no noise, so neither may count.
  std::vector<guchar> pixels = photo(2.5, 0, 2);
  for (int y = 0; y < side; y++)
    for (int x = 0; x < side; x++)
      if ((x / 48 + y / 48) % 2 == 0 && x < side / 2)
        pixels[(size_t)y * side + x] = (x / 48) % 2 ? 0 : 255;
  const Estimate e = estimate_grey(pixels, side, side);
  ASSERT_EQ(ESTIMATE_BLUR, e.status) << e.message;
  EXPECT_NEAR(2.5, e.radius, 0.3);
  EXPECT_NEAR(2.0, e.noise_sigma, 0.3);
}

TEST(Estimate, ReadsColourAndIgnoresAlpha)
{
  // The same grey picture as RGB and as RGBA with random alpha, in rows
  // with padding at their ends: the same estimate as the grey one.
  const std::vector<guchar> grey = photo(2.0, 0, 1.5, 7);
  const Estimate expected = estimate_grey(grey, side, side);
  for (int bpp : {3, 4})
    {
      SCOPED_TRACE(bpp);
      const size_t rowstride = (size_t)side * bpp + 5;
      std::vector<guchar> pixels(rowstride * side, 0);
      for (int y = 0; y < side; y++)
        for (int x = 0; x < side; x++)
          {
            guchar *p = &pixels[y * rowstride + (size_t)x * bpp];
            p[0] = p[1] = p[2] = grey[(size_t)y * side + x];
            if (bpp == 4)
              p[3] = (guchar)(x * 37 + y * 11);
          }
      EstimateBuffer buffer = {pixels.data(), rowstride, 0};
      const Estimate e =
          estimate_settings(estimate_input_from_buffer(&buffer, side, side, bpp, bpp == 4));
      EXPECT_EQ(expected.status, e.status);
      EXPECT_DOUBLE_EQ(expected.radius, e.radius);
      EXPECT_DOUBLE_EQ(expected.gauss, e.gauss);
      EXPECT_NEAR(expected.noise_sigma, e.noise_sigma, 1e-9);
    }
}

TEST(Estimate, TellsProgressPerBandOfPatchesAndStopsWhenTold)
{
  // 320 rows hold four bands of patches.
  const int height = 320;
  const std::vector<guchar> pixels = degrade::quantise(
      degrade::blur(degrade::dead_leaves(side, height, 5), side, height, 2.5, 0), 2, 6);
  for (int stop_after : {0, 2})
    {
      SCOPED_TRACE(stop_after);
      struct Told
      {
        std::vector<double> fractions;
        int stop_after;
      } told = {{}, stop_after};
      BdClosure progress;
      bd_closure_init(
          &progress,
          [](gpointer data, gdouble fraction) -> gboolean {
            Told *t = (Told *)data;
            t->fractions.push_back(fraction);
            return t->stop_after == 0 || (int)t->fractions.size() < t->stop_after;
          },
          &told);
      EstimateBuffer buffer = {pixels.data(), (size_t)side, 0};
      EstimateInput input = estimate_input_from_buffer(&buffer, side, height, 1, FALSE);
      input.progress = &progress;
      const Estimate e = estimate_settings(input);
      if (stop_after == 0)
        {
          EXPECT_EQ((std::vector<double>{0.25, 0.5, 0.75, 1.0}), told.fractions);
          EXPECT_EQ(ESTIMATE_BLUR, e.status) << e.message;
          EXPECT_EQ(estimate_grey(pixels, side, height).settings.radius, e.settings.radius);
        }
      else
        {
          EXPECT_EQ((std::vector<double>{0.25, 0.5}), told.fractions);
          EXPECT_EQ(ESTIMATE_STOPPED, e.status);
          EXPECT_EQ(0, e.settings.mat_size);
        }
    }
}

TEST(Estimate, RefusesAreasTooSmallToMeasure)
{
  for (int w : {estimate_min_size - 1, estimate_min_size})
    {
      const std::vector<guchar> pixels((size_t)w * 300, 100);
      const Estimate e = estimate_grey(pixels, w, 300);
      if (w < estimate_min_size)
        {
          EXPECT_EQ(ESTIMATE_TOO_SMALL, e.status);
          EXPECT_NE(std::string::npos, e.message.find("too small")) << e.message;
        }
      else
        EXPECT_NE(ESTIMATE_TOO_SMALL, e.status);
    }
}

// Sharp bars 15 to 120 px long and 1.5 to 6 px high, as of wood grain or
// rippled water: a spectrum as anisotropic as a long horizontal motion's,
// without its zeros. Each pixel gets the bar's share of its area.
std::vector<guchar> horizontal_bars(double noise)
{
  std::mt19937 random(3);
  std::uniform_real_distribution<double> unit(0, 1);
  std::vector<double> plane((size_t)side * side, 128);
  const auto overlap = [](double a0, double a1, double b0, double b1) {
    return std::clamp(std::min(a1, b1) - std::max(a0, b0), 0.0, 1.0);
  };
  for (int i = 0; i < side * side / 150; i++)
    {
      const double w = 15 + 105 * unit(random), h = 1.5 + 4.5 * unit(random);
      const double cx = side * unit(random), cy = side * unit(random);
      const double level = 40 + 175 * unit(random);
      for (int y = 0; y < side; y++)
        for (int x = 0; x < side; x++)
          {
            const double share = overlap(y, y + 1, cy - h / 2, cy + h / 2) *
                                 overlap(x, x + 1, cx - w / 2, cx + w / 2);
            double &pixel = plane[(size_t)y * side + x];
            pixel += share * (level - pixel);
          }
    }
  return degrade::quantise(plane, noise, 4);
}

// A straight motion, made by sampling the segment, is read from the spectrum
// and undone; a disc, the unblurred picture, noise and a sharp picture's own
// straight strokes are not taken for one.
TEST(Estimate, ReadsAStraightMotionAndTellsItFromDefocus)
{
  struct Case
  {
    double length, angle, noise;
  } shaken[] = {{6, 30, 1}, {11, 125, 1}, {18, 80, 2}, {9, 0, 0.5}};
  for (const Case &c : shaken)
    {
      SCOPED_TRACE(::testing::Message() << c.length << " px at " << c.angle);
      const int r = (int)std::ceil(c.length / 2) + 1;
      const std::vector<double> kernel = sampled_motion_kernel(c.length, c.angle, r, 20000);
      const std::vector<guchar> pixels = degrade::quantise(
          degrade::convolve(degrade::dead_leaves(side, side, 7), side, side, kernel, r), c.noise,
          8);
      const Estimate e = estimate_grey(pixels, side, side);
      EXPECT_EQ(e.status, ESTIMATE_BLUR) << e.message;
      EXPECT_NEAR(e.motion_length, c.length, 1.0) << e.message;
      const double off = std::fmod(std::abs(e.motion_angle - c.angle), 180.0);
      EXPECT_LE(std::min(off, 180 - off), 5.0) << e.message;
      EXPECT_NE(e.message.find("camera shake"), std::string::npos) << e.message;
    }
  for (const auto &[what, pixels] :
       {std::pair<const char *, std::vector<guchar>>{"disc 2.5", photo(2.5, 0, 1)},
        {"unblurred", photo(0, 0, 0)},
        {"unblurred, noise 2", photo(0, 0, 2)},
        {"horizontal bars", horizontal_bars(0)},
        {"horizontal bars, noise 2", horizontal_bars(2)}})
    {
      SCOPED_TRACE(what);
      const Estimate e = estimate_grey(pixels, side, side);
      EXPECT_EQ(e.motion_length, 0.0) << e.message;
    }
}
