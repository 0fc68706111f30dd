// The blur that explains the measured spectrum: the picture's power falls as
// |f|^-beta, the blur multiplies it by |H(f)|^2 (H the transfer function of
// our own disc kernel combined with our own Gaussian) and noise adds a flat
// floor: A |f|^-beta |H(f)|^2 + N. Radius, Gaussian width and beta come from a
// grid, A and N from least squares in relative error.
#pragma once

#include <vector>

#include "estimate/spectrum.h"

struct BlurFit
{
  double radius;
  double gauss;
  double beta;
  double amplitude;  // A
  double floor;      // N
  double error;      // mean squared relative error over the fitted bins
};

struct BlurFits
{
  BlurFit best;   // disc and Gaussian together
  BlurFit disc;   // best with gauss 0
  BlurFit gauss;  // best with radius 0
  BlurFit none;   // no blur at all
};

// The grids the fit searches.
extern const std::vector<double> fit_radii;
extern const std::vector<double> fit_gausses;

BlurFits blur_fit(const RadialSpectrum &spectrum);
