// Synthetic photographs and their degradations for the estimator's tests:
// a picture with the statistics of a photograph, a blur made independently of
// the filter design (pixels measured by supersampling), and seeded noise.
#pragma once

#include <glib.h>

#include <vector>

#include "cli/imageio.h"

namespace degrade
{

// A grey picture of overlapping sharp-edged discs of random grey levels whose
// sizes follow a power law ("dead leaves"): edges at every scale, a spectrum
// falling like a photograph's.
std::vector<double> dead_leaves(int width, int height, unsigned seed);

// The blur kernel of a disc of the given radius convolved with a Gaussian of
// standard deviation sigma (either may be 0), unit sum, size (2r+1)^2.
std::vector<double> blur_kernel(double radius, double sigma, int *half_size);

// Convolves a width x height plane with the kernel, mirroring at the edges.
std::vector<double> blur(const std::vector<double> &plane, int width, int height, double radius,
                         double sigma);

// Convolves the plane with a kernel of half-size r (row by row from (-r, -r)),
// mirroring at the edges.
std::vector<double> convolve(const std::vector<double> &plane, int width, int height,
                             const std::vector<double> &kernel, int r);

// Adds Gaussian noise of deviation sigma, rounds and clips to 8 bits.
std::vector<guchar> quantise(const std::vector<double> &plane, double sigma, unsigned seed);

// An RGB photograph of dead leaves (seed) blurred by a disc of the given
// radius (none at 0) and noised; its channels differ by a constant.
Image photo(int width, int height, double radius, double noise, unsigned seed);

}  // namespace degrade
