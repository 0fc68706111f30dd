#include "pixels/prevman.h"
#include "common/fatal.h"

#include <cstring>

#include "common/util.h"

// Tiles and pixel regions are libgimp's legacy API, which is all a GIMP 2
// plug-in of this kind has to reach the drawable tile by tile.
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"

namespace
{

// Sources and sinks on a drawable hold the whole drawable, whatever the
// rectangle: the pixels around a selection are real pixels for the filter.
// Only a sink's pixel region writes, and it writes the shadow.
template <typename Storage>
void drawable_storage_init(Storage *storage, GimpDrawable *drawable, int x, int y, int width,
                           int height, gboolean writes)
{
  storage->storage_type = STORAGE_DRAWABLE;
  storage->x = 0;
  storage->y = 0;
  storage->width = drawable->width;
  storage->height = drawable->height;
  storage->bpp = drawable->bpp;
  storage->has_alpha = gimp_drawable_has_alpha(drawable->drawable_id);
  storage->un.drw.drawable = drawable;
  gimp_pixel_rgn_init(&storage->un.drw.pixel_rgn, drawable, x, y, width, height, writes, writes);
}

}  // namespace

void tile_source_init_from_drawable(TileSource *source, GimpDrawable *drawable, int x, int y,
                                    int width, int height)
{
  drawable_storage_init(source, drawable, x, y, width, height, FALSE);
}

GimpTile *tile_source_get_tile(TileSource *source, int x, int y)
{
  if (source->storage_type != STORAGE_DRAWABLE)
    return NULL;
  GimpTile *tile = gimp_drawable_get_tile2(source->un.drw.drawable, FALSE, x, y);
  gimp_tile_ref(tile);
  return tile;
}

void tile_source_tile_unref(TileSource *source, GimpTile *tile)
{
  if (source->storage_type == STORAGE_DRAWABLE)
    gimp_tile_unref(tile, FALSE);
}

void tile_source_get_row(TileSource *source, guchar *buffer, int x, int y, int width)
{
  if (source->storage_type == STORAGE_DRAWABLE)
    gimp_pixel_rgn_get_row(&source->un.drw.pixel_rgn, buffer, x, y, width);
}

void tile_sink_init_from_drawable(TileSink *sink, GimpDrawable *drawable, int x, int y, int width,
                                  int height)
{
  drawable_storage_init(sink, drawable, x, y, width, height, TRUE);
}

void tile_sink_init_for_preview(TileSink *sink, GimpDrawable *drawable, int x, int y, int width,
                                int height)
{
  const int tw = tile_width();
  const int th = tile_height();

  sink->storage_type = STORAGE_PREVIEW;
  sink->x = x;
  sink->y = y;
  sink->width = width;
  sink->height = height;
  sink->bpp = drawable->bpp;
  sink->has_alpha = gimp_drawable_has_alpha(drawable->drawable_id);
  sink->un.prv.data = (guchar *)g_malloc((gsize)width * height * sink->bpp);
  // One cell more each way than the size needs: the rectangle need not start
  // on a tile boundary.
  sink->un.prv.ntile_cols = (width + tw - 1) / tw + 1;
  sink->un.prv.ntile_rows = (height + th - 1) / th + 1;
  sink->un.prv.tiles = g_new0(GimpTile, (gsize)sink->un.prv.ntile_rows * sink->un.prv.ntile_cols);
}

GimpTile *tile_sink_get_tile(TileSink *tile_sink, int x, int y)
{
  // The engine overwrites every pixel of the tiles it gets from a sink, so
  // their old contents are not fetched from the host.
  if (tile_sink->storage_type == STORAGE_DRAWABLE)
    {
      GimpTile *tile = gimp_drawable_get_tile2(tile_sink->un.drw.drawable, TRUE, x, y);
      gimp_tile_ref_zero(tile);
      return tile;
    }

  const int tw = tile_width();
  const int th = tile_height();
  const int tile_row_nr = (y - floorm(tile_sink->y, th)) / th;
  const int tile_col_nr = (x - floorm(tile_sink->x, tw)) / tw;
  NITIDOR_ASSERT (tile_row_nr >= 0);
  NITIDOR_ASSERT (tile_row_nr < tile_sink->un.prv.ntile_rows);
  NITIDOR_ASSERT (tile_col_nr >= 0);
  NITIDOR_ASSERT (tile_col_nr < tile_sink->un.prv.ntile_cols);

  const int index = tile_row_nr * tile_sink->un.prv.ntile_cols + tile_col_nr;
  GimpTile *tile = tile_sink->un.prv.tiles + index;
  tile->ewidth = tw;
  tile->eheight = th;
  tile->bpp = tile_sink->bpp;
  tile->data = (guchar *)g_malloc((gsize)tile_sink->bpp * th * tw);
  tile->tile_num = index;
  return tile;
}

void tile_sink_tile_unref(TileSink *tile_sink, GimpTile *tile)
{
  if (tile_sink->storage_type == STORAGE_DRAWABLE)
    {
      gimp_tile_unref(tile, TRUE);
      return;
    }

  const guint ncols = tile_sink->un.prv.ntile_cols;
  const guint row = tile->tile_num / ncols;
  const guint col = tile->tile_num % ncols;
  const int origin_x = floorm(tile_sink->x, tile_width()) + (int)col * tile_width();
  const int origin_y = floorm(tile_sink->y, tile_height()) + (int)row * tile_height();
  NITIDOR_ASSERT (tile_sink->un.prv.tiles + tile->tile_num == tile);

  copy_rect(tile_sink->un.prv.data, tile_sink->x, tile_sink->y, tile_sink->width, tile_sink->height,
            tile->data, origin_x, origin_y, tile->ewidth, tile->eheight, tile_sink->bpp);
  g_free(tile->data);
  tile->data = NULL;
}

void tile_sink_get_row(TileSink *sink, guchar *buffer, int x, int y, int width)
{
  if (sink->storage_type != STORAGE_PREVIEW)
    return;
  const guchar *row =
      sink->un.prv.data + ((gsize)(y - sink->y) * sink->width + (x - sink->x)) * sink->bpp;
  std::memcpy(buffer, row, (gsize)width * sink->bpp);
}

void tile_sink_free_buffers(TileSink *sink)
{
  if (sink->storage_type != STORAGE_PREVIEW)
    return;
  g_free(sink->un.prv.data);
  g_free(sink->un.prv.tiles);
  sink->un.prv.data = NULL;
  sink->un.prv.tiles = NULL;
}
