// The estimator on an image file's pixels, shared by estimate and sharpen --auto.
#pragma once

#include <string>
#include <vector>

#include "cli/imageio.h"
#include "estimate/estimate.h"
#include "settings/config.h"
#include "settings/post_config.h"
#include "settings/table.h"

// The estimate of the rectangle (x, y, width, height) of the image, which
// must lie inside it; a deeper image's values are rounded to 8 bits for it.
Estimate image_estimate(const Image &image, int x, int y, int width, int height);

// The estimated settings, except those whose options (--mat-size, --radius,
// ...) the user gave: those keep their value in given.
NitidorConfig settings_merge(const NitidorConfig &estimated, const NitidorConfig &given,
                             const std::vector<std::string> &given_options);

// The same for the stages after the filter.
NitidorPost post_merge(const NitidorPost &estimated, const NitidorPost &given,
                       const std::vector<std::string> &given_options);

// The stages that are not off as sharpen's options ("--halo-limit 60
// --linear-light on"); empty when every stage is off.
std::string post_options_text(const NitidorPost &post);

// The shortest text that reads back as exactly the value.
std::string number_text(double value);

// The setting's value as the CLI prints it: exact, integers as such.
std::string setting_text(const Setting &setting, const NitidorConfig &settings);

// The settings as sharpen's options, each value as the run will take it.
std::string settings_options(const NitidorConfig &settings);
