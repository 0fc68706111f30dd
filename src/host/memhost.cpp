// memhost's C++ API (host/memhost.h), over the state its libgimp calls keep.
#include "host/memhost_state.h"
#include "host/memhost_gegl_stream.h"
#include "common/fatal.h"
#include "pixels/layout.h"

#include <algorithm>
#include <utility>

using namespace memhost_state;

namespace
{

// For the C++ API, where an unknown id is the calling program's mistake.
Drawable &drawable_lookup(gint32 id) noexcept
{
  Drawable *d = drawable_find(id);
  // g_error ends the process, so the dereference below is reached only with a record that exists.
  if (!d)
    g_error("memhost: no drawable with id %d", id);
  return *d;
}

}  // namespace

// ---- The C++ API ----------------------------------------------------------

namespace memhost
{

// The whole state is replaced at once, so a reference from pixels() or a pointer from buffer()
// obtained earlier must not be used afterwards.
void reset() { host() = Host(); }

void set_tile_size(int size)
{
  NITIDOR_ASSERT (size > 0);
  host().tile_size = size;
}

namespace
{

// A new image of the precision holding the drawable, which is filled in by
// the caller; the drawable's id.
gint32 image_with_drawable(int width, int height, GimpImageType type, GimpPrecision precision,
                           Drawable **drawable)
{
  NITIDOR_ASSERT (width > 0 && height > 0);
  Host &h = host();
  // Image and drawable draw from one counter, which keeps their ids apart: with next_id at 5 the
  // image gets 5, the drawable 6, and the next image 7.
  const gint32 image_id = h.next_id++;
  const gint32 id = h.next_id++;
  h.images[image_id] = precision;

  Drawable d = {};
  d.image_id = image_id;
  d.width = width;
  d.height = height;
  d.type = type;
  // This is the size of an 8-bit pixel of the layout, even when the precision is deeper; the size
  // of a deeper pixel comes from its buffer's format.
  d.bpp = layout_bpp(type);
  *drawable = &h.drawables.emplace(id, std::move(d)).first->second;
  return id;
}

}  // namespace

gint32 create_drawable(int width, int height, GimpImageType type, std::vector<guchar> given)
{
  Drawable *d = nullptr;
  const gint32 id = image_with_drawable(width, height, type, GIMP_PRECISION_U8_GAMMA, &d);
  // The cast comes first so that the product is computed in size_t: 50000 x 50000 pixels of 4
  // bytes are 10,000,000,000 bytes, more than an int holds.
  if (given.empty())
    d->pixels.assign((size_t)width * height * d->bpp, 0);
  else
    {
      // The size must match exactly, as rows have no gaps: a 3 x 2 RGB drawable takes 3 * 2 * 3 =
      // 18 bytes.
      NITIDOR_ASSERT (given.size() == (size_t)width * height * d->bpp);
      d->pixels = std::move(given);
    }
  return id;
}

gint32 create_streamed_drawable(int width, int height, GimpImageType type, RowSource *source,
                                RowSink *sink, GimpPrecision precision)
{
  Drawable *d = nullptr;
  const gint32 id = image_with_drawable(width, height, type, precision, &d);
  // The box is taken when the first tile is: the selection is set after this.
  d->stream_source = source;
  d->stream_sink = sink;
  // Only a deeper stream gets a GEGL buffer; an 8-bit one is read through tiles. The buffer finds
  // its drawable by id, so the entry has to be in the map already.
  if (is_deep(precision))
    d->buffer = stream_buffer_new(id, width, height, drawable_format(type, precision));
  return id;
}

bool stream_done(gint32 drawable_id)
{
  // Until the stream object exists the answer is false, as it is for a drawable that was not
  // created as streamed.
  const Drawable &d = drawable_lookup(drawable_id);
  return d.stream && d.stream->done();
}

gint32 create_deep_drawable(int width, int height, GimpImageType type, GimpPrecision precision)
{
  // An 8-bit drawable would need its bytes in pixels, which this path leaves empty.
  NITIDOR_ASSERT (is_deep(precision));
  Drawable *d = nullptr;
  const gint32 id = image_with_drawable(width, height, type, precision, &d);
  d->buffer = buffer_new(width, height, drawable_format(type, precision));
  return id;
}

gint32 drawable_image(gint32 drawable_id) { return drawable_lookup(drawable_id).image_id; }

void set_image_precision(gint32 image_id, GimpPrecision precision)
{
  auto it = host().images.find(image_id);
  if (it == host().images.end())
    g_error("memhost: no image with id %d", image_id);
  precision_channel_bytes(precision);  // refuses a value that is no precision
  // A streamed drawable holds no full set of pixels to convert, so its image keeps the precision
  // it was created with. This check and the one above come before the first change.
  NITIDOR_ASSERT (host().drawables.end() ==
                  std::find_if(host().drawables.begin(), host().drawables.end(), [&](auto &e) {
                    return e.second.image_id == image_id && e.second.stream_source;
                  }));
  it->second = precision;
  for (auto &entry : host().drawables)
    {
      Drawable &d = entry.second;
      if (d.image_id != image_id)
        continue;
      // Both buffers have the old precision's format. A new shadow buffer is made when the plug-in
      // next asks for one.
      d.shadow_buffer.reset();
      d.buffer.reset();
      // Back at 8 bits the drawable is its pixels again. These were not changed by work on the
      // deeper buffer, since each conversion starts from them and none writes them.
      if (!is_deep(precision))
        continue;
      d.buffer = buffer_new(d.width, d.height, drawable_format(d.type, precision));
      const GeglRectangle extent = {0, 0, d.width, d.height};
      // GEGL converts from the 8-bit format to the buffer's own while copying; the automatic row
      // stride fits because the rows in pixels have no gaps.
      gegl_buffer_set(d.buffer.get(), &extent, 0, drawable_format(d.type, GIMP_PRECISION_U8_GAMMA),
                      d.pixels.data(), GEGL_AUTO_ROWSTRIDE);
    }
}

GeglBuffer *buffer(gint32 drawable_id) { return drawable_lookup(drawable_id).buffer.get(); }

bool precision_enabled() { return host().precision_enabled; }

void set_group(gint32 drawable_id, bool is_group) { drawable_lookup(drawable_id).group = is_group; }

int drawable_width(gint32 drawable_id) { return drawable_lookup(drawable_id).width; }

int drawable_height(gint32 drawable_id) { return drawable_lookup(drawable_id).height; }

int drawable_bpp(gint32 drawable_id) { return drawable_lookup(drawable_id).bpp; }

// For a drawable created deep this is empty. After set_image_precision it still holds the 8-bit
// pixels that were converted, not the buffer's present contents.
std::vector<guchar> &pixels(gint32 drawable_id) { return drawable_lookup(drawable_id).pixels; }

void set_selection(gint32 drawable_id, int x, int y, int width, int height)
{
  // The first field tells whether there is a selection at all, so a width or height of 0 counts as
  // none. The rectangle is stored as given, without clipping.
  drawable_lookup(drawable_id).selection = {width > 0 && height > 0, x, y, width, height};
}

void clear_selection(gint32 drawable_id) { drawable_lookup(drawable_id).selection = {}; }

// The reference is to the live log, so it also shows calls made later; counters(), updates() and
// messages() work the same way.
const std::vector<ProgressCall> &progress_log() { return host().progress; }

void refuse_progress_update(int n) { host().refused_update = n; }

void set_progress_hook(ProgressHook hook) { host().progress_hook = hook; }

const Counters &counters() { return host().counters; }

const std::vector<UpdateCall> &updates() { return host().updates; }

gulong tile_cache_ntiles() { return host().tile_cache_ntiles; }

const std::vector<std::string> &messages() { return host().messages; }

bool stored_data(const std::string &identifier, std::vector<guchar> *bytes)
{
  // When nothing is stored, the caller's vector is left as it was.
  const std::vector<guchar> *blob = stored_find(identifier.c_str());
  if (!blob)
    return false;
  *bytes = *blob;
  return true;
}

void set_stored_data(const std::string &identifier, const std::vector<guchar> &bytes)
{
  // Entries are keyed by canonical identifier, so the direct erase has to convert the name first.
  // Erasing an absent entry does nothing.
  if (bytes.empty())
    host().data.erase(identifier_canonical(identifier.c_str()));
  else
    stored_put(identifier.c_str(), bytes.data(), bytes.size());
}

const std::vector<Registration> &registrations() { return host().registrations; }

}  // namespace memhost
