// Tile-by-tile pixel access: a source that reads the drawable, and a sink that
// writes either the drawable's shadow tiles or an in-memory rectangle.
#pragma once

#include <libgimp/gimp.h>

enum StorageType
{
  STORAGE_DRAWABLE,
  STORAGE_PREVIEW
};

struct DrawableStorage
{
  GimpDrawable *drawable;
  GimpPixelRgn pixel_rgn;
};

struct PreviewStorage
{
  guchar *data;
  int ntile_rows;
  int ntile_cols;
  GimpTile *tiles;
};

union TileStorage
{
  DrawableStorage drw;
  PreviewStorage prv;
};

// x, y, width and height are the pixels the storage holds: the whole drawable
// for drawable storage, the rectangle for preview storage.
struct TileSource
{
  StorageType storage_type;
  int x;
  int y;
  int width;
  int height;
  int bpp;
  gboolean has_alpha;
  TileStorage un;
};

struct TileSink
{
  StorageType storage_type;
  int x;
  int y;
  int width;
  int height;
  int bpp;
  gboolean has_alpha;
  TileStorage un;
};

void tile_source_init_from_drawable(TileSource *source, GimpDrawable *drawable, int x, int y,
                                    int width, int height);
GimpTile *tile_source_get_tile(TileSource *source, int x, int y);
void tile_source_tile_unref(TileSource *source, GimpTile *tile);
void tile_source_get_row(TileSource *source, guchar *buffer, int x, int y, int width);

void tile_sink_init_from_drawable(TileSink *sink, GimpDrawable *drawable, int x, int y, int width,
                                  int height);
void tile_sink_init_for_preview(TileSink *sink, GimpDrawable *drawable, int x, int y, int width,
                                int height);
GimpTile *tile_sink_get_tile(TileSink *sink, int x, int y);
void tile_sink_tile_unref(TileSink *sink, GimpTile *tile);
void tile_sink_get_row(TileSink *sink, guchar *buffer, int x, int y, int width);
void tile_sink_free_buffers(TileSink *sink);
