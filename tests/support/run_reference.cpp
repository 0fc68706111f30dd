#include "support/run_reference.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "pixels/layout.h"

reference::Filter designed_filter(const NitidorConfig &config, double motion_length,
                                  double motion_angle)
{
  reference::Filter filter;
  CMat *designed = design_filter(config, TRUE, motion_length, motion_angle);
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
  return expected_run(src, designed_filter(config), box, tile);
}

std::vector<guchar> expected_run(const reference::Image &src, const reference::Filter &filter,
                                 const reference::Rect &box, int tile)
{
  const reference::Image filtered = reference::expected_drawable(src, filter, box, tile, tile);
  std::vector<guchar> expected = src.pixels;
  for (int y = box.y; y < box.y + box.height; ++y)
    std::memcpy(&expected[((size_t)y * src.width + box.x) * src.bpp], filtered.at(box.x, y),
                (size_t)box.width * src.bpp);
  return expected;
}

Image image_random(int width, int height, GimpImageType type, unsigned seed)
{
  const int ncolors = layout_colors(type);
  const int bpp = layout_bpp(type);
  reference::Image random = reference::random_image(width, height, bpp, ncolors, seed);
  if (bpp > ncolors)
    for (size_t i = ncolors; i < random.pixels.size(); i += bpp)
      random.pixels[i] = std::max<guchar>(random.pixels[i], 1);
  return Image{width, height, type, random.pixels};
}

reference::Image as_reference(const Image &image)
{
  reference::Image ref;
  ref.width = image.width;
  ref.height = image.height;
  ref.bpp = layout_bpp(image.type);
  ref.ncolors = layout_colors(image.type);
  ref.pixels = image.pixels;
  return ref;
}

Image image_loaded(const std::string &path)
{
  Image image = {};
  std::string error;
  EXPECT_TRUE(image_load(path, &image, &error)) << error;
  return image;
}
