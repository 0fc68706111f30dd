/*
 * Finishes a block of filter results in place, in a fixed order: encoding, halo limit, blend with
 * the input, then replacement of NaN. The encoding has to come first, because the input plane that
 * the limit and the blend use holds encoded values.
 */
#include "kernels/post_filter.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "kernels/halo.h"
#include "kernels/transfer.h"

const PostFilter post_filter_off = {0, 0.0, 1.0, 1.0, false};

bool post_filter_is_off(const PostFilter &post)
{
  return post.halo_radius <= 0 && post.strength == 1.0 && !post.linear_light;
}

int halo_radius_for_blur(double radius, double gauss, bool linear_light)
{
  const double spread = std::max(radius, 0.0) + std::max(gauss, 0.0);
  // Radius 3 and gauss 1 spread 4 pixels: a window of 2, or 1 in linear light. The floor of 1
  // matters because 0 would turn the limit off.
  return std::max(1, (int)std::ceil(spread / (linear_light ? 4 : 2)));
}

void post_filter_rows(const PostFilter &post, const double *plane, int stride, int m, int ncolors,
                      int width, int height, double white, double *out, int step, int rowstride)
{
  auto each_value = [&](auto &&apply) {
    for (int y = 0; y < height; y++)
      {
        const double *in = plane + (ptrdiff_t)(y + m) * stride + (ptrdiff_t)m * ncolors;
        double *row = out + (ptrdiff_t)y * rowstride;
        for (int x = 0; x < width; x++)
          for (int c = 0; c < ncolors; c++)
            apply(in[x * ncolors + c], row[(ptrdiff_t)x * step + c]);
      }
  };
  if (post.linear_light)
    each_value([white](double, double &v) { v = transfer_encode(v / white) * white; });
  if (post.halo_radius > 0)
    halo_limit_rows(plane, stride, m, ncolors, width, height, std::min(post.halo_radius, m),
                    post.halo_margin * white / 255, post.halo_amount, white, out, step, rowstride);
  // Exactly the result at 1 and the input at 0.
  const double s = post.strength;
  // Strength 0 takes the input directly, since 0 * v would be NaN for an infinite or NaN result.
  if (s != 1.0)
    each_value([s](double in, double &v) { v = s == 0 ? in : s * v + (1 - s) * in; });
  each_value([](double, double &v) {
    if (std::isnan(v))
      v = 0;
  });
}
