/*
 * Builds the blur kernel the settings describe, then computes from it the filter that undoes the
 * blur.
 */
#include "settings/config.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "common/util.h"
#include "filter/blur.h"

int max_mat_size() { return std::min(tile_width(), tile_height()); }

CMat *design_filter(const NitidorConfig &config, int symmetric, double motion_length,
                    double motion_angle, const UserKernel *kernel)
{
  const int m = config.mat_size;
  const Blur model = {config.radius, config.gauss, motion_length, motion_angle, kernel};
  CMat blur;
  // compute_g_matrix reads the kernel written here, so this call comes first; its scheme is
  // dropped for DESIGN_FULL when symmetric is 0.
  const int scheme = make_blur_kernel(model, &blur, m);
  CMat *filter = compute_g_matrix(&blur, m, config.correlation, config.noise, 0.0,
                                  symmetric ? scheme : DESIGN_FULL);
  finish_c_mat(&blur);
  return filter;
}
