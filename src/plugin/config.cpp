/*
 * Holds the default settings, checks a configuration's ranges and designs the filter from it.
 * config_error returns the message for the first setting out of range, or an empty string when all
 * pass; design_filter does no checking of its own.
 */
#include "plugin/config.h"

#include <algorithm>
#include <cmath>

#include "engine/util.h"

const NitidorConfig default_config = {5, 1.0, 0.0, 0.5, 0.01};

// The smaller tile side is the limit: tiles of 128 by 64 give 64.
int max_mat_size() { return std::min(tile_width(), tile_height()); }

static std::string range_text(const char *name, const char *range)
{
  return std::string("the setting ") + name + " must be " + range;
}

std::string config_error(const NitidorConfig &config)
{
  if (config.mat_size < 0 || config.mat_size > max_mat_size())
    return range_text("mat_size", ("an integer from 0 to " + std::to_string(max_mat_size())).c_str());
  // NaN compares false with everything, so the range test alone would let it through.
  if (!std::isfinite(config.radius) || config.radius < 0)
    return range_text("radius", "a finite number of at least 0");
  if (!std::isfinite(config.gauss))
    return range_text("gauss", "a finite number");
  if (!std::isfinite(config.correlation) || config.correlation < 0 || config.correlation > 1)
    return range_text("correlation", "a number from 0 to 1");
  if (!std::isfinite(config.noise) || config.noise < 0)
    return range_text("noise", "a finite number of at least 0");
  return std::string();
}

CMat *design_filter(const NitidorConfig &config, int symmetric)
{
  const int m = config.mat_size;
  CMat gaussian, disc, blur;
  make_gaussian_convolution(config.gauss, &gaussian, m);
  make_circle_convolution(config.radius, &disc, m);
  init_c_mat(&blur, m);
  // The blur to undo is the disc softened by the Gaussian, both built at the same size m.
  convolve_star_mat(&blur, &gaussian, &disc);

  CMat *filter = compute_g_matrix(&blur, m, config.correlation, config.noise, 0.0, symmetric);

  // Only the working matrices are released here; the filter passes to the caller.
  finish_c_mat(&blur);
  finish_c_mat(&gaussian);
  finish_c_mat(&disc);
  return filter;
}
