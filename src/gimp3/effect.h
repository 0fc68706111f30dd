// The dialog's choice to keep the result on the layer as a non-destructive
// effect, the GEGL operation nitidor:sharpen with the dialog's settings,
// instead of writing the pixels. It is an auxiliary argument: calls of the
// procedure keep their arguments, and a non-interactive one writes pixels.
#pragma once

#include <libgimp/gimp.h>

#include <string>

#include "settings/config.h"
#include "settings/post_config.h"

void effect_choice_add(GimpProcedure *procedure);

// Whether the run's config asks for the effect.
bool effect_chosen(GimpProcedureConfig *config);

// Appends the effect with the settings and the stages after the filter to
// the drawable (one undo step), leaving its pixels as they are; on failure
// sets *error to why.
bool drawable_add_effect(GimpDrawable *drawable, const NitidorConfig &settings,
                         const NitidorPost &post, std::string *error);
