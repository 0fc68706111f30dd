/*
 * Builds the blur's kernel by one of three routes; the caller owns the result and releases it with
 * finish_c_mat.
 */
#include "filter/blur.h"

#include <algorithm>

#include "filter/motion.h"

int make_blur_kernel(const Blur &model, CMat *blur, int m)
{
  if (model.kernel)
    {
      const UserKernel &kernel = *model.kernel;
      // A kernel larger than the window loses its rim; a smaller one leaves zeros around it.
      const int r = std::min(kernel.half_size, m), side = 2 * kernel.half_size + 1;
      init_c_mat(blur, m);
      for (int y = -r; y <= r; y++)
        for (int x = -r; x <= r; x++)
          *c_mat_eltptr(blur, x, y) =
              kernel.values[(size_t)(y + kernel.half_size) * side + (x + kernel.half_size)];
      return DESIGN_FULL;
    }

  CMat gaussian, disc;
  make_gaussian_convolution(model.gauss, &gaussian, m);
  make_circle_convolution(model.radius, &disc, m);
  init_c_mat(blur, m);
  convolve_star_mat(blur, &gaussian, &disc);
  finish_c_mat(&gaussian);
  finish_c_mat(&disc);
  if (!(model.motion_length > 0))
    return DESIGN_SQUARE_FOLDED;

  CMat round, motion;
  // round takes over blur's data, so that init_c_mat can give blur a fresh buffer while the old
  // one is still read.
  round = *blur;
  make_motion_convolution(model.motion_length, model.motion_angle, &motion, m);
  init_c_mat(blur, m);
  convolve_mat(blur, &round, &motion);
  finish_c_mat(&round);
  finish_c_mat(&motion);
  return DESIGN_POINT_FOLDED;
}
