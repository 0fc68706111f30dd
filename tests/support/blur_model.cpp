/*
 * Both factors are temporary matrices of half-size m, freed here; only the combined result
 * outlives the call.
 */
#include "support/blur_model.h"

void make_blur(CMat *blur, int m, double radius, double gauss)
{
  CMat gaussian, disc;
  make_gaussian_convolution(gauss, &gaussian, m);
  make_circle_convolution(radius, &disc, m);
  init_c_mat(blur, m);
  convolve_star_mat(blur, &gaussian, &disc);
  finish_c_mat(&gaussian);
  finish_c_mat(&disc);
}
