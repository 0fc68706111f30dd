/*
 * Gives GEGL access to a streamed drawable of which only a window of rows is in memory. Two kinds
 * of buffer sit on one custom tile backend: reading the source buffer fills tiles from the
 * drawable's RowStream, and writing the shadow buffer raises a signal that copies the changed rows
 * into that stream. Shadow tiles that GEGL gives back are kept in a map until their rows have been
 * emitted. Both buffers reach the stream through the drawable's id and share its position, so
 * reads and writes have to proceed from top to bottom.
 */
#include "host/memhost_gegl_stream.h"
#include "host/memhost_state.h"
#include "common/fatal.h"

// gegl-tile.h declares its functions without C linkage for C++.
extern "C" {
#include <gegl-buffer-backend.h>
#include <gegl-tile-backend.h>
}

#include <algorithm>
#include <cstring>
#include <map>
#include <utility>
#include <vector>

namespace
{

using namespace memhost_state;

// GEGL's tiles of these buffers; the stream's window is some tile rows of
// the host's size, so several of these fit in it.
const int TILE_WIDTH = 128, TILE_HEIGHT = 64;

// One backend serves one buffer. The parent instance must stay the first member, because GObject
// and the casts below treat both as the same address.
struct StreamBackend
{
  GeglTileBackend parent_instance;
  gint32 drawable_id;
  bool shadow;
  // Shadow tiles GEGL's cache gave back before their rows were handed out.
  std::map<std::pair<int, int>, std::vector<guchar>> *kept;
};

struct StreamBackendClass
{
  GeglTileBackendClass parent_class;
};

gpointer stream_backend_command(GeglTileSource *source, GeglTileCommand command, gint x, gint y,
                                gint z, gpointer data);

// The macro defines stream_backend_get_type and stream_backend_parent_class, and expects the
// class_init and init functions under exactly these names.
G_DEFINE_TYPE(StreamBackend, stream_backend, GEGL_TYPE_TILE_BACKEND)

void stream_backend_finalize(GObject *object)
{
  // The map is a plain C++ object that GObject knows nothing of, so it is deleted here before the
  // parent class finalizes the rest.
  delete reinterpret_cast<StreamBackend *>(object)->kept;
  G_OBJECT_CLASS(stream_backend_parent_class)->finalize(object);
}

void stream_backend_class_init(StreamBackendClass *klass)
{
  G_OBJECT_CLASS(klass)->finalize = stream_backend_finalize;
}

void stream_backend_init(StreamBackend *backend)
{
  // GEGL sends its tile requests through this pointer, which is set for each instance.
  GEGL_TILE_SOURCE(backend)->command = stream_backend_command;
  backend->kept = new std::map<std::pair<int, int>, std::vector<guchar>>();
}

Drawable &drawable_of(const StreamBackend *backend)
{
  // The drawable is looked up at each use, since a buffer the plug-in still holds can outlive it.
  Drawable *d = drawable_find(backend->drawable_id);
  if (!d)
    g_error("Plug-in tried reading from invalid drawable %d (killing)", backend->drawable_id);
  return *d;
}

// A source tile from the stream's rows, zeros beyond the drawable.
GeglTile *source_tile(StreamBackend *backend, int tx, int ty)
{
  Drawable &d = drawable_of(backend);
  RowStream &stream = stream_of(d);
  GeglTileBackend *b = GEGL_TILE_BACKEND(backend);
  const int pixel = babl_format_get_bytes_per_pixel(gegl_tile_backend_get_format(b));
  GeglTile *tile = gegl_tile_new(gegl_tile_backend_get_tile_size(b));
  guchar *data = gegl_tile_get_data(tile);
  std::memset(data, 0, gegl_tile_backend_get_tile_size(b));
  const int x0 = tx * TILE_WIDTH, y0 = ty * TILE_HEIGHT;
  // The last column may be partly filled: at a drawable width of 300, tile 2 starts at 256 and
  // copies 44 pixels, and the other 84 stay zero. Rows in the tile are still 128 pixels apart.
  const int width = std::min(TILE_WIDTH, d.width - x0);
  for (int r = 0; r < TILE_HEIGHT && y0 + r < d.height && width > 0; r++)
    std::memcpy(data + (size_t)r * TILE_WIDTH * pixel, stream.input_row(y0 + r) + (size_t)x0 * pixel,
                (size_t)width * pixel);
  // A tile marked as stored is not written back by GEGL when it leaves the cache.
  gegl_tile_mark_as_stored(tile);
  return tile;
}

gpointer stream_backend_command(GeglTileSource *source, GeglTileCommand command, gint x, gint y,
                                gint z, gpointer data)
{
  StreamBackend *backend = reinterpret_cast<StreamBackend *>(source);
  // Only full-size tiles are held; the reduced levels get no answer.
  if (z != 0)
    return nullptr;
  auto &kept = *backend->kept;
  switch (command)
    {
    case GEGL_TILE_GET:
      {
        if (!backend->shadow)
          return source_tile(backend, x, y);
        auto it = kept.find({x, y});
        // With no tile returned GEGL supplies an empty one, so shadow areas not yet written read
        // as zeros.
        if (it == kept.end())
          return nullptr;
        GeglTile *tile = gegl_tile_new((gint)it->second.size());
        std::memcpy(gegl_tile_get_data(tile), it->second.data(), it->second.size());
        gegl_tile_mark_as_stored(tile);
        return tile;
      }
    case GEGL_TILE_SET:
      {
        // Tile row 2 covers rows 128 to 191, so it is kept as long as emitted() is below 192.
        GeglTile *tile = static_cast<GeglTile *>(data);
        // The source is never written; a shadow tile is kept until the rows
        // it holds have gone to the sink.
        if (backend->shadow && (y + 1) * TILE_HEIGHT > stream_of(drawable_of(backend)).emitted())
          {
            const guchar *bytes = gegl_tile_get_data(tile);
            kept[{x, y}].assign(bytes, bytes + gegl_tile_backend_get_tile_size(GEGL_TILE_BACKEND(backend)));
          }
        // A tile that was not kept is reported as stored too, so that GEGL can let go of it.
        gegl_tile_mark_as_stored(tile);
        return GINT_TO_POINTER(TRUE);
      }
    case GEGL_TILE_EXIST:
      return GINT_TO_POINTER(!backend->shadow || kept.count({x, y}));
    case GEGL_TILE_VOID:
      kept.erase({x, y});
      return nullptr;
    default:
      return nullptr;
    }
}

// Rows the plug-in wrote go to the stream: the float path writes whole rows
// of the area, top to bottom.
void shadow_changed(GeglBuffer *buffer, const GeglRectangle *rect, gpointer data)
{
  StreamBackend *backend = static_cast<StreamBackend *>(data);
  Drawable &d = drawable_of(backend);
  RowStream &stream = stream_of(d);
  const Babl *format = gegl_buffer_get_format(buffer);
  const int pixel = babl_format_get_bytes_per_pixel(format);
  for (int y = rect->y; y < rect->y + rect->height; y++)
    {
      // Rows already emitted cannot be changed any more, so a late write to them is passed over.
      if (y < stream.emitted())
        continue;
      const GeglRectangle row = {rect->x, y, rect->width, 1};
      gegl_buffer_get(buffer, &row, 1.0, format, stream.shadow_row(y) + (size_t)rect->x * pixel,
                      GEGL_AUTO_ROWSTRIDE, GEGL_ABYSS_NONE);
    }
  // The stream is told only after the rows are copied, because rows completed by this write may go
  // on to the sink.
  stream.shadow_rows_written(rect->x, rect->y, rect->width, rect->height);
  // Tiles wholly above what is handed out are never asked for again.
  auto &kept = *backend->kept;
  // With 130 rows emitted, tile rows 0 and 1, which end at 64 and 128, are dropped, and row 2,
  // which ends at 192, stays.
  for (auto it = kept.begin(); it != kept.end();)
    it = (it->first.second + 1) * TILE_HEIGHT <= stream.emitted() ? kept.erase(it) : std::next(it);
}

std::shared_ptr<GeglBuffer> buffer_over(gint32 drawable_id, int width, int height,
                                        const Babl *format, bool shadow)
{
  gegl_init(nullptr, nullptr);
  GeglTileBackend *backend = GEGL_TILE_BACKEND(
      g_object_new(stream_backend_get_type(), "tile-width", TILE_WIDTH, "tile-height",
                   TILE_HEIGHT, "format", format, nullptr));
  StreamBackend *b = reinterpret_cast<StreamBackend *>(backend);
  // The fields are set before the buffer exists, so its first tile request finds them.
  b->drawable_id = drawable_id;
  b->shadow = shadow;
  const GeglRectangle extent = {0, 0, width, height};
  GeglBuffer *buffer = gegl_buffer_new_for_backend(&extent, backend);
  // The buffer holds its own reference, which leaves it the backend's owner; the pointer given to
  // the signal below is thus valid while the buffer lives.
  g_object_unref(backend);
  if (shadow)
    gegl_buffer_signal_connect(buffer, "changed", G_CALLBACK(shadow_changed), b);
  return std::shared_ptr<GeglBuffer>(buffer, g_object_unref);
}

}  // namespace

namespace memhost_state
{

// Tiles set on this buffer are accepted and dropped, so writing to it does not alter the stream.
std::shared_ptr<GeglBuffer> stream_buffer_new(gint32 drawable_id, int width, int height,
                                              const Babl *format)
{
  return buffer_over(drawable_id, width, height, format, false);
}

std::shared_ptr<GeglBuffer> stream_shadow_new(gint32 drawable_id, int width, int height,
                                              const Babl *format)
{
  return buffer_over(drawable_id, width, height, format, true);
}

}  // namespace memhost_state
