// The procedure "plug-in-nitidor-estimate": the five settings of
// "plug-in-nitidor" estimated from a drawable, so that batches can chain them
// into it.
#pragma once

#include <libgimp/gimp.h>

#include "estimate/estimate.h"

extern const char *const ESTIMATE_PROCEDURE;

GimpProcedure *estimate_procedure_new(GimpPlugIn *plug_in);

// Why the drawable's settings cannot be estimated, or nullptr.
const char *estimate_refusal(GimpDrawable *drawable);

// The estimate of the selection's bounding box, or of the whole drawable, in
// the drawable's own 8-bit bytes; for a drawable estimate_refusal accepts.
// progress (or nullptr) is told how far the reading is and may stop it.
Estimate drawable_estimate(GimpDrawable *drawable, BdClosure *progress);
