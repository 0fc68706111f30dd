// The strip buffer: which image pixel every buffer position holds. Each
// drawable pixel encodes its own position, so a buffer byte tells where it
// was copied from (or that it is still a zero byte).
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "engine/tilebuf.h"
#include "host/memhost.h"
#include "support/reference.h"

#pragma GCC diagnostic ignored "-Wdeprecated-declarations"

namespace
{

using Pos = std::pair<int, int>;
const Pos ZERO = {-1000, -1000};

// Three bytes per pixel; the top bit of byte 2 tells a pixel from a zero byte.
void encode(guchar *p, int x, int y)
{
  p[0] = x & 0xff;
  p[1] = y & 0xff;
  p[2] = 0x80 | (x >> 8) | ((y >> 8) << 3);
}

Pos decode(const guchar *p)
{
  if (!(p[2] & 0x80))
    return ZERO;
  return {p[0] | (p[2] & 7) << 8, p[1] | ((p[2] >> 3) & 7) << 8};
}

class TileBufTest : public ::testing::Test
{
protected:
  void SetUp() override
  {
    memhost::reset();
    memhost::set_tile_size(64);
  }

  void TearDown() override { close(); }

  void close()
  {
    finalize_buf(&buf);
    buf = {};
    if (drawable)
      gimp_drawable_detach(drawable);
    drawable = nullptr;
  }

  void open(int width, int height, int border, int ax, int ay, int aw, int ah, int mode = 1)
  {
    const gint32 id = memhost::create_drawable(width, height, GIMP_RGB_IMAGE);
    std::vector<guchar> &px = memhost::pixels(id);
    for (int y = 0; y < height; y++)
      for (int x = 0; x < width; x++)
        encode(&px[((size_t)y * width + x) * 3], x, y);
    drawable = gimp_drawable_get(id);
    tile_source_init_from_drawable(&source, drawable, ax, ay, aw, ah);
    initialize_buf(&buf, &source, border, ax, ay, aw, ah, mode);
  }

  Pos at(int x, int y) { return decode(pixpos_in_buf(&buf, x, y)); }

  // Every position of the buffer against mirror(c), mirror(r) for a drawable
  // wider and taller than the border; a mirror whose source lies before the
  // buffer's first column or row is never filled.
  std::string check_mirrored(int width, int height)
  {
    for (int r = buf.y; r < buf.y + buf.height; r++)
      for (int c = buf.x; c < buf.x + buf.width; c++)
        {
          const int mc = c < 0 ? -c : c >= width ? 2 * width - 2 - c : c;
          const int mr = r < 0 ? -r : r >= height ? 2 * height - 2 - r : r;
          const Pos want = mc < buf.x || mr < buf.y ? ZERO : Pos{mc, mr};
          if (at(c, r) != want)
            return "(" + std::to_string(c) + ", " + std::to_string(r) + ") holds (" +
                   std::to_string(at(c, r).first) + ", " + std::to_string(at(c, r).second) + ")";
        }
    return "";
  }

  GimpDrawable *drawable = nullptr;
  TileSource source;
  TileStripBuffer buf = {};
};

TEST_F(TileBufTest, InteriorAreaHoldsOwnPixels)
{
  open(300, 300, 2, 100, 100, 5, 5);
  EXPECT_EQ(62, buf.x);
  EXPECT_EQ(68, buf.width);
  EXPECT_EQ(62, buf.y);
  EXPECT_EQ(130, buf.height);
  EXPECT_EQ("", check_mirrored(300, 300));
  EXPECT_EQ(Pos(62, 62), at(62, 62));
  EXPECT_EQ(Pos(129, 191), at(129, 191));
}

TEST_F(TileBufTest, MirrorsCornersAndEdges)
{
  open(100, 100, 3, 0, 0, 100, 100);
  EXPECT_EQ(Pos(1, 0), at(-1, 0));
  EXPECT_EQ(Pos(3, 5), at(-3, 5));
  EXPECT_EQ(Pos(4, 2), at(4, -2));
  EXPECT_EQ(Pos(1, 2), at(-1, -2));
  EXPECT_EQ(Pos(98, 10), at(100, 10));
  EXPECT_EQ(Pos(96, 10), at(102, 10));
  EXPECT_EQ(Pos(10, 97), at(10, 101));
  EXPECT_EQ(Pos(98, 96), at(100, 102));
  EXPECT_EQ("", check_mirrored(100, 100));
}

TEST_F(TileBufTest, RightEdgeOfPartialTileColumnStopsAtBufferStart)
{
  open(130, 100, 3, 129, 0, 1, 1);
  EXPECT_EQ(128, buf.strip_x);
  EXPECT_EQ(64, buf.strip_width);
  EXPECT_EQ(Pos(128, 0), at(130, 0));
  EXPECT_EQ(Pos(127, 0), at(131, 0));
  EXPECT_EQ(Pos(126, 0), at(132, 0));
  EXPECT_EQ(Pos(125, 0), at(133, 0));
  EXPECT_EQ(ZERO, at(134, 0));
  EXPECT_EQ("", check_mirrored(130, 100));
}

TEST_F(TileBufTest, BorderRowsAboveSecondTileRowAreMirroredSideways)
{
  open(200, 200, 3, 0, 70, 30, 40);
  EXPECT_EQ(61, buf.y);
  EXPECT_EQ(Pos(1, 61), at(-1, 61));
  EXPECT_EQ("", check_mirrored(200, 200));
}

TEST_F(TileBufTest, BorderZeroExtendsOnlyRightAndBottom)
{
  open(100, 100, 0, 0, 0, 100, 100);
  EXPECT_EQ(0, buf.x);
  EXPECT_EQ(128, buf.width);
  EXPECT_EQ(128, buf.height);
  EXPECT_EQ(Pos(98, 99), at(100, 99));
  EXPECT_EQ("", check_mirrored(100, 100));
}

TEST_F(TileBufTest, ZeroModeClearsEverythingOutside)
{
  open(100, 100, 3, 0, 0, 100, 100, 0);
  for (int r = buf.y; r < buf.y + buf.height; r++)
    for (int c = buf.x; c < buf.x + buf.width; c++)
      {
        const bool inside = c >= 0 && c < 100 && r >= 0 && r < 100;
        ASSERT_EQ(inside ? Pos(c, r) : Pos(ZERO), at(c, r)) << c << "," << r;
      }
}

TEST_F(TileBufTest, ShiftCountsTileRows)
{
  struct
  {
    int y;
    int height;
    std::vector<int> row_ys;
  } cases[] = {
      {10, 20, {0}},
      {0, 130, {0, 64, 128}},
      {70, 60, {64, 128}},
  };
  for (auto &c : cases)
    {
      close();
      open(100, 200, 3, 0, c.y, 100, c.height);
      for (int row_y : c.row_ys)
        {
          ASSERT_EQ(1, shift_buf(&buf, &source));
          EXPECT_EQ(row_y, buf.row_y);
          EXPECT_EQ(row_y - 3, buf.y);
          EXPECT_EQ("", check_mirrored(100, 200)) << "row " << row_y;
        }
      EXPECT_EQ(0, shift_buf(&buf, &source));
      EXPECT_EQ(0, shift_buf(&buf, &source));
    }
}

// Narrower or shorter than border + 1: the mirror runs out of pixels at the
// far edge and reflects there again, so every position the kernels read,
// within the border around the drawable, holds a real pixel, corners
// included, in every tile row however many shifts came before.
TEST_F(TileBufTest, ThinDrawablesReflectUntilTheyReadAPixel)
{
  const struct
  {
    int width, height, border;
  } cases[] = {{3, 300, 5}, {1, 200, 4}, {100, 3, 5}, {130, 2, 9}, {1, 1, 5}, {2, 1, 64}};
  for (auto &c : cases)
    {
      close();
      open(c.width, c.height, c.border, 0, 0, c.width, c.height);
      while (shift_buf(&buf, &source))
        for (int r = std::max(buf.y, -c.border);
             r < std::min(buf.y + buf.height, c.height + c.border); r++)
          for (int x = -c.border; x < c.width + c.border; x++)
            ASSERT_EQ(Pos(reference::reflect(x, c.width), reference::reflect(r, c.height)),
                      at(x, r))
                << c.width << "x" << c.height << " border " << c.border << " at " << x << "," << r
                << " in tile row " << buf.row_y;
    }
}

TEST_F(TileBufTest, FinalizeReleasesOnceAndAcceptsNull)
{
  open(10, 10, 1, 0, 0, 10, 10);
  finalize_buf(&buf);
  EXPECT_EQ(nullptr, buf.data);
  finalize_buf(&buf);
  finalize_buf(nullptr);
}

TEST_F(TileBufTest, RefusesBorderBeyondTileSize)
{
  EXPECT_DEATH(open(200, 200, 65, 0, 0, 10, 10),
               "assertion failed: \\(border <= tile_width\\(\\)\\)");
  memhost::set_tile_size(128);
  EXPECT_DEATH(open(200, 200, 129, 0, 0, 10, 10),
               "assertion failed: \\(border <= tile_width\\(\\)\\)");
}

}  // namespace
