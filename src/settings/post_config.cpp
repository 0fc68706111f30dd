#include "settings/post_config.h"

#include <cmath>

const double suggested_halo_limit = 60.0;

const NitidorPost default_post = {FALSE, 0.0, 0.0, 100.0};

std::string post_config_error(const NitidorPost &post)
{
  if (!std::isfinite(post.halo_limit) || post.halo_limit < 0 || post.halo_limit > 100)
    return "the setting halo_limit must be a number from 0 to 100";
  if (post.linear_light != FALSE && post.linear_light != TRUE)
    return "the setting linear_light must be 0 or 1";
  if (!std::isfinite(post.halo_margin) || post.halo_margin < 0 || post.halo_margin > 255)
    return "the setting halo_margin must be a number from 0 to 255";
  if (!std::isfinite(post.strength) || post.strength < 0 || post.strength > 100)
    return "the setting strength must be a number from 0 to 100";
  return std::string();
}

PostFilter post_filter_for(const NitidorConfig &config, const NitidorPost &post,
                           bool image_is_linear)
{
  PostFilter stages = post_filter_off;
  stages.strength = post.strength / 100;
  stages.linear_light = post.linear_light && !image_is_linear;
  if (post.halo_limit > 0)
    {
      stages.halo_radius =
          halo_radius_for_blur(config.radius, std::fabs(config.gauss), stages.linear_light);
      stages.halo_margin = post.halo_margin;
      stages.halo_amount = post.halo_limit / 100;
    }
  return stages;
}
