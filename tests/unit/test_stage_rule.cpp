// The stages the estimator proposes with its settings, on synthetic
// photographs blurred either in the encoded values (as software blurs) or in
// linear light (as a lens blurs).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "estimate/estimate.h"
#include "support/degrade.h"
#include "support/motion_reference.h"

namespace
{

const int side = 256;

// The sRGB curve, written here from its definition.
double to_light(double encoded)
{
  const double v = encoded / 255;
  return 255 * (v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4));
}

double to_encoded(double light)
{
  const double v = std::clamp(light / 255, 0.0, 1.0);
  return 255 * (v <= 0.0031308 ? v * 12.92 : 1.055 * std::pow(v, 1 / 2.4) - 0.055);
}

enum Blur
{
  NONE,
  ENCODED,  // the disc over the encoded values
  LIGHT,    // the disc over linear light, encoded after
  SHAKE     // a straight motion of `radius` px at 30 degrees, over the encoded values
};

std::vector<guchar> photo(Blur blur, double radius, double noise)
{
  std::vector<double> plane = degrade::dead_leaves(side, side, 3);
  if (blur == LIGHT)
    for (double &v : plane)
      v = to_light(v);
  if (blur == ENCODED || blur == LIGHT)
    plane = degrade::blur(plane, side, side, radius, 0);
  if (blur == SHAKE)
    {
      const int r = (int)std::ceil(radius / 2) + 1;
      plane = degrade::convolve(plane, side, side, sampled_motion_kernel(radius, 30, r, 20000), r);
    }
  if (blur == LIGHT)
    for (double &v : plane)
      v = to_encoded(v);
  return degrade::quantise(plane, noise, 5);
}

}  // namespace

TEST(StageRule, LinearLightWhereTheBlurHappenedInLightAndAHaloLimitWithEveryDefocus)
{
  struct Case
  {
    const char *what;
    Blur blur;
    double radius, noise;
    bool undone;        // a defocus is undone, with a halo limit
    bool linear_light;  // ... in linear light
  };
  const Case cases[] = {
      {"disc 2.5 over the encoded values", ENCODED, 2.5, 1, true, false},
      {"disc 4 over the encoded values, noise 2", ENCODED, 4, 2, true, false},
      {"disc 2.5 in linear light", LIGHT, 2.5, 1, true, true},
      {"disc 4 in linear light, noise 2", LIGHT, 4, 2, true, true},
      {"unblurred", NONE, 0, 1, false, false},
      {"camera shake", SHAKE, 9, 1, false, false},
  };
  for (const Case &c : cases)
    {
      SCOPED_TRACE(c.what);
      const std::vector<guchar> pixels = photo(c.blur, c.radius, c.noise);
      EstimateBuffer buffer = {pixels.data(), (size_t)side, 0};
      const Estimate e =
          estimate_settings(estimate_input_from_buffer(&buffer, side, side, 1, FALSE));
      EXPECT_EQ(e.stages.halo_margin, 0.0);
      EXPECT_EQ(e.stages.strength, 100.0);
      if (!c.undone)
        {
          EXPECT_EQ(e.stages.halo_limit, 0.0) << e.message;
          EXPECT_FALSE(e.stages.linear_light) << e.message;
          continue;
        }
      ASSERT_EQ(e.status, ESTIMATE_BLUR) << e.message;
      // Measured where it happened, the disc is read as it was.
      EXPECT_NEAR(e.radius, c.radius, 0.3) << e.message;
      EXPECT_EQ(e.stages.linear_light, c.linear_light) << e.message;
      EXPECT_EQ(e.message.find("in linear light") != std::string::npos, c.linear_light)
          << e.message;
      EXPECT_GT(e.stages.halo_limit, 0.0) << e.message;
      EXPECT_LE(e.stages.halo_limit, 100.0) << e.message;
    }
}
