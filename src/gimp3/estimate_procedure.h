// The procedure "plug-in-nitidor-estimate": the five settings of
// "plug-in-nitidor" estimated from a drawable, so that batches can chain them
// into it.
#pragma once

#include <libgimp/gimp.h>

extern const char *const ESTIMATE_PROCEDURE;

GimpProcedure *estimate_procedure_new(GimpPlugIn *plug_in);
