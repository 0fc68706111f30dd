// plug_in_nitidor_estimate: the five settings estimated from a drawable, so
// that Script-Fu and Python-Fu batches can chain them into plug_in_nitidor.
#pragma once

#include <libgimp/gimp.h>

#include "estimate/estimate.h"

extern const char *const ESTIMATE_PROCEDURE_NAME;

void estimate_procedure_install();
void estimate_procedure_run(gint nparams, const GimpParam *param, gint *nreturn_vals,
                            GimpParam **return_vals);

// Why the estimator cannot read the drawable (it reads 8-bit tiles of RGB or
// grey layers), or nullptr.
const gchar *estimate_refusal(gint32 drawable_id);

// The estimate of the drawable's selection bounding box (the whole drawable
// without a selection), read through its tiles, telling progress (which may
// stop it) when progress is not nullptr.
Estimate drawable_estimate(GimpDrawable *drawable, BdClosure *progress);
