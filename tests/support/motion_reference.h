// A straight motion's kernel by sampling the segment, for judging the exact
// one.
#pragma once

#include <vector>

// The share of samples points spread evenly along the segment of the given
// length and angle (degrees anticlockwise on screen, rows going down) that
// fall in each pixel of the window of half-size r, row by row from (-r, -r).
std::vector<double> sampled_motion_kernel(double length, double angle, int r, int samples);
