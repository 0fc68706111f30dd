// What a run of the plug-in leaves in a drawable, by the independent
// reference: the filter the plug-in designs for the settings, applied the way
// GIMP merges a run's shadow through a rectangular selection.
#pragma once

#include <glib.h>

#include <string>
#include <vector>

#include "cli/imageio.h"
#include "settings/config.h"
#include "settings/post_config.h"
#include "support/reference.h"

// The designed filter in the reference's form. Fails the current test (and
// returns a one-element filter) when the settings give no usable filter.
reference::Filter designed_filter(const NitidorConfig &config, double motion_length = 0,
                                  double motion_angle = 0);

// The drawable's pixels after a complete run over the selection's bounding
// box: the reference inside the box, src unchanged around it. The result does
// not depend on the tile size; tile is the one the run used.
std::vector<guchar> expected_run(const reference::Image &src, const NitidorConfig &config,
                                 const reference::Rect &box, int tile);
// The same with the stages after the filter, by the stages' reference
// (post_reference.h): the halo limit's window is half the blur's disc and
// Gaussian (a quarter with linear light), rounded up, and at least one pixel.
std::vector<guchar> expected_run(const reference::Image &src, const NitidorConfig &config,
                                 const NitidorPost &post, const reference::Rect &box, int tile);
// The same with a given filter.
std::vector<guchar> expected_run(const reference::Image &src, const reference::Filter &filter,
                                 const reference::Rect &box, int tile);

// Random pixels of the layout, the same on every run; alpha kept at 1 or
// more, so that no file format may drop the colour of a transparent pixel.
Image image_random(int width, int height, GimpImageType type, unsigned seed);

// The image in the reference's form.
reference::Image as_reference(const Image &image);

// The image in a file; fails the current test when it cannot be read.
Image image_loaded(const std::string &path);
