// From the measured blur and noise to the five settings.
#pragma once

#include "estimate/estimate.h"

// The settings that leave an image exactly as it is (a 1 x 1 filter).
extern const EstimatedSettings settings_unchanged;

// Fills estimate->settings from its noise_sigma, signal, radius, gauss and
// blockiness; status must be ESTIMATE_BLUR.
void settings_from_estimate(Estimate *estimate);
