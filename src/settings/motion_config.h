// The settings of a straight camera motion, kept apart from the five
// settings as the stages are (settings/post_config.h): plug_in_nitidor runs
// without them, the motion procedures and the dialogs' Camera shake with them.
#pragma once

#include <glib.h>

// Laid out as the record the 2.10 dialog stores: shake, four alignment
// bytes, then the two doubles.
struct NitidorMotion
{
  gint32 shake;    // the dialog's blur kind: camera shake, else out of focus (no motion)
  gdouble length;  // pixels; 0: none
  gdouble angle;   // degrees anticlockwise from the horizontal
};
static_assert(sizeof(NitidorMotion) == 24, "the stored motion record is 24 bytes");

// No motion: the blur is the disc and the Gaussian alone.
extern const NitidorMotion default_motion;
