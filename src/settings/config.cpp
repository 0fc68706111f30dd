#include "settings/config.h"

#include <algorithm>

#include "common/util.h"

int max_mat_size() { return std::min(tile_width(), tile_height()); }

CMat *design_filter(const NitidorConfig &config, int symmetric)
{
  const int m = config.mat_size;
  CMat gaussian, disc, blur;
  make_gaussian_convolution(config.gauss, &gaussian, m);
  make_circle_convolution(config.radius, &disc, m);
  init_c_mat(&blur, m);
  convolve_star_mat(&blur, &gaussian, &disc);

  CMat *filter = compute_g_matrix(&blur, m, config.correlation, config.noise, 0.0, symmetric);

  finish_c_mat(&blur);
  finish_c_mat(&gaussian);
  finish_c_mat(&disc);
  return filter;
}
