// The procedure "plug-in-nitidor": its registration with the five settings
// as named arguments, and the settings of a call.
#pragma once

#include <libgimp/gimp.h>

#include "settings/config.h"
#include "settings/post_config.h"

extern const char *const NITIDOR_PROCEDURE;
// The same for a straight camera motion (the five settings, then
// motion-length and motion-angle), and for a kernel taken from another
// drawable (kernel, then mat-size, correlation and noise).
extern const char *const MOTION_PROCEDURE;
extern const char *const KERNEL_PROCEDURE;

GimpProcedure *nitidor_procedure_new(GimpPlugIn *plug_in);
GimpProcedure *motion_procedure_new(GimpPlugIn *plug_in);
GimpProcedure *kernel_procedure_new(GimpPlugIn *plug_in);

// A straight motion as a config holds it: plug-in-nitidor-motion's arguments,
// or in plug-in-nitidor's dialog the blur kind "shake" with its length and
// angle; length 0 when the config holds none.
struct MotionSettings
{
  double length;
  double angle;
};
MotionSettings motion_of(GimpProcedureConfig *config);
// Puts the motion into plug-in-nitidor's dialog config: the blur kind "shake"
// with its length and angle, or "focus" for length 0.
void motion_set(GimpProcedureConfig *config, const MotionSettings &motion);

// "plug-in-nitidor-full": the same, without a menu entry, and with the
// stages after the filter as the last arguments (halo-limit, halo-margin,
// strength, linear-light).
extern const char *const NITIDOR_FULL_PROCEDURE;

GimpProcedure *nitidor_full_procedure_new(GimpPlugIn *plug_in);

// The five settings as the call's config holds them.
NitidorConfig settings_of(GimpProcedureConfig *config);

// The stages after the filter as the call's config holds them: the
// arguments of plug-in-nitidor-full, the dialog's choice in plug-in-nitidor's
// config (kept with its settings, but no arguments of its calls), none for
// the other procedures.
NitidorPost post_of(GimpProcedureConfig *config);
// Puts the stages into a config with properties of their names (the
// dialog's, or an effect's), each clamped into its property's range.
void post_set(GObject *config, const NitidorPost &post);
// Puts the five settings into a config with properties of their names (a
// call's, or an effect's), each clamped into its property's range.
void settings_set(GObject *config, const NitidorConfig &settings);
