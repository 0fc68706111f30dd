// The whole-drawable run on images deeper than 8 bits: GEGL buffers instead
// of tiles, the float path instead of the byte kernels.
#pragma once

#include <libgimp/gimp.h>

#include "common/bdclosure.h"
#include "filter/matrix.h"
#include "kernels/post_filter.h"

// Filters the area of the drawable with the filter and the stages of post through its shadow
// buffer and merges it as one undo step, with GIMP's progress; a refused
// progress update keeps the drawable's own pixels below the rows done. On a
// failure sets *error.
GimpPDBStatusType drawable_convolve_deep(gint32 drawable_id, int x, int y, int width, int height,
                                         const CMat *filter, const PostFilter &post,
                                         const gchar **error);

// Filters the rectangle of the drawable for the preview, as the whole run
// would write it, into dst at 8 bits (packed rows in the layout's perceptual
// 8-bit format), reporting progress through closure. When the closure stops
// the run, dst holds the rows done at the top and the drawable's own below.
void drawable_preview_deep(gint32 drawable_id, int x, int y, int width, int height,
                           const CMat *filter, const PostFilter &post, BdClosure *closure,
                           guchar *dst);
