// The in-memory host answering the plug-in's libgimp calls as GIMP 2.10 does.
// Expected pixels come straight from indexing the drawable's pixel array.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "host/memhost.h"

#pragma GCC diagnostic ignored "-Wdeprecated-declarations"

namespace
{

// A byte that differs between neighbouring pixels, channels and tiles.
guchar pattern(int x, int y, int c) { return (guchar)(x * 7 + y * 13 + c * 61 + 1); }

// Fills the pixel array directly instead of going through tiles, so building the input leaves the
// tile counters alone and the tests below can expect exact counts.
gint32 patterned_drawable(int width, int height, GimpImageType type)
{
  const gint32 id = memhost::create_drawable(width, height, type);
  const int bpp = memhost::drawable_bpp(id);
  // The reference leads into the host's own storage, so these writes are the drawable's content.
  // In a drawable 100 wide with 3 bytes per pixel, channel 1 of pixel (2, 1) is byte (1 * 100 + 2)
  // * 3 + 1 = 307.
  std::vector<guchar> &px = memhost::pixels(id);
  for (int y = 0; y < height; y++)
    for (int x = 0; x < width; x++)
      for (int c = 0; c < bpp; c++)
        px[((size_t)y * width + x) * bpp + c] = pattern(x, y, c);
  return id;
}

// Reads the host's array without taking a tile, so a check made while a tile is held sees just
// what has been written back so far. The coordinates are not range-checked and must lie inside the
// drawable.
guchar pixel_byte(gint32 id, int x, int y, int c)
{
  const int bpp = memhost::drawable_bpp(id);
  return memhost::pixels(id)[((size_t)y * memhost::drawable_width(id) + x) * bpp + c];
}

// Rectangle (x, y, width, height) of the drawable's pixels, rows packed.
std::vector<guchar> pixels_rect(gint32 id, int x, int y, int width, int height)
{
  // Bytes come out by row, then column, then channel, the same layout as a tile's data, so the
  // result can be compared with a tile or a region buffer directly.
  const int bpp = memhost::drawable_bpp(id);
  std::vector<guchar> out;
  for (int r = y; r < y + height; r++)
    for (int q = x; q < x + width; q++)
      for (int c = 0; c < bpp; c++)
        out.push_back(pixel_byte(id, q, r, c));
  return out;
}

// Fills every shadow tile with one byte, as the plug-in writes the shadow.
void shadow_fill(GimpDrawable *drawable, guchar value)
{
  // Tiles are square here, so the width serves as the step in both directions. A 100 x 80 drawable
  // with tiles of 64 is visited at (0, 0), (64, 0), (0, 64) and (64, 64).
  const int size = (int)gimp_tile_width();
  for (guint ty = 0; ty < drawable->height; ty += size)
    for (guint tx = 0; tx < drawable->width; tx += size)
      {
        GimpTile *tile = gimp_drawable_get_tile2(drawable, TRUE, tx, ty);
        // A tile has data only while it is referenced. The zeroing variant is enough because the
        // next line overwrites every byte.
        gimp_tile_ref_zero(tile);
        // Tiles at the right and bottom edges are smaller, so the size comes from the tile's
        // effective width and height and not from the tile size.
        std::memset(tile->data, value, (size_t)tile->ewidth * tile->eheight * tile->bpp);
        // TRUE marks the tile dirty; a clean release would drop the fill.
        gimp_tile_unref(tile, TRUE);
      }
}

// The host's state is global and the tests expect absolute counts, so it is reset on both sides of
// each test.
class MemhostTest : public ::testing::Test
{
protected:
  void SetUp() override { memhost::reset(); }
  void TearDown() override { memhost::reset(); }
};

struct GridCase
{
  // All in pixels. The expected grid is computed from these three in the test and not listed with
  // the cases.
  int tile_size, width, height;
};

class TileGrid : public ::testing::TestWithParam<GridCase>
{
protected:
  void SetUp() override { memhost::reset(); }
};

// Walks the grid cell by cell, works out each tile's rectangle on its own, and compares the tile's
// number, size and bytes with it.
TEST_P(TileGrid, CutFromTheOriginWithPartialTilesAtRightAndBottom)
{
  const GridCase g = GetParam();
  // Set before the drawable is created and fetched, so that its tile grid is cut with this size.
  memhost::set_tile_size(g.tile_size);
  const gint32 id = patterned_drawable(g.width, g.height, GIMP_RGB_IMAGE);
  GimpDrawable *drawable = gimp_drawable_get(id);
  ASSERT_NE(drawable, nullptr);
  EXPECT_EQ(gimp_tile_width(), (guint)g.tile_size);
  EXPECT_EQ(gimp_tile_height(), (guint)g.tile_size);

  // Division rounded up, so a partial tile counts as one. For 130 x 70 with tiles of 64 this gives
  // 193 / 64 = 3 columns and 133 / 64 = 2 rows, while 128 x 64 gives exactly 2 and 1 with no empty
  // tile added.
  const int cols = (g.width + g.tile_size - 1) / g.tile_size;
  const int rows = (g.height + g.tile_size - 1) / g.tile_size;
  EXPECT_EQ(drawable->ntile_cols, (guint)cols);
  EXPECT_EQ(drawable->ntile_rows, (guint)rows);
  EXPECT_EQ(drawable->bpp, 3u);

  for (int r = 0; r < rows; r++)
    for (int c = 0; c < cols; c++)
      {
        const int x0 = c * g.tile_size, y0 = r * g.tile_size;
        // The last column or row gets what is left: with 130 pixels and tiles of 64, column 2
        // starts at 128 and is 2 wide.
        const int ew = std::min(g.tile_size, g.width - x0);
        const int eh = std::min(g.tile_size, g.height - y0);
        // The tile holding the cell's last pixel is the cell's tile.
        GimpTile *tile = gimp_drawable_get_tile2(drawable, FALSE, x0 + ew - 1, y0 + eh - 1);
        // The first call looks a tile up by pixel as x, y and the second by grid cell as row,
        // column. Both must return the same object, since references are counted on it.
        ASSERT_EQ(tile, gimp_drawable_get_tile(drawable, FALSE, r, c));
        // Tiles are numbered row by row: with 3 columns, row 1 and column 2 make tile 5.
        EXPECT_EQ(tile->tile_num, (guint)(r * cols + c));
        EXPECT_EQ(tile->ewidth, (guint)ew);
        EXPECT_EQ(tile->eheight, (guint)eh);
        gimp_tile_ref(tile);
        // A narrow tile's rows follow each other without padding up to the full tile width, so ew
        // * eh * 3 bytes are the whole tile.
        EXPECT_EQ(std::vector<guchar>(tile->data, tile->data + ew * eh * 3),
                  pixels_rect(id, x0, y0, ew, eh))
            << "tile " << r << "," << c;
        gimp_tile_unref(tile, FALSE);
        // Letting go of the last reference takes the data away, so a pointer into it must not be
        // kept past the unref.
        EXPECT_EQ(tile->data, nullptr);
      }
  // Looking a tile up does not count as a reference; only the single gimp_tile_ref per cell does.
  EXPECT_EQ(memhost::counters().tile_refs, rows * cols);
  gimp_drawable_detach(drawable);
}

// The sizes cover partial tiles on both sides, an exact fit (128 x 64 with 64), a drawable smaller
// than one tile, a single column one pixel short of a tile (63), and a last row only one pixel
// high (257 with 128).
INSTANTIATE_TEST_SUITE_P(Sizes, TileGrid,
                         ::testing::Values(GridCase{64, 130, 70}, GridCase{128, 130, 70},
                                           GridCase{64, 128, 64}, GridCase{128, 1, 1},
                                           GridCase{64, 63, 200}, GridCase{128, 300, 257}));

// A tile's data is a working copy. The steps below change it and check the pixel array after each
// release to find the moment the copy goes back.
TEST_F(MemhostTest, TileWritesReachThePixelsOnlyAtTheLastDirtyUnref)
{
  memhost::set_tile_size(64);
  // With tiles of 64 the grid is 2 x 2, and the bottom right tile is 36 x 6 pixels.
  const gint32 id = patterned_drawable(100, 70, GIMP_GRAYA_IMAGE);
  // A copy and not a reference, as the array itself changes later in the test.
  const std::vector<guchar> before = memhost::pixels(id);
  GimpDrawable *drawable = gimp_drawable_get(id);

  // Clean release: changes to the data are dropped.
  GimpTile *tile = gimp_drawable_get_tile(drawable, FALSE, 0, 0);
  gimp_tile_ref(tile);
  tile->data[0] = 0xAB;
  gimp_tile_unref(tile, FALSE);
  EXPECT_EQ(memhost::pixels(id), before);

  // Two references share the data, which goes back when the last one goes.
  gimp_tile_ref(tile);
  // Written again because the clean release dropped the first 0xAB; this reference fetched the
  // original byte.
  tile->data[0] = 0xAB;
  gimp_tile_ref(tile);
  EXPECT_EQ(tile->data[0], 0xAB);
  // The dirty flag is set here, but one reference is left and so nothing is written yet.
  gimp_tile_unref(tile, TRUE);
  EXPECT_EQ(memhost::pixels(id), before);
  // This release passes FALSE and the data still goes back: once any holder has marked the tile
  // dirty, it stays so until it is written.
  gimp_tile_unref(tile, FALSE);
  EXPECT_EQ(pixel_byte(id, 0, 0, 0), 0xAB);

  // A dirty tile still held is written by gimp_drawable_flush.
  GimpTile *edge = gimp_drawable_get_tile2(drawable, FALSE, 99, 69);
  gimp_tile_ref(edge);
  gimp_tile_ref(edge);
  // The last byte of the 36 x 6 tile at 2 bytes per pixel is number 431, the alpha of pixel (99,
  // 69).
  edge->data[edge->ewidth * edge->eheight * 2 - 1] = 0xCD;
  gimp_tile_unref(edge, TRUE);
  gimp_drawable_flush(drawable);
  EXPECT_EQ(pixel_byte(id, 99, 69, 1), 0xCD);
  gimp_tile_unref(edge, FALSE);

  // ref_zero fetches nothing and starts from zero bytes.
  GimpTile *zero = gimp_drawable_get_tile(drawable, FALSE, 1, 1);
  // This is the same tile as the edge tile above, so the 0xCD just written is replaced by zero as
  // well.
  gimp_tile_ref_zero(zero);
  EXPECT_EQ(zero->data[0], 0);
  gimp_tile_unref(zero, TRUE);
  // The two pixels lie on either side of the tile border. The pattern gives 1 at (64, 64) and 250
  // at (63, 64), so a zero in the first and 250 in the second show that just this tile was
  // cleared.
  EXPECT_EQ(pixel_byte(id, 64, 64, 0), 0);
  EXPECT_EQ(pixel_byte(id, 63, 64, 0), pattern(63, 64, 0));

  // One reference for the clean release, two shared ones and two on the edge tile. The zeroing
  // reference is not among them, because it transfers nothing from the host.
  EXPECT_EQ(memhost::counters().tile_refs, 5);
  EXPECT_EQ(memhost::counters().shadow_tile_refs, 0);
  EXPECT_EQ(memhost::counters().drawable_flushes, 1);
  gimp_drawable_detach(drawable);
  EXPECT_EQ(memhost::counters().drawables_detached, 1);
}

TEST_F(MemhostTest, ShadowTilesStartAsZerosAndStayInvisibleUntilMerged)
{
  memhost::set_tile_size(64);
  const gint32 id = patterned_drawable(100, 70, GIMP_RGBA_IMAGE);
  const std::vector<guchar> before = memhost::pixels(id);
  GimpDrawable *drawable = gimp_drawable_get(id);

  // Pixel (70, 10) falls in column 1, row 0 of the grid, a tile 36 wide and 64 high.
  GimpTile *shadow = gimp_drawable_get_tile2(drawable, TRUE, 70, 10);
  EXPECT_TRUE(shadow->shadow);
  // The shadow has its own tile objects, so the same pixel leads to two different tiles.
  EXPECT_NE(shadow, gimp_drawable_get_tile2(drawable, FALSE, 70, 10));
  gimp_tile_ref(shadow);
  // 36 * 64 * 4 = 9216 bytes.
  const size_t nbytes = (size_t)shadow->ewidth * shadow->eheight * shadow->bpp;
  EXPECT_EQ(std::vector<guchar>(shadow->data, shadow->data + nbytes),
            std::vector<guchar>(nbytes, 0));
  std::memset(shadow->data, 0x5A, nbytes);
  gimp_tile_unref(shadow, TRUE);
  EXPECT_EQ(memhost::pixels(id), before);

  // The shadow store keeps what was written.
  gimp_tile_ref(shadow);
  EXPECT_EQ(shadow->data[nbytes - 1], 0x5A);
  gimp_tile_unref(shadow, FALSE);
  // References to shadow tiles have a counter of their own and leave the one for ordinary tiles at
  // zero.
  EXPECT_EQ(memhost::counters().shadow_tile_refs, 2);
  EXPECT_EQ(memhost::counters().tile_refs, 0);

  // A shadow tile taken with ref_zero is stored like any other.
  GimpTile *zeroed = gimp_drawable_get_tile2(drawable, TRUE, 0, 64);
  gimp_tile_ref_zero(zeroed);
  std::memset(zeroed->data, 0x3C, (size_t)zeroed->ewidth * zeroed->eheight * zeroed->bpp);
  gimp_tile_unref(zeroed, TRUE);
  // A zeroing reference is counted apart from the fetching ones, which stay at the two taken
  // above.
  EXPECT_EQ(memhost::counters().shadow_zero_refs, 1);
  EXPECT_EQ(memhost::counters().shadow_tile_refs, 2);

  // Flushing stores dirty tiles but does not merge: the pixels change only with the call to
  // gimp_drawable_merge_shadow.
  gimp_drawable_flush(drawable);
  EXPECT_EQ(memhost::pixels(id), before);
  EXPECT_TRUE(gimp_drawable_merge_shadow(id, TRUE));
  // Tile (1, 0) covers columns 64..99 and rows 0..63, tile (0, 1) columns
  // 0..63 and rows 64..69; the rest of the shadow is still zero and replaces
  // the pixels too.
  EXPECT_EQ(pixel_byte(id, 64, 0, 0), 0x5A);
  EXPECT_EQ(pixel_byte(id, 99, 63, 3), 0x5A);
  EXPECT_EQ(pixel_byte(id, 0, 64, 0), 0x3C);
  EXPECT_EQ(pixel_byte(id, 63, 69, 3), 0x3C);
  // (63, 0) and (64, 64) lie in the two tiles that were not written. A plug-in must therefore fill
  // the whole area it merges, or the gaps turn to zero.
  EXPECT_EQ(pixel_byte(id, 63, 0, 0), 0);
  EXPECT_EQ(pixel_byte(id, 64, 64, 0), 0);
  gimp_drawable_detach(drawable);
}

// One merge: the drawable's selection and group state, the call's argument, and what it must
// return and change.
struct MergeCase
{
  // Becomes the suffix of the test's name, so it must be unique and made of letters, digits or
  // underscores.
  const char *name;
  bool selection;
  // Position and size of the selection, which may reach past the drawable. Not used when selection
  // is false.
  int sx, sy, sw, sh;
  bool group;
  gboolean push_undo;
  gboolean result;
  // The right and bottom edges are exclusive, and four zeros mean that no pixel changes.
  int x1, y1, x2, y2;  // area replaced by the shadow
  int undo_steps;
};

class MergeShadow : public ::testing::TestWithParam<MergeCase>
{
protected:
  void SetUp() override { memhost::reset(); }
};

// The shadow is filled with 200 everywhere, so the pixels that turn to 200 show exactly which area
// the merge replaced.
TEST_P(MergeShadow, ReplacesOnlyTheSelectionBoxAndRefusesGroups)
{
  const MergeCase m = GetParam();
  memhost::set_tile_size(64);
  const gint32 id = patterned_drawable(100, 80, GIMP_RGB_IMAGE);
  if (m.selection)
    memhost::set_selection(id, m.sx, m.sy, m.sw, m.sh);
  memhost::set_group(id, m.group);

  GimpDrawable *drawable = gimp_drawable_get(id);
  shadow_fill(drawable, 200);
  // Writing and flushing the shadow works for a group too; it is the merge that is refused.
  gimp_drawable_flush(drawable);

  EXPECT_EQ(gimp_drawable_merge_shadow(id, m.push_undo), m.result);
  for (int y = 0; y < 80; y++)
    for (int x = 0; x < 100; x++)
      {
        const bool inside = x >= m.x1 && x < m.x2 && y >= m.y1 && y < m.y2;
        ASSERT_EQ(pixel_byte(id, x, y, 2), inside ? 200 : pattern(x, y, 2)) << x << "," << y;
      }
  // A merge whose selection misses the drawable still succeeds and is counted, though it changes
  // no pixel and adds no undo step.
  EXPECT_EQ(memhost::counters().shadow_merges, m.result ? 1 : 0);
  EXPECT_EQ(memhost::counters().undo_steps, m.undo_steps);
  gimp_drawable_detach(drawable);
}

// The box case runs from row 20 to 120 and is cut at the drawable's height of 80; it passes FALSE
// for undo, hence no step. The missed case starts at column 120 of a drawable 100 wide.
INSTANTIATE_TEST_SUITE_P(
    Cases, MergeShadow,
    ::testing::Values(MergeCase{"whole", false, 0, 0, 0, 0, false, TRUE, TRUE, 0, 0, 100, 80, 1},
                      MergeCase{"box", true, 30, 20, 50, 100, false, FALSE, TRUE, 30, 20, 80, 80,
                                0},
                      MergeCase{"missed", true, 120, 0, 10, 10, false, TRUE, TRUE, 0, 0, 0, 0, 0},
                      MergeCase{"group", false, 0, 0, 0, 0, true, TRUE, FALSE, 0, 0, 0, 0, 0}),
    [](const ::testing::TestParamInfo<MergeCase> &info) { return std::string(info.param.name); });

// With no shadow written the call still returns TRUE, and asking for undo adds no step.
TEST_F(MemhostTest, MergeWithoutAnyShadowChangesNothing)
{
  const gint32 id = patterned_drawable(10, 10, GIMP_GRAY_IMAGE);
  const std::vector<guchar> before = memhost::pixels(id);
  EXPECT_TRUE(gimp_drawable_merge_shadow(id, TRUE));
  EXPECT_EQ(memhost::pixels(id), before);
  EXPECT_EQ(memhost::counters().undo_steps, 0);
}

// A selection as position and size, and the box expected for it as two corners, the second one
// exclusive.
struct BoundsCase
{
  bool selection;
  int x, y, width, height;
  // Tells whether there is a selection, not whether the box has any pixels.
  gboolean result;
  int x1, y1, x2, y2;
};

class MaskBounds : public ::testing::TestWithParam<BoundsCase>
{
protected:
  void SetUp() override { memhost::reset(); }
};

TEST_P(MaskBounds, ClampsTheSelectionToTheDrawable)
{
  const BoundsCase b = GetParam();
  const gint32 id = memhost::create_drawable(100, 80, GIMP_RGB_IMAGE);
  if (b.selection)
    memhost::set_selection(id, b.x, b.y, b.width, b.height);
  // None of the cases expects -1, so a coordinate the call failed to set would show.
  gint x1 = -1, y1 = -1, x2 = -1, y2 = -1;
  EXPECT_EQ(gimp_drawable_mask_bounds(id, &x1, &y1, &x2, &y2), b.result);
  EXPECT_EQ(std::vector<int>({x1, y1, x2, y2}), std::vector<int>({b.x1, b.y1, b.x2, b.y2}));
}

// Each corner is clamped on its own. A selection at (-30, -20) of 60 x 50 ends at (30, 30) and
// becomes 0, 0, 30, 30. One at x 150 to 170 has both sides clamped to 100, which leaves an empty
// box while the result stays TRUE.
INSTANTIATE_TEST_SUITE_P(
    Cases, MaskBounds,
    ::testing::Values(BoundsCase{false, 0, 0, 0, 0, FALSE, 0, 0, 100, 80},
                      BoundsCase{true, 10, 20, 30, 40, TRUE, 10, 20, 40, 60},
                      BoundsCase{true, -30, -20, 60, 50, TRUE, 0, 0, 30, 30},
                      BoundsCase{true, 90, 70, 50, 50, TRUE, 90, 70, 100, 80},
                      // Missing the drawable: an empty box on the side it lies.
                      BoundsCase{true, 200, 150, 50, 50, TRUE, 100, 80, 100, 80},
                      BoundsCase{true, -100, -100, 50, 50, TRUE, 0, 0, 0, 0},
                      BoundsCase{true, 150, 10, 20, 30, TRUE, 100, 10, 100, 40},
                      // An empty selection is no selection.
                      BoundsCase{true, 10, 10, 0, 5, FALSE, 0, 0, 100, 80}));

TEST_F(MemhostTest, PixelRegionsReadAcrossTiles)
{
  memhost::set_tile_size(64);
  const gint32 id = patterned_drawable(150, 100, GIMP_RGBA_IMAGE);
  GimpDrawable *drawable = gimp_drawable_get(id);

  GimpPixelRgn src;
  gimp_pixel_rgn_init(&src, drawable, 5, 6, 140, 90, FALSE, FALSE);
  EXPECT_EQ(src.drawable, drawable);
  EXPECT_EQ(
      std::vector<int>({src.bpp, src.x, src.y, src.w, src.h, (int)src.dirty, (int)src.shadow}),
      std::vector<int>({4, 5, 6, 140, 90, 0, 0}));

  std::vector<guchar> rect(100 * 40 * 4);
  // Columns 37 to 136 and rows 50 to 89 cross the tile borders at 64 and 128 and at row 64, so the
  // rectangle is put together from six tiles.
  gimp_pixel_rgn_get_rect(&src, rect.data(), 37, 50, 100, 40);
  EXPECT_EQ(rect, pixels_rect(id, 37, 50, 100, 40));
  std::vector<guchar> row(120 * 4);
  // Row 64 is the first of the second tile row, and columns 30 to 149 span three tiles.
  gimp_pixel_rgn_get_row(&src, row.data(), 30, 64, 120);
  EXPECT_EQ(row, pixels_rect(id, 30, 64, 120, 1));
  std::vector<guchar> corner(4);
  // Pixel (149, 99) lies outside the region, which ends before column 145 and row 96. The region's
  // box does not limit what can be read, only the drawable does.
  gimp_pixel_rgn_get_row(&src, corner.data(), 149, 99, 1);
  EXPECT_EQ(corner, pixels_rect(id, 149, 99, 1, 1));

  // A region on the shadow reads the shadow.
  shadow_fill(drawable, 9);
  GimpPixelRgn shadow;
  gimp_pixel_rgn_init(&shadow, drawable, 0, 0, 150, 100, FALSE, TRUE);
  // The buffer still holds the pattern from the first read, so the nines can only come from this
  // call.
  gimp_pixel_rgn_get_rect(&shadow, rect.data(), 37, 50, 100, 40);
  EXPECT_EQ(rect, std::vector<guchar>(rect.size(), 9));
  gimp_drawable_detach(drawable);
}

TEST_F(MemhostTest, LayoutsAnswerTheirTypeQueries)
{
  // The expected answers for one image type. Indexed types are neither RGB nor gray, so code that
  // branches on those two needs a third case.
  struct Layout
  {
    GimpImageType type;
    int bpp;
    gboolean alpha, rgb, gray;
  };
  const Layout layouts[] = {
      {GIMP_RGB_IMAGE, 3, FALSE, TRUE, FALSE},      {GIMP_RGBA_IMAGE, 4, TRUE, TRUE, FALSE},
      {GIMP_GRAY_IMAGE, 1, FALSE, FALSE, TRUE},     {GIMP_GRAYA_IMAGE, 2, TRUE, FALSE, TRUE},
      {GIMP_INDEXED_IMAGE, 1, FALSE, FALSE, FALSE}, {GIMP_INDEXEDA_IMAGE, 2, TRUE, FALSE, FALSE},
  };
  for (const Layout &l : layouts)
    {
      const gint32 id = memhost::create_drawable(3, 2, l.type);
      SCOPED_TRACE(l.type);
      EXPECT_EQ(gimp_drawable_type(id), l.type);
      EXPECT_EQ(gimp_drawable_bpp(id), l.bpp);
      EXPECT_EQ(gimp_drawable_width(id), 3);
      EXPECT_EQ(gimp_drawable_height(id), 2);
      EXPECT_EQ(memhost::pixels(id).size(), (size_t)3 * 2 * l.bpp);
      EXPECT_EQ(gimp_drawable_has_alpha(id), l.alpha);
      EXPECT_EQ(gimp_drawable_is_rgb(id), l.rgb);
      EXPECT_EQ(gimp_drawable_is_gray(id), l.gray);
      const gint32 image = gimp_item_get_image(id);
      EXPECT_EQ(image, memhost::drawable_image(id));
      EXPECT_NE(image, id);
      EXPECT_EQ(gimp_image_get_precision(image), GIMP_PRECISION_U8_GAMMA);
      EXPECT_FALSE(gimp_item_is_group(id));
    }
}

// A failed call returns a plain value and no error, so a caller has to recognise the defaults
// listed here.
TEST_F(MemhostTest, UnknownIdsFailWithLibgimpDefaults)
{
  const gint32 id = memhost::create_drawable(4, 4, GIMP_GRAYA_IMAGE);
  const gint32 missing = id + 100;
  EXPECT_EQ(gimp_drawable_width(missing), 0);
  EXPECT_EQ(gimp_drawable_height(missing), 0);
  EXPECT_EQ(gimp_drawable_bpp(missing), 0);
  // Zero is also the value of GIMP_RGB_IMAGE, so the type alone cannot tell an unknown drawable
  // from an RGB one.
  EXPECT_EQ(gimp_drawable_type(missing), (GimpImageType)0);
  EXPECT_FALSE(gimp_drawable_has_alpha(missing));
  EXPECT_FALSE(gimp_drawable_is_gray(missing));
  EXPECT_EQ(gimp_item_get_image(missing), -1);
  EXPECT_FALSE(gimp_item_is_group(missing));
  EXPECT_EQ(gimp_image_get_precision(missing), (GimpPrecision)0);
  EXPECT_FALSE(gimp_drawable_merge_shadow(missing, TRUE));
  EXPECT_FALSE(gimp_drawable_update(missing, 0, 0, 1, 1));
  gint x1 = 7, y1 = 7, x2 = 7, y2 = 7;
  EXPECT_FALSE(gimp_drawable_mask_bounds(missing, &x1, &y1, &x2, &y2));
  // The outputs are left as they were on failure, so a caller must test the result before using
  // them.
  EXPECT_EQ(std::vector<int>({x1, y1, x2, y2}), std::vector<int>({7, 7, 7, 7}));
  EXPECT_EQ(gimp_drawable_get(missing), nullptr);
  // The refused update above leaves no trace in the counter.
  EXPECT_EQ(memhost::counters().drawable_updates, 0);
}

TEST_F(MemhostTest, UpdatesFlushesAndTileCacheAreRecorded)
{
  const gint32 id = memhost::create_drawable(40, 30, GIMP_RGB_IMAGE);
  EXPECT_TRUE(gimp_drawable_update(id, 1, 2, 30, 20));
  EXPECT_TRUE(gimp_displays_flush());
  gimp_tile_cache_ntiles(20);
  ASSERT_EQ(memhost::updates().size(), 1u);
  const memhost::UpdateCall &u = memhost::updates()[0];
  EXPECT_EQ(std::vector<int>({u.drawable_id, u.x, u.y, u.width, u.height}),
            std::vector<int>({id, 1, 2, 30, 20}));
  EXPECT_EQ(memhost::counters().drawable_updates, 1);
  EXPECT_EQ(memhost::counters().displays_flushed, 1);
  EXPECT_EQ(memhost::tile_cache_ntiles(), 20u);
}

TEST_F(MemhostTest, ProgressIsLoggedAndTheChosenUpdateRefused)
{
  // The number counts calls to gimp_progress_update from one and leaves out the init call: 0.25 is
  // the first and 0.5 the second. Only that call fails, and later ones succeed again.
  memhost::refuse_progress_update(2);
  EXPECT_TRUE(gimp_progress_init("Computing matrix"));
  EXPECT_TRUE(gimp_progress_update(0.25));
  EXPECT_FALSE(gimp_progress_update(0.5));
  EXPECT_TRUE(gimp_progress_update(1.0));

  const std::vector<memhost::ProgressCall> &log = memhost::progress_log();
  // The init and all three updates are logged, the refused one included.
  ASSERT_EQ(log.size(), 4u);
  EXPECT_TRUE(log[0].init);
  EXPECT_EQ(log[0].text, "Computing matrix");
  for (size_t i = 1; i < 4; i++)
    EXPECT_FALSE(log[i].init);
  EXPECT_EQ(log[1].fraction, 0.25);
  EXPECT_EQ(log[2].fraction, 0.5);
  EXPECT_EQ(log[3].fraction, 1.0);
}

TEST_F(MemhostTest, StoredDataCopiesTheStoredSizeUnderCanonicalIdentifiers)
{
  guchar stored[40];
  for (int i = 0; i < 40; i++)
    stored[i] = (guchar)(i + 1);
  EXPECT_TRUE(gimp_procedural_db_set_data("plug_in_probe", stored, sizeof stored));
  // Underscores and dashes are the same in an identifier, so data stored under one spelling is
  // found under the other, or under a mix of both.
  EXPECT_EQ(gimp_procedural_db_get_data_size("plug-in-probe"), 40);

  // A larger buffer: exactly the stored 40 bytes arrive, the rest is untouched.
  guchar buffer[48];
  std::memset(buffer, 0xEE, sizeof buffer);
  EXPECT_TRUE(gimp_procedural_db_get_data("plug-in_probe", buffer));
  EXPECT_EQ(std::memcmp(buffer, stored, 40), 0);
  EXPECT_EQ(std::vector<guchar>(buffer + 40, buffer + 48), std::vector<guchar>(8, 0xEE));

  // Nothing stored: FALSE, size 0, buffer untouched.
  std::memset(buffer, 0xEE, sizeof buffer);
  EXPECT_FALSE(gimp_procedural_db_get_data("plug_in_other", buffer));
  EXPECT_EQ(gimp_procedural_db_get_data_size("plug_in_other"), 0);
  EXPECT_EQ(std::vector<guchar>(buffer, buffer + 48), std::vector<guchar>(48, 0xEE));

  // A shorter blob replaces the longer one; GIMP stores no empty blob.
  EXPECT_TRUE(gimp_procedural_db_set_data("plug-in-probe", stored, 8));
  EXPECT_EQ(gimp_procedural_db_get_data_size("plug_in_probe"), 8);
  // The refused call also leaves the 8 bytes stored before it in place, as the next check shows.
  EXPECT_FALSE(gimp_procedural_db_set_data("plug_in_probe", stored, 0));
  std::vector<guchar> bytes;
  ASSERT_TRUE(memhost::stored_data("plug_in_probe", &bytes));
  EXPECT_EQ(bytes, std::vector<guchar>(stored, stored + 8));

  memhost::set_stored_data("plug-in-preset", {9, 8, 7});
  EXPECT_EQ(gimp_procedural_db_get_data_size("plug_in_preset"), 3);
  // Unlike the plug-in's own call, this one accepts an empty blob, and it removes the entry.
  memhost::set_stored_data("plug_in_preset", {});
  EXPECT_FALSE(memhost::stored_data("plug-in-preset", &bytes));
}

TEST_F(MemhostTest, RegistrationAndMessagesAreRecorded)
{
  static const GimpParamDef params[] = {
      {GIMP_PDB_INT32, (gchar *)"run_mode", (gchar *)"Run mode"},
      {GIMP_PDB_DRAWABLE, (gchar *)"drawable", (gchar *)"Input drawable"},
  };
  gimp_install_procedure("plug_in_probe", "Blurb", "", "Author", "Copyright", "2024",
                         "Probe", "RGB*", GIMP_PLUGIN, 2, 0, params, nullptr);
  EXPECT_TRUE(gimp_plugin_menu_register("plug_in_probe", "<Image>/Filters"));
  EXPECT_FALSE(gimp_plugin_menu_register("plug_in_other", "<Image>/Filters"));
  ASSERT_EQ(memhost::registrations().size(), 1u);
  const memhost::Registration &r = memhost::registrations()[0];
  EXPECT_EQ(std::vector<std::string>({r.name, r.blurb, r.help, r.author, r.copyright, r.date,
                                      r.menu_label, r.image_types}),
            std::vector<std::string>({"plug_in_probe", "Blurb", "", "Author", "Copyright", "2024",
                                      "Probe", "RGB*"}));
  EXPECT_EQ(r.menu_paths, std::vector<std::string>({"<Image>/Filters"}));
  EXPECT_EQ(r.type, GIMP_PLUGIN);
  ASSERT_EQ(r.params.size(), 2u);
  EXPECT_EQ(r.params[1].type, GIMP_PDB_DRAWABLE);
  EXPECT_STREQ(r.params[1].name, "drawable");
  EXPECT_TRUE(r.return_vals.empty());

  EXPECT_TRUE(gimp_message("first"));
  EXPECT_TRUE(gimp_message("second"));
  EXPECT_EQ(memhost::messages(), std::vector<std::string>({"first", "second"}));
}

TEST_F(MemhostTest, GtkrcNamesTheSystemTheme)
{
  const std::string gtkrc = gimp_gtkrc();
  const std::string tail = "/themes/System/gtkrc";
  ASSERT_GT(gtkrc.size(), tail.size());
  EXPECT_EQ(gtkrc.substr(gtkrc.size() - tail.size()), tail);
#ifndef NITIDOR_WITH_LIBGIMP2
  // Only a system with GIMP 2.10 has its theme; the name is GIMP's all the same.
  if (!g_file_test(gtkrc.c_str(), G_FILE_TEST_EXISTS))
    GTEST_SKIP() << "GIMP 2.10's data is not installed: " << gtkrc;
#endif
  EXPECT_TRUE(g_file_test(gtkrc.c_str(), G_FILE_TEST_IS_REGULAR)) << gtkrc;
}

// GIMP ends a plug-in that reads 8-bit tiles of a deeper image, writes a
// layer group's own tiles, or touches a drawable that is gone.
TEST_F(MemhostTest, TileTransfersGimpWouldRefuseAreFatal)
{
  // In this style each death test runs in a newly started process that repeats the test up to that
  // statement.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const gint32 deep = memhost::create_drawable(8, 8, GIMP_RGB_IMAGE);
  memhost::set_image_precision(memhost::drawable_image(deep), GIMP_PRECISION_U16_GAMMA);
  // The byte count still says 3 for the 16-bit image, so a plug-in has to ask for the image's
  // precision to notice.
  EXPECT_EQ(gimp_drawable_bpp(deep), 3);
  GimpDrawable *deep_drawable = gimp_drawable_get(deep);
  // The precision is checked for shadow tiles too, here before anything was written to them.
  EXPECT_DEATH(gimp_tile_ref(gimp_drawable_get_tile(deep_drawable, TRUE, 0, 0)),
               "received tile info did not match computed tile info");
  GimpPixelRgn region;
  gimp_pixel_rgn_init(&region, deep_drawable, 0, 0, 8, 8, FALSE, FALSE);
  guchar pixel[3];
  EXPECT_DEATH(gimp_pixel_rgn_get_row(&region, pixel, 0, 0, 1),
               "received tile info did not match computed tile info");
  gimp_drawable_detach(deep_drawable);

  const gint32 group = memhost::create_drawable(8, 8, GIMP_RGBA_IMAGE);
  memhost::set_group(group, true);
  GimpDrawable *group_drawable = gimp_drawable_get(group);
  // Reading a group is fine; only writing its own tiles is not.
  GimpPixelRgn group_region;
  gimp_pixel_rgn_init(&group_region, group_drawable, 0, 0, 8, 8, FALSE, FALSE);
  guchar group_pixel[4];
  gimp_pixel_rgn_get_row(&group_region, group_pixel, 7, 7, 1);
  GimpTile *tile = gimp_drawable_get_tile(group_drawable, FALSE, 0, 0);
  gimp_tile_ref(tile);
  // The statement runs in a child process, so here the tile is still referenced and clean
  // afterwards. The release in the next line is the real one.
  EXPECT_DEATH(gimp_tile_unref(tile, TRUE), "group layer");
  gimp_tile_unref(tile, FALSE);

  // Drops the drawable from the host while the tile still refers to it, which is the state the
  // next check needs.
  memhost::reset();
  EXPECT_DEATH(gimp_tile_ref(tile), "invalid drawable");
  gimp_drawable_detach(group_drawable);
}

}  // namespace
