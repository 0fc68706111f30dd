// An independent, per-pixel model of the stages after the filter, for
// judging the engine's runs with them bit for bit (reference.h for the
// filter itself, its edges and what a run covers).
//
// For each colour channel of pixel (px, py), filter half-size m:
//   sum   the filter's sum in reference.h's order, over the bytes, or with
//         linear light over 255 * decode(byte / 255), then encoded again
//         as 255 * encode(max(sum, 0) / 255) (the sRGB curve);
//   halo  with a window radius r > 0 (at most m): lo and hi, the channel's
//         least and greatest byte over the (2r + 1)^2 mirrored pixels round
//         (px, py); a sum below lo with hi = 255 becomes lo, one above hi with
//         lo = 0 becomes hi; else a sum beyond [lo - margin, hi + margin]
//         keeps the share 1 - amount of its distance from that end;
//   blend the input byte at strength 0, else s * sum + (1 - s) * byte;
//   store as reference.h stores sums, but rounded to nearest (0.5 added)
//         with linear light.
#pragma once

#include "support/reference.h"

namespace post_reference
{

struct Post
{
  int halo_radius = 0;
  double halo_margin = 0;
  double halo_amount = 1;
  double strength = 1;
  bool linear_light = false;
};

// The drawable after a complete run over area with the stages, as
// reference::expected_drawable says for the filter alone.
reference::Image expected_drawable(const reference::Image &src, const reference::Filter &filter,
                                   const Post &post, const reference::Rect &area, int tile);

// A preview sink's buffer after a run over rect with the stages.
reference::Image expected_preview(const reference::Image &src, const reference::Filter &filter,
                                  const Post &post, const reference::Rect &rect);

}  // namespace post_reference
