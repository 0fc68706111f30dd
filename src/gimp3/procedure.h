// The procedure "plug-in-nitidor": its registration with the five settings
// as named arguments, and the settings of a call.
#pragma once

#include <libgimp/gimp.h>

#include "settings/config.h"

extern const char *const NITIDOR_PROCEDURE;

GimpProcedure *nitidor_procedure_new(GimpPlugIn *plug_in);

// The five settings as the call's config holds them.
NitidorConfig settings_of(GimpProcedureConfig *config);
// Puts the five settings into a config with properties of their names (a
// call's, or an effect's), each clamped into its property's range.
void settings_set(GObject *config, const NitidorConfig &settings);
