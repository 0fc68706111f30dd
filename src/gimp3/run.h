// The run of "plug-in-nitidor": which drawable, which settings, then the
// filter over the selection.
#pragma once

#include <libgimp/gimp.h>

GimpValueArray *nitidor_run(GimpProcedure *procedure, GimpRunMode run_mode, GimpImage *image,
                            GimpDrawable **drawables, GimpProcedureConfig *config,
                            gpointer run_data);
