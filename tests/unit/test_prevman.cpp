// Tile source and tile sink over both storage kinds, on the in-memory host.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "host/memhost.h"
#include "pixels/prevman.h"

#pragma GCC diagnostic ignored "-Wdeprecated-declarations"

namespace
{

// Pixel bytes that name their drawable position (positions below 256 * 8).
void encode(guchar *p, int x, int y)
{
  // The low bytes of x and y fill the first two channels, and the third packs their high bits: x
  // >> 8 in bits 0 to 2, y >> 8 from bit 3 up. Position (300, 70) gives 44, 70, 1.
  p[0] = x & 0xff;
  p[1] = y & 0xff;
  p[2] = (x >> 8) | ((y >> 8) << 3);
}

class PrevmanTest : public ::testing::Test
{
protected:
  void SetUp() override
  {
    memhost::reset();
    memhost::set_tile_size(64);
  }

  void TearDown() override
  {
    // A test that never calls open leaves the pointer null, so there is nothing to detach.
    if (drawable)
      gimp_drawable_detach(drawable);
  }

  void open(int width, int height, GimpImageType type = GIMP_RGB_IMAGE)
  {
    id = memhost::create_drawable(width, height, type);
    // encode writes three bytes per pixel, so the other layouts keep the bytes they were created
    // with.
    if (type == GIMP_RGB_IMAGE)
      for (int y = 0; y < height; y++)
        for (int x = 0; x < width; x++)
          encode(&memhost::pixels(id)[((size_t)y * width + x) * 3], x, y);
    drawable = gimp_drawable_get(id);
  }

  gint32 id = -1;
  GimpDrawable *drawable = nullptr;
};

TEST_F(PrevmanTest, SourceCoversWholeDrawableAndReadsTiles)
{
  open(130, 70, GIMP_RGB_IMAGE);
  TileSource source;
  // The rectangle passed here bounds the row reads only; the source itself is expected to span the
  // whole 130 x 70 drawable.
  tile_source_init_from_drawable(&source, drawable, 70, 10, 20, 30);
  EXPECT_EQ(STORAGE_DRAWABLE, source.storage_type);
  EXPECT_EQ(0, source.x);
  EXPECT_EQ(0, source.y);
  EXPECT_EQ(130, source.width);
  EXPECT_EQ(70, source.height);
  EXPECT_EQ(3, source.bpp);
  EXPECT_FALSE(source.has_alpha);

  // The partial tile at the bottom-right corner.
  GimpTile *tile = tile_source_get_tile(&source, 128, 64);
  ASSERT_NE(nullptr, tile);
  // Tiles at the border are cut short: 130 - 128 = 2 columns and 70 - 64 = 6 rows.
  EXPECT_EQ(2u, tile->ewidth);
  EXPECT_EQ(6u, tile->eheight);
  guchar want[3];
  encode(want, 129, 69);
  // A cut tile is packed to its own width, so the row stride is 2 pixels, not 64. Position (129,
  // 69) is column 1 of row 5, which makes it the last pixel of the tile.
  EXPECT_EQ(0, std::memcmp(want, tile->data + (5 * 2 + 1) * 3, 3));
  tile_source_tile_unref(&source, tile);

  // Rows come from the pixel region over the rectangle.
  guchar row[20 * 3];
  tile_source_get_row(&source, row, 70, 15, 20);
  encode(want, 89, 15);
  EXPECT_EQ(0, std::memcmp(want, row + 19 * 3, 3));
}

TEST_F(PrevmanTest, AlphaLayoutsReportAlpha)
{
  open(10, 10, GIMP_GRAYA_IMAGE);
  TileSource source;
  tile_source_init_from_drawable(&source, drawable, 0, 0, 10, 10);
  EXPECT_EQ(2, source.bpp);
  EXPECT_TRUE(source.has_alpha);
  TileSink sink;
  tile_sink_init_for_preview(&sink, drawable, 2, 3, 4, 5);
  EXPECT_EQ(2, sink.bpp);
  EXPECT_TRUE(sink.has_alpha);
  tile_sink_free_buffers(&sink);
}

TEST_F(PrevmanTest, DrawableSinkWritesShadowTiles)
{
  open(130, 70);
  TileSink sink;
  tile_sink_init_from_drawable(&sink, drawable, 100, 60, 30, 10);
  EXPECT_EQ(130, sink.width);
  EXPECT_EQ(70, sink.height);
  GimpTile *tile = tile_sink_get_tile(&sink, 128, 64);
  ASSERT_EQ(2u, tile->ewidth);
  ASSERT_EQ(6u, tile->eheight);
  std::memset(tile->data, 0xee, 2 * 6 * 3);
  tile_sink_tile_unref(&sink, tile);
  gimp_drawable_flush(drawable);
  // The selection is exactly the tile just written, so the merge brings in no shadow pixels that
  // the test left unset.
  memhost::set_selection(id, 128, 64, 2, 6);
  ASSERT_TRUE(gimp_drawable_merge_shadow(id, TRUE));
  const std::vector<guchar> &px = memhost::pixels(id);
  EXPECT_EQ(0xee, px[((size_t)69 * 130 + 129) * 3]);
  EXPECT_EQ(0xee, px[((size_t)64 * 130 + 128) * 3 + 2]);
  guchar want[3];
  // This is the pixel just left of the written tile; it must still name its own position after the
  // merge.
  encode(want, 127, 64);
  EXPECT_EQ(0, std::memcmp(want, &px[((size_t)64 * 130 + 127) * 3], 3));

  // Preview-only operations leave a drawable sink and the caller's buffer alone.
  guchar row[4] = {1, 2, 3, 4};
  tile_sink_get_row(&sink, row, 0, 0, 1);
  EXPECT_EQ(1, row[0]);
  EXPECT_EQ(4, row[3]);
  tile_sink_free_buffers(&sink);
  EXPECT_EQ(drawable, sink.un.drw.drawable);
}

TEST_F(PrevmanTest, SourceWithoutDrawableStorageGivesNoTile)
{
  // No drawable stands behind this source, so both reads have to stop at the storage type: the
  // tile is null and the row buffer keeps its nines.
  TileSource source = {};
  source.storage_type = STORAGE_PREVIEW;
  EXPECT_EQ(nullptr, tile_source_get_tile(&source, 0, 0));
  guchar row[3] = {9, 9, 9};
  tile_source_get_row(&source, row, 0, 0, 1);
  EXPECT_EQ(9, row[0]);
}

TEST_F(PrevmanTest, PreviewGridLinesUpWithDrawableTiles)
{
  open(300, 100);
  TileSink sink;
  tile_sink_init_for_preview(&sink, drawable, 70, 0, 100, 10);
  EXPECT_EQ(STORAGE_PREVIEW, sink.storage_type);
  EXPECT_EQ(70, sink.x);
  EXPECT_EQ(100, sink.width);
  // The rectangle touches only the tile columns at 64 and 128 and one tile row, yet the grid is 3
  // x 2; it may hold more tiles than are touched.
  EXPECT_EQ(3, sink.un.prv.ntile_cols);
  EXPECT_EQ(2, sink.un.prv.ntile_rows);

  GimpTile *first = tile_sink_get_tile(&sink, 64, 0);
  EXPECT_EQ(0u, first->tile_num);
  EXPECT_EQ(sink.un.prv.tiles, first);
  EXPECT_EQ(64u, first->ewidth);
  EXPECT_EQ(64u, first->eheight);
  EXPECT_EQ(3u, first->bpp);
  ASSERT_NE(nullptr, first->data);
  tile_sink_tile_unref(&sink, first);
  GimpTile *second = tile_sink_get_tile(&sink, 128, 0);
  // tile_num is the index into the tiles array, counted from the grid origin: (128 - 64) / 64 = 1
  // in row 0.
  EXPECT_EQ(1u, second->tile_num);
  tile_sink_tile_unref(&sink, second);
  tile_sink_free_buffers(&sink);
}

// Tiles sticking out of the rectangle on every side give only their pixels
// inside it; bytes no tile covered keep what they held.
TEST_F(PrevmanTest, PreviewKeepsOnlyPixelsInsideRectangle)
{
  open(300, 200);
  const int rx = 70, ry = 10, rw = 100, rh = 60;
  TileSink sink;
  tile_sink_init_for_preview(&sink, drawable, rx, ry, rw, rh);
  // The marker must go in before any tile is released, as it shows later which pixels no tile has
  // reached.
  std::memset(sink.un.prv.data, 0xab, (size_t)rw * rh * 3);

  const int origins[][2] = {{64, 0}, {128, 0}, {64, 64}};  // (128, 64) stays out
  for (auto &o : origins)
    {
      GimpTile *tile = tile_sink_get_tile(&sink, o[0], o[1]);
      for (int y = 0; y < 64; y++)
        for (int x = 0; x < 64; x++)
          encode(tile->data + (y * 64 + x) * 3, o[0] + x, o[1] + y);
      tile_sink_tile_unref(&sink, tile);
    }

  std::vector<guchar> row(rw * 3);
  for (int y = ry; y < ry + rh; y++)
    {
      tile_sink_get_row(&sink, row.data(), rx, y, rw);
      for (int x = rx; x < rx + rw; x++)
        {
          guchar want[3] = {0xab, 0xab, 0xab};
          // The two left tiles cover x below 128 and the two upper ones y below 64. What remains,
          // from (128, 64) on, belongs to the tile left out and must still hold the marker.
          if (x < 128 || y < 64)
            encode(want, x, y);
          ASSERT_EQ(0, std::memcmp(want, &row[(x - rx) * 3], 3)) << x << "," << y;
        }
    }
  // A row segment from the middle of the rectangle.
  guchar mid[2 * 3];
  tile_sink_get_row(&sink, mid, 100, 20, 2);
  guchar want[3];
  encode(want, 101, 20);
  EXPECT_EQ(0, std::memcmp(want, mid + 3, 3));
  tile_sink_free_buffers(&sink);
  EXPECT_EQ(nullptr, sink.un.prv.data);
}

// GoogleTest runs suites whose names end in DeathTest before the others, which is why these cases
// have a fixture name of their own.
class PrevmanDeathTest : public PrevmanTest
{
};

TEST_F(PrevmanDeathTest, PreviewSinkGuardsItsGrid)
{
  open(300, 300);
  TileSink sink;
  tile_sink_init_for_preview(&sink, drawable, 70, 70, 100, 10);  // grid origin (64, 64), 3 x 2
  // Each position lies one tile beyond one side of the grid, which has columns at 64, 128 and 192
  // and rows at 64 and 128. The expressions are matched as regular expressions, hence the escaped
  // dots.
  const struct
  {
    int x, y;
    const char *expr;
  } cases[] = {
      {64, -64, "tile_row_nr >= 0"},
      {64, 192, "tile_row_nr < tile_sink->un\\.prv\\.ntile_rows"},
      {-64, 64, "tile_col_nr >= 0"},
      {256, 64, "tile_col_nr < tile_sink->un\\.prv\\.ntile_cols"},
  };
  for (auto &c : cases)
    EXPECT_DEATH(tile_sink_get_tile(&sink, c.x, c.y),
                 std::string("tile_sink_get_tile.*assertion failed: \\(") + c.expr + "\\)")
        << c.x << "," << c.y;

  // Its tile_num is 0, a valid index, but its address is not that of the sink's tile 0, so the
  // ownership check has to fail.
  GimpTile foreign = {};
  EXPECT_DEATH(tile_sink_tile_unref(&sink, &foreign),
               "tile_sink_tile_unref.*assertion failed: "
               "\\(tile_sink->un\\.prv\\.tiles \\+ tile->tile_num == tile\\)");
  // The assertions end child processes only, so this process still owns the sink's buffers and has
  // to free them.
  tile_sink_free_buffers(&sink);
}

}  // namespace
