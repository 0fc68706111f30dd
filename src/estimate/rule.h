// From the measured blur and noise to the five settings, and when to leave
// the image alone instead.
#pragma once

#include "estimate/estimate.h"

// The settings that leave an image exactly as it is (a 1 x 1 filter).
extern const NitidorConfig settings_unchanged;

// Standard deviation along an axis, in pixels, of a disc and Gaussian blur.
double blur_spread(double radius, double gauss);

// Why the measurements show no blur worth undoing, in words for the user, or
// nullptr when they do.
const char *blur_decline_reason(const Estimate &estimate);

// Fills estimate->settings from its measurements; false (and the settings
// unchanged) when the noise leaves nothing of the blur to undo.
bool settings_from_estimate(Estimate *estimate);
