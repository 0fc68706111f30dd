// The whole-drawable run on images deeper than 8 bits: GEGL buffers instead
// of tiles, the float path instead of the byte kernels.
#pragma once

#include <libgimp/gimp.h>

#include "filter/matrix.h"

// Whether the drawable's image has more than 8 bits per channel.
bool drawable_is_deep(gint32 drawable_id);

// Filters the area of the drawable with the filter through its shadow
// buffer and merges it as one undo step, with GIMP's progress; a refused
// progress update keeps the drawable's own pixels below the rows done. On a
// failure sets *error.
GimpPDBStatusType drawable_convolve_deep(gint32 drawable_id, int x, int y, int width,
                                         int height, const CMat *filter, const gchar **error);
