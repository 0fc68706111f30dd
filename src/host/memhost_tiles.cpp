// memhost: the libgimp 2.0 calls on tiles and pixel regions, answered over drawables in memory the
// way GIMP 2.10's core and libgimp answer them. The libgimp functions keep the C linkage of their
// declarations in <libgimp/gimp.h>; everything in them that can throw
// (allocation in the containers) lives in noexcept helpers, so no C++
// exception leaves through a C entry.
#include "host/memhost_state.h"
#include "common/fatal.h"

#include <algorithm>
#include <cstring>

// memhost defines libgimp's legacy tile API, deprecated in 2.10, and uses it
// itself for pixel regions as libgimp does.
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"

using namespace memhost_state;

namespace
{

// The rectangle GIMP computes for a tile number on its own grid of the
// drawable; false for a number outside the grid.
bool tile_rect(const Drawable &d, guint tile_num, int *x, int *y, int *width, int *height)
{
  const int size = host().tile_size;
  const guint cols = (d.width + size - 1) / size;
  const guint rows = (d.height + size - 1) / size;
  if (tile_num >= cols * rows)
    return false;
  *x = (int)(tile_num % cols) * size;
  *y = (int)(tile_num / cols) * size;
  *width = std::min(size, d.width - *x);
  *height = std::min(size, d.height - *y);
  return true;
}

// A tile of a streamed drawable, from its window of rows or back into it.
void stream_tile_transfer(GimpTile *tile, Drawable *d, int x, int y, int width, int height,
                          bool put) noexcept
{
  if (put && !tile->shadow)
    g_error("memhost: a streamed drawable is written through its shadow only");
  RowStream &stream = stream_of(*d);
  const size_t row_bytes = (size_t)width * d->bpp, at = (size_t)x * d->bpp;
  if (!put)
    tile->data = g_new(guchar, row_bytes * height);
  for (int r = 0; r < height; r++)
    {
      guchar *tile_row = tile->data + r * row_bytes;
      if (put)
        std::memcpy(stream.shadow_row(y + r) + at, tile_row, row_bytes);
      else
        std::memcpy(tile_row,
                    (tile->shadow ? stream.shadow_row(y + r) : stream.input_row(y + r)) + at,
                    row_bytes);
    }
  if (put)
    stream.shadow_tile_put(y, x / host().tile_size);
}

// GIMP's side of a tile request: copies a tile from the drawable's pixels or
// shadow into newly allocated tile data, or back. Ends the process where GIMP
// would end the plug-in.
void tile_transfer(GimpTile *tile, bool put) noexcept
{
  const gint32 id = tile->drawable->drawable_id;
  Drawable *d = drawable_find(id);
  if (!d)
    g_error("Plug-in tried %s invalid drawable %d (killing)", put ? "writing to" : "reading from",
            id);
  if (put && !tile->shadow && d->group)
    g_error("Plug-in tried writing to a group layer %d (killing)", id);
  int x, y, width, height;
  if (!tile_rect(*d, tile->tile_num, &x, &y, &width, &height))
    g_error("Plug-in requested invalid tile (killing)");
  // A deeper image sends native pixels, which libgimp's 8-bit tile refuses;
  // GIMP would store an 8-bit put unconverted, so a put is refused as well.
  const int native_bpp = d->bpp * precision_channel_bytes(gimp_image_get_precision(d->image_id));
  if ((int)tile->ewidth != width || (int)tile->eheight != height || (int)tile->bpp != native_bpp)
    g_error("received tile info did not match computed tile info");
  if (d->stream_source)
    {
      stream_tile_transfer(tile, d, x, y, width, height, put);
      return;
    }
  NITIDOR_ASSERT (d->pixels.size() == (size_t)d->width * d->height * d->bpp);

  std::vector<guchar> &store = tile->shadow ? shadow_of(*d) : d->pixels;
  const size_t row_bytes = (size_t)width * d->bpp;
  if (!put)
    tile->data = g_new(guchar, row_bytes * height);
  for (int r = 0; r < height; r++)
    {
      guchar *pixel = store.data() + ((size_t)(y + r) * d->width + x) * d->bpp;
      guchar *tile_row = tile->data + r * row_bytes;
      if (put)
        std::memcpy(pixel, tile_row, row_bytes);
      else
        std::memcpy(tile_row, pixel, row_bytes);
    }
}

// Copies a rectangle of the region's drawable (or its shadow) into buf (rows
// of width * bpp bytes), one tile at a time and with the same tile traffic as
// libgimp's pixel regions.
void pixel_rgn_read(GimpPixelRgn *pr, guchar *buf, int x, int y, int width, int height)
{
  const int tw = gimp_tile_width();
  const int th = gimp_tile_height();
  const size_t buf_stride = (size_t)pr->bpp * width;
  for (int ty = y; ty < y + height; ty = (ty / th + 1) * th)
    for (int tx = x; tx < x + width; tx = (tx / tw + 1) * tw)
      {
        GimpTile *tile = gimp_drawable_get_tile2(pr->drawable, pr->shadow, tx, ty);
        gimp_tile_ref(tile);
        const int x_end = std::min(x + width, tx / tw * tw + (int)tile->ewidth);
        const int y_end = std::min(y + height, ty / th * th + (int)tile->eheight);
        const size_t nbytes = (size_t)(x_end - tx) * pr->bpp;
        for (int row = ty; row < y_end; row++)
          {
            const guchar *in_tile =
                tile->data + ((size_t)(row % th) * tile->ewidth + tx % tw) * tile->bpp;
            std::memcpy(buf + (size_t)(row - y) * buf_stride + (size_t)(tx - x) * pr->bpp, in_tile,
                        nbytes);
          }
        gimp_tile_unref(tile, FALSE);
      }
}

bool rect_in_drawable(const GimpPixelRgn *pr, int x, int y, int width, int height)
{
  return x >= 0 && y >= 0 && width >= 0 && height >= 0 && x + width <= (int)pr->drawable->width &&
         y + height <= (int)pr->drawable->height;
}

}  // namespace

// ---- Tiles --------------------------------------------------------------

void gimp_tile_ref(GimpTile *tile)
{
  g_return_if_fail(tile != NULL);
  if (tile->shadow)
    host().counters.shadow_tile_refs++;
  else
    host().counters.tile_refs++;

  tile->ref_count++;
  if (tile->ref_count == 1)
    {
      tile_transfer(tile, false);
      tile->dirty = FALSE;
    }
}

void gimp_tile_ref_zero(GimpTile *tile)
{
  g_return_if_fail(tile != NULL);
  if (tile->shadow)
    host().counters.shadow_zero_refs++;
  tile->ref_count++;
  if (tile->ref_count == 1)
    tile->data = g_new0(guchar, (gsize)tile->ewidth * tile->eheight * tile->bpp);
}

void gimp_tile_unref(GimpTile *tile, gboolean dirty)
{
  g_return_if_fail(tile != NULL);
  g_return_if_fail(tile->ref_count > 0);
  tile->ref_count--;
  tile->dirty |= dirty ? 1 : 0;
  if (tile->ref_count == 0)
    {
      gimp_tile_flush(tile);
      g_free(tile->data);
      tile->data = NULL;
    }
}

void gimp_tile_flush(GimpTile *tile)
{
  g_return_if_fail(tile != NULL);
  if (tile->data && tile->dirty)
    {
      tile_transfer(tile, true);
      tile->dirty = FALSE;
    }
}

guint gimp_tile_width(void) { return host().tile_size; }

guint gimp_tile_height(void) { return host().tile_size; }

void gimp_tile_cache_ntiles(gulong ntiles) { host().tile_cache_ntiles = ntiles; }

// ---- Pixel regions ------------------------------------------------------

void gimp_pixel_rgn_init(GimpPixelRgn *pr, GimpDrawable *drawable, gint x, gint y, gint width,
                         gint height, gint dirty, gint shadow)
{
  g_return_if_fail(pr != NULL);
  g_return_if_fail(drawable != NULL);
  g_return_if_fail(x >= 0 && x + width <= (gint)drawable->width);
  g_return_if_fail(y >= 0 && y + height <= (gint)drawable->height);

  pr->data = NULL;
  pr->drawable = drawable;
  pr->bpp = drawable->bpp;
  pr->rowstride = 0;
  pr->x = x;
  pr->y = y;
  pr->w = width;
  pr->h = height;
  pr->dirty = dirty ? 1 : 0;
  pr->shadow = shadow ? 1 : 0;
}

// As in libgimp, the coordinates are checked against the drawable, not the
// region.
void gimp_pixel_rgn_get_row(GimpPixelRgn *pr, guchar *buf, gint x, gint y, gint width)
{
  g_return_if_fail(pr != NULL && pr->drawable != NULL && buf != NULL);
  g_return_if_fail(rect_in_drawable(pr, x, y, width, 1));
  pixel_rgn_read(pr, buf, x, y, width, 1);
}

void gimp_pixel_rgn_get_rect(GimpPixelRgn *pr, guchar *buf, gint x, gint y, gint width, gint height)
{
  g_return_if_fail(pr != NULL && pr->drawable != NULL && buf != NULL);
  g_return_if_fail(rect_in_drawable(pr, x, y, width, height));
  pixel_rgn_read(pr, buf, x, y, width, height);
}
