// The kernel of a straight camera motion.
#pragma once

#include "filter/matrix.h"

// init_c_mat(mat, r), then the kernel of a straight motion of length pixels
// at angle degrees (anticlockwise from the horizontal as seen on screen, rows
// going down), centred on the origin: each pixel holds the share of the line
// segment's length that crosses its unit square, so fractional lengths and
// any angle are exact. A segment longer than the window is cut at its edge and
// sums to less than 1; length 0 gives the unit impulse. The kernel is exactly
// unchanged by turning it half round about the centre.
void make_motion_convolution(double length, double angle, CMat *mat, int r);
