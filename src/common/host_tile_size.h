// The host's tile size. libgimp 2.0, libgimp 3.0 and memhost each define
// these calls, and the GEGL operation its own; declared here so that no
// layer below the front ends needs a libgimp header.
#pragma once

#include <glib.h>

extern "C" guint gimp_tile_width(void);
extern "C" guint gimp_tile_height(void);
