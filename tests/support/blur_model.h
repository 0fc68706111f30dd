// The plug-in's blur model for the filter design tests.
#pragma once

#include "filter/matrix.h"

// Initialises *blur (half-size m) to the Gaussian correlated with the disc;
// the caller releases it with finish_c_mat.
void make_blur(CMat *blur, int m, double radius, double gauss);
