// The zoomed view both GIMPs' previews draw of a filtered area, judged by
// the reference reduction of the whole picture.
#include <gtest/gtest.h>

#include <vector>

#include "kernels/view_reduce.h"
#include "support/preview_reference.h"
#include "support/reference.h"

namespace
{

struct Case
{
  double scale;
  int xoffset, yoffset, width, height;
};

TEST(ViewReduce, EachViewPixelIsTheRoundedMeanOfThePixelsItCovers)
{
  const int W = 301, H = 203;
  const reference::Image image = reference::random_image(W, H, 3, 3, 17);
  // Halved, at the 20 % entry (a hair above 1/5), a third from an offset,
  // the whole drawable into 40 x 27 (a scale of no table), the last pixels
  // of the drawable, 100 %, and enlarged.
  const Case cases[] = {{0.5, 0, 0, 150, 101},      {0.2, 3, 2, 57, 38},
                        {1.0 / 3, 17, 11, 80, 50},  {40.0 / W, 0, 0, 40, 26},
                        {0.25, 60, 40, 15, 10},     {1.0, 120, 80, 60, 50},
                        {3.0, 500, 300, 100, 60}};
  for (const Case &c : cases)
    {
      SCOPED_TRACE(::testing::Message() << "scale " << c.scale << " at " << c.xoffset << ", "
                                        << c.yoffset);
      const ViewAxis x = {c.scale, c.xoffset, c.width, 0, W};
      const ViewAxis y = {c.scale, c.yoffset, c.height, 0, H};
      const int ax = view_axis_start(x), ay = view_axis_start(y);
      const int aw = view_axis_extent(x), ah = view_axis_extent(y);
      ASSERT_LE(ax + aw, W);
      ASSERT_LE(ay + ah, H);
      std::vector<unsigned char> area;
      for (int row = ay; row < ay + ah; row++)
        area.insert(area.end(), image.at(ax, row), image.at(ax, row) + (size_t)aw * 3);
      std::vector<unsigned char> view((size_t)c.width * c.height * 3);
      view_reduce(area.data(), 3, x, y, view.data());

      preview_reference::View want;
      want.scale = c.scale;
      want.xoffset = c.xoffset;
      want.yoffset = c.yoffset;
      want.width = c.width;
      want.height = c.height;
      EXPECT_EQ(view, preview_reference::reduced_view(image, want));
    }
}

// An origin moves the view's pixels over the drawable, as a selection's
// bounds move GIMP 3's preview.
TEST(ViewReduce, TheOriginShiftsTheCoveredPixels)
{
  const ViewAxis x = {0.5, 4, 3, 10, 30};
  EXPECT_EQ(view_axis_start(x), 18);
  EXPECT_EQ(view_axis_extent(x), 6);
  // Past the drawable's last pixel nothing more is covered.
  const ViewAxis edge = {0.5, 8, 3, 10, 30};
  EXPECT_EQ(view_axis_start(edge), 26);
  EXPECT_EQ(view_axis_extent(edge), 4);
}

}  // namespace
