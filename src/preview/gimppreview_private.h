// What the preview widget's two files share; private to the widget.
#pragma once

#include "preview/gimppreview.h"

enum
{
  UPDATE_PREVIEW,
  PREVIEW_CHANGED,
  LAST_SIGNAL
};

extern guint gimp_preview_signals[LAST_SIGNAL];

// The scale the view has for the room it has now: the whole drawable's
// scale follows the room, and gives way to the table's smallest entry once
// the drawable fits at that; the zoom buttons follow.
gdouble gimp_preview_current_scale (GimpPreview *preview);
// Keeps the image pixel at the centre of the view at the centre.
void gimp_preview_recompute_sizes (GimpPreview *preview, gdouble new_scale);
// Paints the unprocessed view from the drawable and asks for a new render.
void gimp_preview_update_preview (GimpPreview *preview);
