// Straight camera motion read from the photo's spectrum: a motion of length L
// along the direction d multiplies the spectrum by sinc^2(L f.d), whose zeros
// are parallel lines across the motion, 1 / L apart (the classic reading of
// motion blur from spectral zeros). The measured two-dimensional spectrum,
// divided through by its own ring averages so that the picture's isotropic
// fall-off, a disc or Gaussian and the noise floor cancel, is matched against
// that pattern over lengths and angles.
#pragma once

#include "estimate/patches.h"

struct MotionFit
{
  double length;      // pixels; 0 when none was tried
  double angle;       // degrees anticlockwise from the horizontal, 0 to 180
  double confidence;  // share of the spectrum's anisotropy the motion explains, 0 to 1
  // How much better the motion's sinc^2, with its zeros, fits than the best
  // smooth fall-off along the same direction (a Gaussian or Lorentzian of
  // any width): 1 - E_motion / E_smooth, below 0 when the smooth one fits better.
  double zeros;
};

// The best straight motion for the patches (those with more than max_clipped
// of their pixels clipped left out); floor is the noise power of the radial
// spectrum's fit, in its units.
MotionFit motion_fit(const PatchSet &set, double max_clipped, double floor);

// Whether the photo is taken for shaken rather than out of focus: the
// motion's fit is clear, its zeros are seen, its length is more than a disc
// explains, and the
// finest scales hold noise rather than the detail of a sharp picture (whose
// own strokes, as in text, can look like a motion's lines).
bool motion_chosen(const MotionFit &fit, const Estimate &estimate);

// The settings that undo the fitted motion alone (the disc the radial fit
// sees then is mostly the motion's own spread): its filter's half-size and a
// noise from the picture's noise and contrast, tuned with bench/motion.
NitidorConfig motion_settings(const MotionFit &fit, const Estimate &estimate);
