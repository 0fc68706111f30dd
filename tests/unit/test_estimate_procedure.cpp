// plug_in_nitidor_estimate on the in-memory host: what it returns against
// the estimate of the same pixels read from a plain buffer (what
// nitidor-cli estimate reads), the selection it measures, and its refusals.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/estimate_file.h"
#include "cli/imageio.h"
#include "host/memhost.h"
#include "plugin/estimate_procedure.h"
#include "plugin/nitidor.h"
#include "support/degrade.h"
#include "support/motion_reference.h"

namespace
{

// Each test runs the procedure through the PDB entry point and compares the returned value array
// with image_estimate on the same Image. estimate_params builds the arguments, estimate_run makes
// the call, and expect_settings checks a successful reply slot by slot. The drawable and its
// selection live in the in-memory host, so a selection has to be set before the call that should
// measure it. Refusals come back in a shorter array, with the message right after the status.
struct Returned
{
  GimpPDBStatusType status;
  std::vector<GimpParam> values;
};

// The vector copies the GimpParam structs but not the strings they point to, so d_string still
// refers to the memory that run handed back. values[0] is read unconditionally: even a refusal
// must return a status.
Returned estimate_run(const std::vector<GimpParam> &params)
{
  gint nvalues = 0;
  GimpParam *values = nullptr;
  run(ESTIMATE_PROCEDURE_NAME, (gint)params.size(), params.data(), &nvalues, &values);
  return {values[0].data.d_status, std::vector<GimpParam>(values, values + nvalues)};
}

std::vector<GimpParam> estimate_params(gint32 drawable_id)
{
  std::vector<GimpParam> params(3);
  params[0].type = GIMP_PDB_INT32;
  params[0].data.d_int32 = GIMP_RUN_NONINTERACTIVE;
  params[1].type = GIMP_PDB_IMAGE;
  params[1].data.d_image = 0;
  params[2].type = GIMP_PDB_DRAWABLE;
  params[2].data.d_drawable = drawable_id;
  return params;
}

// The status, the five settings and the message where callers have always
// read them, then the motion.
void expect_settings(const Estimate &want, const Returned &got)
{
  ASSERT_EQ(GIMP_PDB_SUCCESS, got.status);
  // One status, five settings, one message and two motion values make 9. A failed ASSERT leaves
  // only this helper, not the calling test.
  ASSERT_EQ(9u, got.values.size());
  EXPECT_EQ(want.settings.mat_size, got.values[1].data.d_int32);
  // Compared exactly, without a tolerance: both routes must feed the estimator identical pixels.
  EXPECT_EQ(want.settings.radius, got.values[2].data.d_float);
  EXPECT_EQ(want.settings.gauss, got.values[3].data.d_float);
  EXPECT_EQ(want.settings.correlation, got.values[4].data.d_float);
  EXPECT_EQ(want.settings.noise, got.values[5].data.d_float);
  EXPECT_EQ(want.message, got.values[6].data.d_string);
  EXPECT_EQ(GIMP_PDB_FLOAT, got.values[7].type);
  EXPECT_EQ(want.motion_length, got.values[7].data.d_float);
  EXPECT_EQ(GIMP_PDB_FLOAT, got.values[8].type);
  EXPECT_EQ(want.motion_angle, got.values[8].data.d_float);
}

class EstimateProcedure : public ::testing::Test
{
protected:
  // Selections, counters and messages belong to the host, not to the fixture, so they would
  // otherwise carry over between tests.
  void SetUp() override { memhost::reset(); }
};

}  // namespace

TEST_F(EstimateProcedure, ReturnsTheEstimateOfTheDrawableOrItsSelection)
{
  const Image image = degrade::photo(300, 260, 2.5, 2, 21);
  const gint32 id = image_to_drawable(image);
  const Estimate whole = image_estimate(image, 0, 0, 300, 260);
  // Without this, two matching refusals to sharpen would pass as agreement.
  ASSERT_EQ(ESTIMATE_BLUR, whole.status) << whole.message;
  expect_settings(whole, estimate_run(estimate_params(id)));

  memhost::set_selection(id, 40, 30, 200, 150);
  const Estimate part = image_estimate(image, 40, 30, 200, 150);
  expect_settings(part, estimate_run(estimate_params(id)));
  // Nothing was written.
  EXPECT_EQ(memhost::pixels(id), image.pixels);
  EXPECT_EQ(memhost::counters().shadow_merges, 0);
}

TEST_F(EstimateProcedure, ReturnsTheMotionOfAShakenDrawable)
{
  // r is ceil(11 / 2) + 1 = 7, enough to hold half of the 11 px segment on either side of the
  // centre.
  const int side = 256, r = 7;
  const std::vector<double> kernel = sampled_motion_kernel(11, 125, r, 20000);
  const Image image = {side, side, GIMP_GRAY_IMAGE,
                       degrade::quantise(degrade::convolve(degrade::dead_leaves(side, side, 7), side,
                                                           side, kernel, r),
                                         1, 8)};
  const Estimate want = image_estimate(image, 0, 0, side, side);
  ASSERT_EQ(ESTIMATE_BLUR, want.status) << want.message;
  const Returned got = estimate_run(estimate_params(image_to_drawable(image)));
  expect_settings(want, got);
  // Repeated because the ASSERT in expect_settings does not stop this test, and the next lines
  // index up to 8.
  ASSERT_EQ(9u, got.values.size());
  EXPECT_NEAR(got.values[7].data.d_float, 11, 1.0) << want.message;
  // A plain difference will do here, as 125 lies far from the wrap between 0 and 180 degrees.
  EXPECT_NEAR(got.values[8].data.d_float, 125, 5.0) << want.message;
}

TEST_F(EstimateProcedure, RefusesWhatItCannotMeasure)
{
  const gint32 small = image_to_drawable(degrade::photo(120, 200, 2.5, 2, 21));
  const gint32 big = image_to_drawable(degrade::photo(200, 200, 2.5, 2, 21));
  // Only the height of 100 is short here, so the procedure must judge the selection and not the
  // 200 x 200 drawable.
  memhost::set_selection(big, 0, 0, 200, 100);
  std::vector<GimpParam> two = estimate_params(small);
  two.pop_back();
  struct Case
  {
    const char *what;
    std::vector<GimpParam> params;
    GimpPDBStatusType status;
    const char *message;
  };
  // A malformed call gives a calling error; a well-formed one whose area cannot be measured gives
  // an execution error.
  const Case cases[] = {
      {"two arguments", two, GIMP_PDB_CALLING_ERROR, "takes 3 arguments, not 2"},
      {"no drawable", estimate_params(9999), GIMP_PDB_CALLING_ERROR, "no drawable"},
      {"small drawable", estimate_params(small), GIMP_PDB_EXECUTION_ERROR, "too small"},
      {"small selection", estimate_params(big), GIMP_PDB_EXECUTION_ERROR, "too small"},
  };
  for (const Case &c : cases)
    {
      SCOPED_TRACE(c.what);
      const Returned got = estimate_run(c.params);
      EXPECT_EQ(c.status, got.status);
      // A refusal holds just the status and the message, which therefore sits at index 1 instead
      // of 6.
      ASSERT_EQ(2u, got.values.size());
      EXPECT_NE(std::string::npos, std::string(got.values[1].data.d_string).find(c.message))
          << got.values[1].data.d_string;
    }
  // A batch has no user to tell.
  EXPECT_TRUE(memhost::messages().empty());
}
