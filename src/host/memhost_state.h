// The in-memory host's state and what its libgimp calls and its C++ API
// share; private to memhost (memhost_*.cpp).
#pragma once

#include <gegl.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "host/memhost.h"
#include "host/memhost_stream.h"

namespace memhost_state
{

struct Selection
{
  bool active;
  int x, y, width, height;
};

struct Drawable
{
  gint32 image_id;
  int width;
  int height;
  GimpImageType type;
  int bpp;
  bool group;
  std::vector<guchar> pixels;
  // GIMP creates the shadow buffer, all zero bytes, on the first shadow tile
  // and keeps it for the rest of the plug-in's run.
  std::vector<guchar> shadow;
  Selection selection;
  // A deeper image's pixels, in its own format, and its shadow (created with
  // the first request); null for an 8-bit image.
  std::shared_ptr<GeglBuffer> buffer;
  std::shared_ptr<GeglBuffer> shadow_buffer;
  // A streamed drawable's rows, which it holds instead of pixels, made with
  // the first tile from its source and sink.
  memhost::RowSource *stream_source;
  memhost::RowSink *stream_sink;
  std::shared_ptr<RowStream> stream;
  // The image's selection channel (gimp_image_get_selection), not a layer.
  bool selection_channel = false;
};

struct Host
{
  int tile_size = 128;
  gint32 next_id = 1;
  std::map<gint32, Drawable> drawables;
  std::map<gint32, GimpPrecision> images;
  std::map<gint32, gint32> selection_channels;  // by image
  std::vector<memhost::ProgressCall> progress;
  int progress_updates = 0;
  int refused_update = 0;
  memhost::ProgressHook progress_hook = nullptr;
  memhost::Counters counters = {};
  std::vector<memhost::UpdateCall> updates;
  gulong tile_cache_ntiles = 0;
  std::vector<std::string> messages;
  std::map<std::string, std::vector<guchar>> data;
  std::vector<memhost::Registration> registrations;
  bool precision_enabled = false;
};

Host &host() noexcept;

int precision_channel_bytes(GimpPrecision precision) noexcept;
bool is_deep(GimpPrecision precision) noexcept;
const Babl *drawable_format(GimpImageType type, GimpPrecision precision) noexcept;
std::shared_ptr<GeglBuffer> buffer_new(int width, int height, const Babl *format) noexcept;
Drawable *drawable_find(gint32 id) noexcept;
bool drawable_mask_bounds(const Drawable &d, int *x1, int *y1, int *x2, int *y2) noexcept;
RowStream &stream_of(Drawable &d) noexcept;
std::vector<guchar> &shadow_of(Drawable &d) noexcept;
std::string identifier_canonical(const char *identifier) noexcept;
const std::vector<guchar> *stored_find(const char *identifier) noexcept;
void stored_put(const char *identifier, const guchar *bytes, size_t nbytes) noexcept;
const char *or_empty(const char *text);

}  // namespace memhost_state
