// The GEGL buffers of a streamed drawable deeper than 8 bits, as GIMP 2.10
// hands a high-precision plug-in buffers over tiles it fetches on demand:
// the drawable's tiles are made from its stream's rows when GEGL asks for
// them, and the shadow's rows go back to the stream as the plug-in writes
// them. Private to memhost.
#pragma once

#include <gegl.h>

#include <memory>

namespace memhost_state
{

// The drawable's buffer over its stream (the drawable found by id whenever
// a tile is asked for), and its shadow, whose writes reach the stream.
std::shared_ptr<GeglBuffer> stream_buffer_new(gint32 drawable_id, int width, int height,
                                              const Babl *format);
std::shared_ptr<GeglBuffer> stream_shadow_new(gint32 drawable_id, int width, int height,
                                              const Babl *format);

}  // namespace memhost_state
