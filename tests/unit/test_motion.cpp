// Blur kernels beyond the disc and the Gaussian: a straight motion and a
// kernel of the user's own, and the filters designed for them.
#include <gtest/gtest.h>

#include <glib.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "filter/blur.h"
#include "filter/motion.h"
#include "settings/config.h"
#include "support/blur_model.h"
#include "support/motion_reference.h"
#include "support/wiener_reference.h"

namespace
{

void free_c_mat(CMat *mat)
{
  finish_c_mat(mat);
  g_free(mat);
}

std::vector<double> values_of(const CMat *mat)
{
  return std::vector<double>(mat->data, mat->data + mat->row_stride * mat->row_stride);
}

double kernel_sum(const CMat *mat)
{
  double sum = 0;
  for (double v : values_of(mat))
    sum += v;
  return sum;
}

// An asymmetric kernel: a hooked streak with a faint tail.
UserKernel hooked_kernel()
{
  const int w = 6, h = 4;
  const std::vector<double> image = {0, 0, 0, 0, 0, 0,  //
                                     0, 9, 7, 5, 3, 0,  //
                                     0, 0, 0, 0, 4, 0,  //
                                     0, 0, 0, 0, 2, 1};
  UserKernel kernel;
  EXPECT_EQ(user_kernel_from_values(image, w, h, &kernel), "");
  return kernel;
}

}  // namespace

TEST(MotionKernel, MatchesTheSampledSegment)
{
  const double lengths[] = {0.4, 1.0, 2.5, 3.7, 7.25, 12.0};
  const double angles[] = {0, 17, 45, 90, 123.4, 180, 251, -30};
  const int r = 7;
  for (double length : lengths)
    for (double angle : angles)
      {
        SCOPED_TRACE(::testing::Message() << "length " << length << " angle " << angle);
        CMat k;
        make_motion_convolution(length, angle, &k, r);
        const std::vector<double> sampled = sampled_motion_kernel(length, angle, r, 400000);
        const std::vector<double> exact = values_of(&k);
        for (size_t i = 0; i < exact.size(); i++)
          EXPECT_NEAR(exact[i], sampled[i], 2e-5) << "pixel " << i;
        EXPECT_NEAR(kernel_sum(&k), 1.0, 1e-14);
        for (int y = -r; y <= r; y++)
          for (int x = -r; x <= r; x++)
            EXPECT_EQ(c_mat_elt(&k, x, y), c_mat_elt(&k, -x, -y));
        finish_c_mat(&k);
      }
}

TEST(MotionKernel, ExactShares)
{
  struct Case
  {
    double length, angle;
    int r;
    std::vector<double> expected;
  } cases[] = {
      {0, 33, 1, {0, 0, 0, 0, 1, 0, 0, 0, 0}},
      {3, 0, 1, {0, 0, 0, 1. / 3, 1. / 3, 1. / 3, 0, 0, 0}},
      {2, 180, 1, {0, 0, 0, 0.25, 0.5, 0.25, 0, 0, 0}},
      {2, 90, 1, {0, 0.25, 0, 0, 0.5, 0, 0, 0.25, 0}},
      // Cut by the window: 3 of its 10 pixels remain.
      {10, 270, 1, {0, 0.1, 0, 0, 0.1, 0, 0, 0.1, 0}},
  };
  for (const Case &c : cases)
    {
      CMat k;
      make_motion_convolution(c.length, c.angle, &k, c.r);
      const std::vector<double> got = values_of(&k);
      ASSERT_EQ(got.size(), c.expected.size());
      for (size_t i = 0; i < got.size(); i++)
        EXPECT_NEAR(got[i], c.expected[i], 1e-15) << c.length << " at " << c.angle << ", " << i;
      finish_c_mat(&k);
    }

  // Rising to the right on screen is towards the top rows.
  CMat k;
  make_motion_convolution(2.8, 45, &k, 2);
  EXPECT_GT(c_mat_elt(&k, 1, -1), 0.1);
  EXPECT_EQ(c_mat_elt(&k, 1, 1), 0.0);
  finish_c_mat(&k);
}

TEST(UserKernel, NormalisedAndCentredOnItsCentroid)
{
  // Mass 4 at (1, 1) and 4 at (3, 1) of a 5 x 3 image: the centroid is the
  // pixel (2, 1), one from each.
  const std::vector<double> image = {0, 0, 0, 0, 0, 0, 4, 0, 4, 0, 0, 0, 0, 0, 0};
  UserKernel kernel;
  ASSERT_EQ(user_kernel_from_values(image, 5, 3, &kernel), "");
  EXPECT_EQ(kernel.half_size, 1);
  EXPECT_EQ(kernel.values, (std::vector<double>{0, 0, 0, 0.5, 0, 0.5, 0, 0, 0}));

  // The centroid (4.25, 1.75) of a corner-heavy kernel rounds to (4, 2); the
  // farthest non-zero pixel, (0, 0), is 4 away.
  const std::vector<double> corner = {1, 0, 0, 0, 0,  //
                                      0, 0, 0, 0, 0,  //
                                      0, 0, 0, 0, 15};
  ASSERT_EQ(user_kernel_from_values(corner, 5, 3, &kernel), "");
  EXPECT_EQ(kernel.half_size, 4);
  const int side = 9;
  EXPECT_DOUBLE_EQ(kernel.values[(0 - 2 + 4) * side + (0 - 4 + 4)], 1.0 / 16);
  EXPECT_DOUBLE_EQ(kernel.values[(2 - 2 + 4) * side + (4 - 4 + 4)], 15.0 / 16);

  EXPECT_EQ(user_kernel_fit_error(kernel, 4), "");
  EXPECT_EQ(user_kernel_fit_error(kernel, 3),
            "the kernel, centred on its centroid, spans 9 x 9 pixels, more than the filter's 7 x 7:"
            " mat_size must be at least 4");
}

TEST(UserKernel, RefusesWhatIsNoKernel)
{
  struct Case
  {
    std::vector<double> image;
    const char *error;
  } cases[] = {
      {{0, 0, 0, 0}, "the kernel is empty (all its values are zero)"},
      {{0, 1, -0.001, 1}, "the kernel has a negative value at (0, 1)"},
      {{0, NAN, 1, 1}, "the kernel has a value that is not a number"},
      {{0, INFINITY, 1, 1}, "the kernel has a value that is not a number"},
  };
  for (const Case &c : cases)
    {
      UserKernel kernel;
      EXPECT_EQ(user_kernel_from_values(c.image, 2, 2, &kernel), c.error);
    }
}

// The designed filter against the dense solve of the whole window's normal
// equations, for kernels that only the half turn or nothing leaves unchanged.
TEST(Design, MotionAndUserKernelsMatchTheDenseSolve)
{
  const UserKernel hooked = hooked_kernel();
  struct Case
  {
    int m;
    Blur blur;
    double rho, noise;
    int scheme;
  } cases[] = {
      {3, {0, 0, 3, 0, nullptr}, 0.9, 0.01, DESIGN_POINT_FOLDED},
      {4, {0, 0, 5.5, 30, nullptr}, 0.9, 0.001, DESIGN_POINT_FOLDED},
      {4, {1.0, 0, 7, 90, nullptr}, 0.5, 0.01, DESIGN_POINT_FOLDED},
      {3, {0, 0.8, 4.2, 135, nullptr}, 0.7, 0.05, DESIGN_POINT_FOLDED},
      {4, {0.6, 0, 2.3, 200.5, nullptr}, 0.95, 0.0001, DESIGN_POINT_FOLDED},
      {3, {9, 9, 9, 9, &hooked}, 0.9, 0.01, DESIGN_FULL},
      {4, {0, 0, 0, 0, &hooked}, 0.6, 0.001, DESIGN_FULL},
  };
  for (const Case &c : cases)
    {
      SCOPED_TRACE(::testing::Message() << "m " << c.m << " motion " << c.blur.motion_length
                                        << " at " << c.blur.motion_angle);
      CMat h;
      EXPECT_EQ(make_blur_kernel(c.blur, &h, c.m), c.scheme);
      const std::vector<double> expected =
          wiener_reference::dense_filter(wiener_reference::tables(&h, c.m, c.rho, 0), c.noise);
      for (int scheme : {c.scheme, (int)DESIGN_FULL})
        {
          CMat *g = compute_g_matrix(&h, c.m, c.rho, c.noise, 0, scheme);
          ASSERT_NE(g, nullptr);
          const std::vector<double> got = values_of(g);
          double peak = 0, diff = 0;
          for (size_t i = 0; i < got.size(); i++)
            {
              peak = std::max(peak, std::abs(expected[i]));
              diff = std::max(diff, std::abs(got[i] - expected[i]));
            }
          EXPECT_LT(diff, 1e-9 * peak) << "scheme " << scheme;
          free_c_mat(g);
        }
      finish_c_mat(&h);
    }
}

TEST(Design, HalfTurnFoldingGivesAFilterThatTurnsIntoItself)
{
  const NitidorConfig config = {6, 1.0, 0.5, 0.9, 0.002};
  CMat *g = design_filter(config, TRUE, 8.5, 61);
  ASSERT_NE(g, nullptr);
  EXPECT_NEAR(kernel_sum(g), 1.0, 1e-12);
  bool asymmetric = false;
  for (int y = -6; y <= 6; y++)
    for (int x = -6; x <= 6; x++)
      {
        EXPECT_EQ(c_mat_elt(g, x, y), c_mat_elt(g, -x, -y));
        asymmetric = asymmetric || std::abs(c_mat_elt(g, x, y) - c_mat_elt(g, y, x)) > 1e-6;
      }
  EXPECT_TRUE(asymmetric) << "a slanted motion's filter is not the disc's";
  free_c_mat(g);
}

// Without a motion the filter is the one the settings always gave, bit for
// bit, whatever the angle.
TEST(Design, NoMotionKeepsTheFilterOfTheDiscAndGaussian)
{
  const NitidorConfig configs[] = {{5, 1.0, 0.0, 0.5, 0.01}, {12, 2.5, 1.2, 0.9, 0.003}};
  for (const NitidorConfig &config : configs)
    {
      CMat h;
      make_blur(&h, config.mat_size, config.radius, config.gauss);
      CMat *before = compute_g_matrix(&h, config.mat_size, config.correlation, config.noise, 0, 1);
      finish_c_mat(&h);
      for (double angle : {0.0, 37.0})
        {
          CMat *now = design_filter(config, TRUE, 0, angle);
          ASSERT_NE(now, nullptr);
          EXPECT_EQ(std::memcmp(now->data, before->data,
                                sizeof(double) * now->row_stride * now->row_stride),
                    0);
          free_c_mat(now);
        }
      free_c_mat(before);
    }
}

// The engine correlates the image with the filter; the blur convolves the
// sharp image with the kernel as it looks (a point's image). Their
// composition, e(k) = sum over d of g(d) h(d - k), must come close to the
// unit impulse, which a kernel read the wrong way round does not.
TEST(Design, UserKernelIsUndoneTheWayRoundItLooks)
{
  const int m = 8;
  const UserKernel hooked = hooked_kernel();
  UserKernel turned = hooked;
  std::reverse(turned.values.begin(), turned.values.end());

  CMat h;
  make_blur_kernel({0, 0, 0, 0, &hooked}, &h, m);
  auto centre_of_composition = [&](const UserKernel &kernel) {
    CMat model;
    make_blur_kernel({0, 0, 0, 0, &kernel}, &model, m);
    CMat *g = compute_g_matrix(&model, m, 0.95, 1e-5, 0, DESIGN_FULL);
    finish_c_mat(&model);
    double e0 = 0;
    for (int y = -m; y <= m; y++)
      for (int x = -m; x <= m; x++)
        e0 += c_mat_elt(g, x, y) * c_mat_elt(&h, x, y);
    free_c_mat(g);
    return e0;
  };
  const double right = centre_of_composition(hooked), wrong = centre_of_composition(turned);
  EXPECT_GT(right, 0.8);
  EXPECT_LT(wrong, 0.5);
  finish_c_mat(&h);
}
