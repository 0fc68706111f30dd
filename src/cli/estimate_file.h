// The estimator on an image file's pixels, shared by estimate and sharpen --auto.
#pragma once

#include <string>

#include "cli/imageio.h"
#include "estimate/estimate.h"

Estimate image_estimate(const Image &image);

// The settings as sharpen's options, each value as the run will take it.
std::string settings_options(const EstimatedSettings &settings);
