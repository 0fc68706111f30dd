/*
 * Works out the pixels a sharpening run should leave by pairing a filter with the independent
 * per-pixel references. Without a given filter, the plug-in's own design is used, so such results
 * judge how a filter is applied and not how it is designed. Each expected_run ends in
 * merged_in_box, because the references compute whole tiles while a run changes the selected box
 * alone. The last functions make, convert and load images for these comparisons.
 */
#include "support/run_reference.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "pixels/layout.h"
#include "support/post_reference.h"

reference::Filter designed_filter(const NitidorConfig &config, double motion_length,
                                  double motion_angle)
{
  reference::Filter filter;
  CMat *designed = design_filter(config, TRUE, motion_length, motion_angle);
  EXPECT_NE(designed, nullptr) << "no usable filter";
  if (!designed)
    {
      // size is still 1, so this one weight passes pixels through unchanged and the caller can run
      // on after the recorded failure.
      filter.weights = {1.0};
      return filter;
    }
  const int m = designed->half_size;
  filter.size = 2 * m + 1;
  // Rows outside, columns inside gives the order reference::Filter expects: with m = 1 the first
  // weight is (-1, -1) and the fifth the centre.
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

namespace
{

// src with the box's pixels from filtered, as GIMP merges a run's shadow.
std::vector<guchar> merged_in_box(const reference::Image &src, const reference::Image &filtered,
                                  const reference::Rect &box)
{
  std::vector<guchar> expected = src.pixels;
  for (int y = box.y; y < box.y + box.height; ++y)
    std::memcpy(&expected[((size_t)y * src.width + box.x) * src.bpp], filtered.at(box.x, y),
                (size_t)box.width * src.bpp);
  return expected;
}

}  // namespace

std::vector<guchar> expected_run(const reference::Image &src, const reference::Filter &filter,
                                 const reference::Rect &box, int tile)
{
  return merged_in_box(src, reference::expected_drawable(src, filter, box, tile, tile), box);
}

std::vector<guchar> expected_run(const reference::Image &src, const NitidorConfig &config,
                                 const NitidorPost &post, const reference::Rect &box, int tile)
{
  post_reference::Post stages;
  if (post.halo_limit > 0)
    {
      // Radius 4 and gauss -1 give a spread of 5: a window of ceil(2.5) = 3, or ceil(1.25) = 2
      // with linear light.
      const double spread = config.radius + std::fabs(config.gauss);
      stages.halo_radius = std::max(1, (int)std::ceil(spread / (post.linear_light ? 4 : 2)));
      stages.halo_margin = post.halo_margin;
      stages.halo_amount = post.halo_limit / 100;
    }
  stages.strength = post.strength / 100;
  stages.linear_light = post.linear_light;
  return merged_in_box(
      src, post_reference::expected_drawable(src, designed_filter(config), stages, box, tile), box);
}

Image image_random(int width, int height, GimpImageType type, unsigned seed)
{
  const int ncolors = layout_colors(type);
  const int bpp = layout_bpp(type);
  reference::Image random = reference::random_image(width, height, bpp, ncolors, seed);
  // Alpha is the byte after the colours: in RGBA, bytes 3, 7, 11 and so on are raised from 0 to 1.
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
  // EXPECT, since gtest's ASSERT macros cannot be used in a function that returns a value.
  Image image = {};
  std::string error;
  EXPECT_TRUE(image_load(path, &image, &error)) << error;
  return image;
}
