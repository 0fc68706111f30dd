// The settings dialog of interactive runs, built from the procedure's
// arguments; GIMP keeps what it shows from one session to the next.
#pragma once

#include <libgimp/gimp.h>

// TRUE when the dialog was left with OK; the settings are then in config.
gboolean nitidor_dialog(GimpProcedure *procedure, GimpProcedureConfig *config,
                        GimpDrawable *drawable);
