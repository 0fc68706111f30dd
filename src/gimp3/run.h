// The run of "plug-in-nitidor": which drawable, which settings, then the
// filter over the selection.
#pragma once

#include <libgimp/gimp.h>

#include <string>

// Why the call's drawables cannot be filtered, or nullptr.
const char *drawables_refusal(GimpDrawable **drawables);

// The return values of a failed call, with the message callers show.
GimpValueArray *run_failure(GimpProcedure *procedure, GimpPDBStatusType status,
                            const std::string &message);

GimpValueArray *nitidor_run(GimpProcedure *procedure, GimpRunMode run_mode, GimpImage *image,
                            GimpDrawable **drawables, GimpProcedureConfig *config,
                            gpointer run_data);
