/*
 * Turns the stored post settings into the engine's stages, starting from all off and scaling
 * percentages to fractions.
 */
#include "settings/post_config.h"

#include <cmath>

const double suggested_halo_limit = 60.0;

PostFilter post_filter_for(const NitidorConfig &config, const NitidorPost &post,
                           bool image_is_linear)
{
  PostFilter stages = post_filter_off;
  stages.strength = post.strength / 100;
  stages.linear_light = post.linear_light && !image_is_linear;
  if (post.halo_limit > 0)
    {
      // Needs linear_light set above; gauss may be negative, and only its size counts.
      stages.halo_radius =
          halo_radius_for_blur(config.radius, std::fabs(config.gauss), stages.linear_light);
      stages.halo_margin = post.halo_margin;
      stages.halo_amount = post.halo_limit / 100;
    }
  return stages;
}
