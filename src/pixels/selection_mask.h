// How much of each pixel of a drawable's rectangle the selection holds, as
// GIMP weighs the filtered pixels against the drawable's own when it merges
// a run's result: 0 (none) to 255 (all).
#pragma once

#include <libgimp/gimp.h>

// The rectangle's coverage, packed rows of width bytes; FALSE, and mask
// untouched, without a selection (all of the drawable is selected then).
gboolean selection_mask_get(gint32 drawable_id, int x, int y, int width, int height,
                            guchar *mask);

// The pixels as OK leaves them: filtered where the mask holds them, the
// drawable's own (own) where not, mixed in proportion between; n pixels of
// bpp bytes into filtered.
void selection_mask_apply(const guchar *mask, const guchar *own, int n, int bpp,
                          guchar *filtered);
