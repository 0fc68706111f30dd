// The dialog's Estimate control, beside the settings: a button that fills
// the settings with those estimated from the selection's bounding box (or the
// whole drawable), and a line saying what the estimate found or why there is
// none.
#pragma once

#include <libgimp/gimpui.h>

GtkWidget *estimate_control_new(GimpDrawable *drawable, GimpProcedureConfig *config);
