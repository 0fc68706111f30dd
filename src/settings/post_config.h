// The settings of the stages after the filter (halo limit, strength, linear
// light). They are kept apart from the five settings, whose procedure and
// stored record scripts depend on: plug_in_nitidor runs without them, the
// procedure that takes all the settings and the dialogs with them.
#pragma once

#include <glib.h>

#include <string>

#include "kernels/post_filter.h"
#include "settings/config.h"

// Laid out as the record stored for the procedure that takes all settings.
struct NitidorPost
{
  gint32 halo_limit;    // TRUE: each result stays within its neighbourhood's range
  gint32 linear_light;  // TRUE: filter in linear light
  gdouble halo_margin;  // how far beyond that range, in levels of 255
  gdouble strength;     // percent of the filter's result blended with the input
};
static_assert(sizeof(NitidorPost) == 24, "the stored post settings record is 24 bytes");

// Every stage off: the filter's result as plug_in_nitidor gives it.
extern const NitidorPost default_post;

// The halo limit's margin where it is switched on without one.
extern const double default_halo_margin;

// Why the settings cannot be served, naming the setting and its range; the
// empty string when they can.
std::string post_config_error(const NitidorPost &post);

// The engine's stages for the settings, the halo limit's window from the
// blur that config undoes. image_is_linear: the pixels the float path reads
// already are linear light, so there is nothing to decode.
PostFilter post_filter_for(const NitidorConfig &config, const NitidorPost &post,
                           bool image_is_linear);
