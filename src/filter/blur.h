// The blur the filter undoes: a disc combined with a Gaussian and a straight
// motion, or a kernel of the user's own in their place.
#pragma once

#include "filter/matrix.h"
#include "filter/user_kernel.h"

struct Blur
{
  double radius;
  double gauss;
  double motion_length;      // pixels; 0: no motion
  double motion_angle;       // degrees anticlockwise from the horizontal
  const UserKernel *kernel;  // when set, the blur is this kernel alone
};

// init_c_mat(blur, m) and fills it with the blur's kernel: the Gaussian
// correlated with the disc, then convolved with the motion when there is one,
// each cut to the window. Returns the system (DESIGN_...) that designs its
// filter exactly: the square's folding without a motion or user kernel, the
// half turn's with a motion, the full system for a user kernel.
int make_blur_kernel(const Blur &model, CMat *blur, int m);
