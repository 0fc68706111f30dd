// The plug-in's run on images deeper than 8 bits, on the in-memory host's
// GEGL buffers: every precision and layout, with and without a selection,
// judged by the float reference; one undo step; a stop keeping the
// drawable's own pixels; and agreement with the 8-bit path.
#include <gtest/gtest.h>

#include <gegl.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "cli/run_call.h"
#include "host/memhost.h"
#include "settings/config.h"
#include "plugin/nitidor.h"
#include "support/deep_fixture.h"
#include "support/float_reference.h"
#include "support/run_reference.h"

namespace
{

using namespace deep_fixture;

const NitidorConfig SETTINGS = {4, 1.5, 0.3, 0.7, 0.02};

GimpPDBStatusType run_on(gint32 id)
{
  const std::vector<GimpParam> params = run_arguments(GIMP_RUN_NONINTERACTIVE, id, SETTINGS);
  gint nvalues = 0;
  GimpParam *values = nullptr;
  run("plug_in_nitidor", (gint)params.size(), params.data(), &nvalues, &values);
  return values[0].data.d_status;
}

// Where got first differs from want beyond what the precision can hold:
// one unit of an integer type after rounding, the relative tolerance of a
// floating-point one.
std::string first_difference(const float_reference::Image &want, const float_reference::Image &got,
                             const Precision &p)
{
  return float_reference::first_difference(want, got, p.max, p.tolerance);
}

class DeepRun : public ::testing::Test
{
protected:
  void SetUp() override { memhost::reset(); }
  void TearDown() override { memhost::reset(); }
};

TEST_F(DeepRun, EveryPrecisionAndLayoutMatchesTheReference)
{
  const reference::Filter f = designed_filter(SETTINGS);
  // At the drawable's right edge and top, across several bands.
  const reference::Rect selection = {30, 0, 20, 150};
  for (const Precision &p : PRECISIONS)
    for (const Layout &layout : LAYOUTS)
      for (bool selected : {false, true})
        {
          SCOPED_TRACE(std::string(p.name) + " " + layout.name + (selected ? " selection" : ""));
          memhost::reset();
          const gint32 id = deep_drawable(50, 160, layout, p, 3);
          if (selected)
            memhost::set_selection(id, selection.x, selection.y, selection.width, selection.height);
          const float_reference::Image before = values_of(id, layout, p);
          ASSERT_EQ(GIMP_PDB_SUCCESS, run_on(id));
          const reference::Rect area = selected ? selection : reference::Rect{0, 0, 50, 160};
          EXPECT_EQ("", first_difference(float_reference::expected_image(before, f, area),
                                         values_of(id, layout, p), p));
          EXPECT_TRUE(memhost::precision_enabled());
          EXPECT_EQ(1, memhost::counters().undo_steps);
          EXPECT_EQ(0, memhost::counters().tile_refs);
          ASSERT_FALSE(memhost::progress_log().empty());
          EXPECT_EQ(1.0, memhost::progress_log().back().fraction);
        }
}

// A refused progress update stops the run: the bands written so far are
// merged, the rest keeps the drawable's own values.
TEST_F(DeepRun, StopKeepsTheDrawablesOwnPixelsBelow)
{
  const Precision &p = PRECISIONS[1];
  const Layout &layout = LAYOUTS[0];
  const gint32 id = deep_drawable(40, 200, layout, p, 5);
  const float_reference::Image before = values_of(id, layout, p);
  memhost::refuse_progress_update(2);
  ASSERT_EQ(GIMP_PDB_SUCCESS, run_on(id));
  const float_reference::Image after = values_of(id, layout, p);
  const float_reference::Image want =
      float_reference::expected_image(before, designed_filter(SETTINGS), {0, 0, 40, 128});
  EXPECT_EQ("", first_difference(want, after, p));
  EXPECT_EQ(1, memhost::counters().undo_steps);
}

// A 16-bit image of 257 times an 8-bit one gives, divided by 257, the 8-bit
// result within one unit.
TEST_F(DeepRun, SixteenBitCopyAgreesWithTheEightBitRun)
{
  for (const Layout &layout : LAYOUTS)
    {
      SCOPED_TRACE(layout.name);
      memhost::reset();
      const int w = 70, h = 90;
      std::mt19937 gen(9);
      const gint32 eight = memhost::create_drawable(w, h, layout.type);
      for (guchar &b : memhost::pixels(eight))
        b = (guchar)(gen() >> 24);
      std::vector<uint16_t> wide(memhost::pixels(eight).begin(), memhost::pixels(eight).end());
      for (uint16_t &v : wide)
        v *= 257;
      const gint32 deep = memhost::create_drawable(w, h, layout.type);
      memhost::set_image_precision(memhost::drawable_image(deep), GIMP_PRECISION_U16_GAMMA);
      const GeglRectangle all = {0, 0, w, h};
      const Babl *u16 = format_of(layout, PRECISIONS[1], "u16");
      gegl_buffer_set(memhost::buffer(deep), &all, 0, u16, wide.data(), GEGL_AUTO_ROWSTRIDE);

      ASSERT_EQ(GIMP_PDB_SUCCESS, run_on(eight));
      ASSERT_EQ(GIMP_PDB_SUCCESS, run_on(deep));
      gegl_buffer_get(memhost::buffer(deep), &all, 1.0, u16, wide.data(), GEGL_AUTO_ROWSTRIDE,
                      GEGL_ABYSS_NONE);
      const std::vector<guchar> &bytes = memhost::pixels(eight);
      for (size_t i = 0; i < bytes.size(); i++)
        ASSERT_LE(std::abs(wide[i] / 257 - bytes[i]), 1) << "value " << i;
    }
}

}  // namespace
