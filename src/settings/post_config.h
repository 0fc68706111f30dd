// The settings of the stages after the filter (halo limit, strength, linear
// light). They are kept apart from the five settings, whose procedure and
// stored record scripts depend on: plug_in_nitidor runs without them, the
// procedure that takes all the settings and the dialogs with them.
#pragma once

#include <glib.h>

#include <string>

#include "kernels/post_filter.h"
#include "settings/config.h"

// Laid out as the record stored for the procedure that takes all settings:
// linear_light, four alignment bytes, then the three doubles.
struct NitidorPost
{
  gint32 linear_light;  // TRUE: filter in linear light
  gdouble halo_limit;   // percent of the overshoot beyond the neighbourhood's range taken
                        // back, 0 (no halo limit) to 100
  gdouble halo_margin;  // how far beyond that range it starts, in levels of 255
  gdouble strength;     // percent of the filter's result blended with the input
};
static_assert(sizeof(NitidorPost) == 32, "the stored post settings record is 32 bytes");

// Every stage off: the filter's result as plug_in_nitidor gives it (made
// from the settings table, as the ranges of the fields are).
extern const NitidorPost default_post;

// The halo limit where it is switched on without a value: measured on
// defocused photographs, it takes back most of the rings for a small loss
// of fine detail (bench/halo).
extern const double suggested_halo_limit;

// The engine's stages for the settings, the halo limit's window from the
// blur that config undoes. image_is_linear: the pixels the float path reads
// already are linear light, so there is nothing to decode.
PostFilter post_filter_for(const NitidorConfig &config, const NitidorPost &post,
                           bool image_is_linear);
