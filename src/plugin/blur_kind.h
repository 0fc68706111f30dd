// The dialog's choice of blur, below the preview: Out of focus (the dialog as
// it always was) or Camera shake with the motion's length and angle.
#pragma once

#include <gtk/gtk.h>

#include "plugin/nitidor.h"

// Packs the controls into box, showing my_motion; the motion's row shows only
// for a camera shake, so that a defocus's dialog keeps its size.
void blur_kind_add(GtkWidget *box);

// Shows the motion in the controls and brings it into my_motion.
void blur_kind_set(const NitidorMotion &motion);
