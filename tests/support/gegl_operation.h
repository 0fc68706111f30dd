// The GEGL operation "nitidor:sharpen" run outside GIMP, as a GEGL program
// runs it: its module and GEGL's own loaded into this process, a graph from
// a buffer through the operation, rendered in chunks of a given size on a
// given number of GEGL threads, or at a mipmap level.
#pragma once

#include <gegl.h>

#include <string>

#include "settings/config.h"
#include "settings/post_config.h"
#include "support/float_reference.h"
#include "support/reference.h"

// Starts GEGL with its system operations (loaded from its system folder when
// GEGL_PATH kept them away) and the module in module_dir; false
// (with the reason) when nitidor:sharpen is not there after all.
bool gegl_operation_load(const std::string &module_dir, std::string *error);

// What the operation renders of the values (held in a buffer of the babl
// format, whose extent starts at origin_x, origin_y) with the settings and
// the stages after the filter and a straight motion: the whole result at
// full size, in chunks of chunk_size pixels on threads GEGL threads, as
// floats of the same format.
float_reference::Image gegl_operation_render(const float_reference::Image &values,
                                             const char *format, const NitidorConfig &settings,
                                             int chunk_size, int threads, int origin_x = 0,
                                             int origin_y = 0,
                                             const NitidorPost &post = default_post,
                                             double motion_length = 0, double motion_angle = 0);

// A buffer of the format holding the values.
GeglBuffer *gegl_buffer_of(const float_reference::Image &values, const char *format);

// The buffer's pixels at the mipmap level as GEGL reduces them, as floats of
// the format.
float_reference::Image gegl_buffer_values(GeglBuffer *buffer, const char *format, int level);

// The operation with the settings on the buffer rendered at the level, as
// GIMP's canvas renders it below 100 %: floats of the format at the level's
// size.
float_reference::Image gegl_operation_render_level(GeglBuffer *buffer, const char *format,
                                                   const NitidorConfig &settings, int level);

// The filter a GEGL reduced copy at the level gets for a full-size filter:
// the full-size weights gathered at every 2^level-th pixel through Lanczos'
// three-lobed kernel, scaled to sum to one.
reference::Filter level_reference_filter(const reference::Filter &full, int level);
