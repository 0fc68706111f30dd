// memhost: the libgimp 2.0 calls on drawables and images, answered over drawables in memory the way
// GIMP 2.10's core and libgimp answer them. The libgimp functions keep the C linkage of their
// declarations in <libgimp/gimp.h>; everything in them that can throw
// (allocation in the containers) lives in noexcept helpers, so no C++
// exception leaves through a C entry.
#include "host/memhost_state.h"
#include "host/memhost_gegl_stream.h"
#include "common/fatal.h"
#include "pixels/layout.h"

#include <algorithm>
#include <cstring>

// memhost defines libgimp's legacy tile API, deprecated in 2.10, and uses it
// itself for pixel regions as libgimp does.
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"

using namespace memhost_state;

namespace
{

void tiles_flush(GimpTile *tiles, guint n_tiles)
{
  if (!tiles)
    return;
  for (guint i = 0; i < n_tiles; i++)
    if (tiles[i].ref_count > 0 && tiles[i].dirty)
      gimp_tile_flush(&tiles[i]);
}

void drawable_tiles_flush(GimpDrawable *drawable)
{
  const guint n_tiles = drawable->ntile_rows * drawable->ntile_cols;
  tiles_flush(drawable->tiles, n_tiles);
  tiles_flush(drawable->shadow_tiles, n_tiles);
}

void update_record(gint32 id, int x, int y, int width, int height) noexcept
{
  host().updates.push_back({id, x, y, width, height});
}

}  // namespace

// ---- Drawables ----------------------------------------------------------

gint gimp_drawable_width(gint32 drawable_ID)
{
  const Drawable *d = drawable_find(drawable_ID);
  return d ? d->width : 0;
}

gint gimp_drawable_height(gint32 drawable_ID)
{
  const Drawable *d = drawable_find(drawable_ID);
  return d ? d->height : 0;
}

// The 8-bit size, also for deeper images, as the legacy API reports it.
gint gimp_drawable_bpp(gint32 drawable_ID)
{
  const Drawable *d = drawable_find(drawable_ID);
  return d ? d->bpp : 0;
}

// libgimp answers 0, which reads as GIMP_RGB_IMAGE, for an unknown id.
GimpImageType gimp_drawable_type(gint32 drawable_ID)
{
  const Drawable *d = drawable_find(drawable_ID);
  return d ? d->type : (GimpImageType)0;
}

gboolean gimp_drawable_has_alpha(gint32 drawable_ID)
{
  const Drawable *d = drawable_find(drawable_ID);
  return d && layout_has_alpha(d->type);
}

gboolean gimp_drawable_is_rgb(gint32 drawable_ID)
{
  const Drawable *d = drawable_find(drawable_ID);
  return d && (d->type == GIMP_RGB_IMAGE || d->type == GIMP_RGBA_IMAGE);
}

gboolean gimp_drawable_is_gray(gint32 drawable_ID)
{
  const Drawable *d = drawable_find(drawable_ID);
  return d && (d->type == GIMP_GRAY_IMAGE || d->type == GIMP_GRAYA_IMAGE);
}

gint32 gimp_item_get_image(gint32 item_ID)
{
  const Drawable *d = drawable_find(item_ID);
  return d ? d->image_id : -1;
}

gboolean gimp_item_is_group(gint32 item_ID)
{
  const Drawable *d = drawable_find(item_ID);
  return d && d->group;
}

// libgimp answers 0, no precision at all, for an unknown image.
GimpPrecision gimp_image_get_precision(gint32 image_ID)
{
  auto it = host().images.find(image_ID);
  return it == host().images.end() ? (GimpPrecision)0 : it->second;
}

// memhost's drawables lie at the image's origin.
gboolean gimp_drawable_offsets(gint32 drawable_ID, gint *offset_x, gint *offset_y)
{
  if (!drawable_find(drawable_ID))
    return FALSE;
  *offset_x = 0;
  *offset_y = 0;
  return TRUE;
}

// The image's selection as GIMP keeps it, a linear grey channel over the
// whole image, made afresh at each call from the rectangle selected on the
// image's layer: full coverage inside it, none outside; -1 for an unknown
// image.
gint32 gimp_image_get_selection(gint32 image_ID)
{
  Host &h = host();
  const Drawable *layer = nullptr;
  for (const auto &entry : h.drawables)
    if (entry.second.image_id == image_ID && !entry.second.selection_channel)
      {
        layer = &entry.second;
        break;
      }
  if (!layer)
    return -1;
  gint32 &id = h.selection_channels[image_ID];
  if (!id)
    id = h.next_id++;
  Drawable &channel = h.drawables[id];
  channel.image_id = image_ID;
  channel.width = layer->width;
  channel.height = layer->height;
  channel.type = GIMP_GRAY_IMAGE;
  channel.bpp = 1;
  channel.selection_channel = true;
  std::vector<guchar> coverage((size_t)channel.width * channel.height, 0);
  int x1, y1, x2, y2;
  if (drawable_mask_bounds(*layer, &x1, &y1, &x2, &y2))
    for (int y = y1; y < y2; y++)
      std::fill_n(&coverage[(size_t)y * channel.width + x1], x2 - x1, 255);
  channel.buffer = buffer_new(channel.width, channel.height, babl_format("Y u8"));
  const GeglRectangle all = {0, 0, channel.width, channel.height};
  gegl_buffer_set(channel.buffer.get(), &all, 0, babl_format("Y u8"), coverage.data(),
                  GEGL_AUTO_ROWSTRIDE);
  return id;
}

// An unknown id leaves the four outputs as they were, as libgimp does when
// the procedure fails.
gboolean gimp_drawable_mask_bounds(gint32 drawable_ID, gint *x1, gint *y1, gint *x2, gint *y2)
{
  const Drawable *d = drawable_find(drawable_ID);
  if (!d)
    return FALSE;
  return drawable_mask_bounds(*d, x1, y1, x2, y2);
}

// GIMP applies the shadow over the selection's box clipped to the drawable
// (nothing when that is empty or no shadow was ever touched) and refuses
// layer groups.
gboolean gimp_drawable_merge_shadow(gint32 drawable_ID, gboolean undo)
{
  Drawable *d = drawable_find(drawable_ID);
  if (!d || d->group)
    return FALSE;
  host().counters.shadow_merges++;

  int x1, y1, x2, y2;
  drawable_mask_bounds(*d, &x1, &y1, &x2, &y2);
  // A streamed drawable merges as its rows go to the sink: here the last.
  if (d->stream_source)
    stream_of(*d).finish();
  const bool shadow_used = d->buffer          ? (bool)d->shadow_buffer
                           : d->stream_source ? d->stream->shadow_used()
                                              : !d->shadow.empty();
  if (!shadow_used || x1 >= x2 || y1 >= y2)
    return TRUE;
  if (d->stream_source)
    ;  // the rows went to the sink
  else if (d->buffer)
    {
      const GeglRectangle box = {x1, y1, x2 - x1, y2 - y1};
      gegl_buffer_copy(d->shadow_buffer.get(), &box, GEGL_ABYSS_NONE, d->buffer.get(), &box);
    }
  else
    {
      const size_t row_bytes = (size_t)(x2 - x1) * d->bpp;
      for (int y = y1; y < y2; y++)
        {
          const size_t offset = ((size_t)y * d->width + x1) * d->bpp;
          std::memcpy(d->pixels.data() + offset, d->shadow.data() + offset, row_bytes);
        }
    }
  if (undo)
    host().counters.undo_steps++;
  return TRUE;
}

gboolean gimp_drawable_update(gint32 drawable_ID, gint x, gint y, gint width, gint height)
{
  if (!drawable_find(drawable_ID))
    return FALSE;
  host().counters.drawable_updates++;
  update_record(drawable_ID, x, y, width, height);
  return TRUE;
}

GimpDrawable *gimp_drawable_get(gint32 drawable_ID)
{
  const gint width = gimp_drawable_width(drawable_ID);
  const gint height = gimp_drawable_height(drawable_ID);
  const gint bpp = gimp_drawable_bpp(drawable_ID);
  g_return_val_if_fail(width > 0 && height > 0 && bpp > 0, NULL);

  GimpDrawable *drawable = g_new0(GimpDrawable, 1);
  drawable->drawable_id = drawable_ID;
  drawable->width = width;
  drawable->height = height;
  drawable->bpp = bpp;
  drawable->ntile_rows = (height + gimp_tile_height() - 1) / gimp_tile_height();
  drawable->ntile_cols = (width + gimp_tile_width() - 1) / gimp_tile_width();
  return drawable;
}

// Tiles still referenced keep their data, as in libgimp: releasing it is the
// job of the plug-in's own unref.
void gimp_drawable_detach(GimpDrawable *drawable)
{
  g_return_if_fail(drawable != NULL);
  host().counters.drawables_detached++;
  drawable_tiles_flush(drawable);
  g_free(drawable->tiles);
  g_free(drawable->shadow_tiles);
  g_free(drawable);
}

void gimp_drawable_flush(GimpDrawable *drawable)
{
  g_return_if_fail(drawable != NULL);
  host().counters.drawable_flushes++;
  drawable_tiles_flush(drawable);
}

gboolean gimp_plugin_enable_precision(void)
{
  host().precision_enabled = true;
  return TRUE;
}

const Babl *gimp_drawable_get_format(gint32 drawable_ID)
{
  const Drawable *d = drawable_find(drawable_ID);
  return d ? drawable_format(d->type, gimp_image_get_precision(d->image_id)) : nullptr;
}

// Without high precision GIMP sends a deeper image's pixels as it sends
// tiles, in a form libgimp refuses: the plug-in is ended. memhost holds 8-bit
// pixels as bytes only; the plug-in reads those through tiles.
static Drawable *drawable_for_buffer(gint32 drawable_ID) noexcept
{
  Drawable *d = drawable_find(drawable_ID);
  if (!d)
    return nullptr;
  if (!host().precision_enabled)
    g_error("received tile info did not match computed tile info");
  if (!d->buffer)
    g_error("memhost: the buffers of 8-bit drawables are not held");
  return d;
}

GeglBuffer *gimp_drawable_get_buffer(gint32 drawable_ID)
{
  Drawable *d = drawable_for_buffer(drawable_ID);
  return d ? (GeglBuffer *)g_object_ref(d->buffer.get()) : nullptr;
}

// All zeros at first, like the tile shadow.
GeglBuffer *gimp_drawable_get_shadow_buffer(gint32 drawable_ID)
{
  Drawable *d = drawable_for_buffer(drawable_ID);
  if (!d)
    return nullptr;
  if (!d->shadow_buffer && d->stream_source)
    {
      stream_of(*d).shadow_touch();
      d->shadow_buffer = stream_shadow_new(drawable_ID, d->width, d->height,
                                           gegl_buffer_get_format(d->buffer.get()));
    }
  if (!d->shadow_buffer)
    d->shadow_buffer = buffer_new(d->width, d->height, gegl_buffer_get_format(d->buffer.get()));
  return (GeglBuffer *)g_object_ref(d->shadow_buffer.get());
}

// libgimp trusts row and col; memhost refuses a tile outside the grid rather
// than hand out memory past the array.
GimpTile *gimp_drawable_get_tile(GimpDrawable *drawable, gboolean shadow, gint row, gint col)
{
  g_return_val_if_fail(drawable != NULL, NULL);
  g_return_val_if_fail(row >= 0 && row < (gint)drawable->ntile_rows, NULL);
  g_return_val_if_fail(col >= 0 && col < (gint)drawable->ntile_cols, NULL);

  GimpTile **tiles = shadow ? &drawable->shadow_tiles : &drawable->tiles;
  if (!*tiles)
    {
      const guint tw = gimp_tile_width();
      const guint th = gimp_tile_height();
      const guint right_width = drawable->width - (drawable->ntile_cols - 1) * tw;
      const guint bottom_height = drawable->height - (drawable->ntile_rows - 1) * th;
      *tiles = g_new(GimpTile, drawable->ntile_rows * drawable->ntile_cols);
      for (guint r = 0, k = 0; r < drawable->ntile_rows; r++)
        for (guint c = 0; c < drawable->ntile_cols; c++, k++)
          {
            GimpTile *tile = &(*tiles)[k];
            tile->ewidth = c == drawable->ntile_cols - 1 ? right_width : tw;
            tile->eheight = r == drawable->ntile_rows - 1 ? bottom_height : th;
            tile->bpp = drawable->bpp;
            tile->tile_num = k;
            tile->ref_count = 0;
            tile->dirty = FALSE;
            tile->shadow = shadow ? TRUE : FALSE;
            tile->data = NULL;
            tile->drawable = drawable;
          }
    }
  return &(*tiles)[row * drawable->ntile_cols + col];
}

// C division, as in libgimp: a negative coordinate short of a whole tile
// falls into the first row or column.
GimpTile *gimp_drawable_get_tile2(GimpDrawable *drawable, gboolean shadow, gint x, gint y)
{
  g_return_val_if_fail(drawable != NULL, NULL);
  return gimp_drawable_get_tile(drawable, shadow, y / (gint)gimp_tile_height(),
                                x / (gint)gimp_tile_width());
}
