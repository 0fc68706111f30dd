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

namespace
{

// A blurred, noised synthetic photograph of the given size, as RGB.
Image photo(int width, int height)
{
  const std::vector<double> sharp = degrade::dead_leaves(width, height, 21);
  const std::vector<guchar> grey =
      degrade::quantise(degrade::blur(sharp, width, height, 2.5, 0), 2, 22);
  Image image = {width, height, GIMP_RGB_IMAGE, std::vector<guchar>((size_t)width * height * 3)};
  // The channels get different values: a grey of 100 becomes 100, 110, 120. The cast wraps above
  // 255, so 250 becomes 250, 4, 14.
  for (size_t i = 0; i < grey.size(); i++)
    for (int c = 0; c < 3; c++)
      image.pixels[i * 3 + c] = (guchar)(grey[i] + 10 * c);
  return image;
}

// values keeps the status at index 0, so results start at index 1. Copying a GimpParam copies its
// string pointer, not the text.
struct Returned
{
  GimpPDBStatusType status;
  std::vector<GimpParam> values;
};

// Reads values[0] unchecked, so it relies on run handing back at least a status.
Returned estimate_run(const std::vector<GimpParam> &params)
{
  gint nvalues = 0;
  GimpParam *values = nullptr;
  run(ESTIMATE_PROCEDURE_NAME, (gint)params.size(), params.data(), &nvalues, &values);
  return {values[0].data.d_status, std::vector<GimpParam>(values, values + nvalues)};
}

// The image id is 0 in every call; only the drawable id varies.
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

// Seven values are the status, five settings and the message; the size is asserted before any is
// indexed. Floats are compared exactly, since both sides should run the same estimate on the same
// pixels. A failed ASSERT leaves this helper only, and the calling test goes on.
void expect_settings(const Estimate &want, const Returned &got)
{
  ASSERT_EQ(GIMP_PDB_SUCCESS, got.status);
  ASSERT_EQ(7u, got.values.size());
  EXPECT_EQ(want.settings.mat_size, got.values[1].data.d_int32);
  EXPECT_EQ(want.settings.radius, got.values[2].data.d_float);
  EXPECT_EQ(want.settings.gauss, got.values[3].data.d_float);
  EXPECT_EQ(want.settings.correlation, got.values[4].data.d_float);
  EXPECT_EQ(want.settings.noise, got.values[5].data.d_float);
  EXPECT_EQ(want.message, got.values[6].data.d_string);
}

class EstimateProcedure : public ::testing::Test
{
protected:
  void SetUp() override { memhost::reset(); }
};

}  // namespace

TEST_F(EstimateProcedure, ReturnsTheEstimateOfTheDrawableOrItsSelection)
{
  const Image image = photo(300, 260);
  const gint32 id = image_to_drawable(image);
  const Estimate whole = image_estimate(image, 0, 0, 300, 260);
  ASSERT_EQ(ESTIMATE_BLUR, whole.status) << whole.message;
  expect_settings(whole, estimate_run(estimate_params(id)));

  // The selection ends at 240, 180, inside the 300 x 260 image, and the reference measures the
  // same rectangle in image coordinates.
  memhost::set_selection(id, 40, 30, 200, 150);
  const Estimate part = image_estimate(image, 40, 30, 200, 150);
  expect_settings(part, estimate_run(estimate_params(id)));
  // Nothing was written.
  EXPECT_EQ(memhost::pixels(id), image.pixels);
  // The pixel comparison alone would miss a merge that wrote back equal values.
  EXPECT_EQ(memhost::counters().shadow_merges, 0);
}

TEST_F(EstimateProcedure, RefusesWhatItCannotMeasure)
{
  // One short side is enough to be refused: 120 wide, though 200 high.
  const gint32 small = image_to_drawable(photo(120, 200));
  const gint32 big = image_to_drawable(photo(200, 200));
  // The drawable itself is 200 x 200, so the refusal has to come from the 100 rows selected.
  memhost::set_selection(big, 0, 0, 200, 100);
  std::vector<GimpParam> two = estimate_params(small);
  // Drops the drawable, leaving the run mode and the image.
  two.pop_back();
  struct Case
  {
    const char *what;
    std::vector<GimpParam> params;
    GimpPDBStatusType status;
    const char *message;
  };
  // A malformed call gives a calling error; a well-formed one on too small an area gives an
  // execution error.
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
      // A refusal returns just the status and its text, so index 1 is the message here, not
      // mat_size.
      ASSERT_EQ(2u, got.values.size());
      EXPECT_NE(std::string::npos, std::string(got.values[1].data.d_string).find(c.message))
          << got.values[1].data.d_string;
    }
  // A batch has no user to tell.
  EXPECT_TRUE(memhost::messages().empty());
}
