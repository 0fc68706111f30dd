// Calling the plug-in's own run on the in-memory host, as GIMP calls it.
#pragma once

#include <libgimp/gimp.h>

#include <vector>

#include "settings/config.h"
#include "settings/post_config.h"
#include "settings/table.h"

// The registered arguments of plug_in_nitidor for a run on the
// drawable with the given settings.
std::vector<GimpParam> run_arguments(GimpRunMode run_mode, gint32 drawable_id,
                                     const NitidorConfig &config);
// The ten of plug_in_nitidor_motion: those eight, then the motion's length and
// angle.
std::vector<GimpParam> motion_run_arguments(GimpRunMode run_mode, gint32 drawable_id,
                                            const NitidorConfig &config, double length,
                                            double angle);
// The seven of plug_in_nitidor_kernel: run mode, image, drawable, the kernel's
// drawable, mat_size, correlation and noise.
std::vector<GimpParam> kernel_run_arguments(GimpRunMode run_mode, gint32 drawable_id,
                                            gint32 kernel_id, const NitidorConfig &config);

// The twelve registered arguments of plug_in_nitidor_full: those eight, then
// the stages after the filter.
std::vector<GimpParam> run_arguments_full(GimpRunMode run_mode, gint32 drawable_id,
                                          const NitidorConfig &config, const NitidorPost &post);
