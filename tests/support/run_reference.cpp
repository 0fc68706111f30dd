#include "support/run_reference.h"

#include <gtest/gtest.h>

#include <cstring>

reference::Filter designed_filter(const NitidorConfig &config)
{
  reference::Filter filter;
  CMat *designed = design_filter(config, TRUE);
  EXPECT_NE(designed, nullptr) << "no usable filter";
  if (!designed)
    {
      filter.weights = {1.0};
      return filter;
    }
  const int m = designed->half_size;
  filter.size = 2 * m + 1;
  for (int y = -m; y <= m; ++y)
    for (int x = -m; x <= m; ++x)
      filter.weights.push_back(c_mat_elt(designed, x, y));
  finish_c_mat(designed);
  g_free(designed);
  return filter;
}

std::vector<guchar> expected_run(const reference::Image &src, const NitidorConfig &config,
                                 const reference::Rect &box, int tile)
{
  const reference::Image filtered =
      reference::expected_drawable(src, designed_filter(config), box, tile, tile);
  std::vector<guchar> expected = src.pixels;
  for (int y = box.y; y < box.y + box.height; ++y)
    std::memcpy(&expected[((size_t)y * src.width + box.x) * src.bpp], filtered.at(box.x, y),
                (size_t)box.width * src.bpp);
  return expected;
}
