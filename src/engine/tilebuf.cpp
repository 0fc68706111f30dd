#include "engine/tilebuf.h"
#include "common/fatal.h"

#include <algorithm>
#include <cstring>

#include "common/util.h"

static void copy_tile_to_buf(TileStripBuffer *buf, TileSource *source, int x, int y)
{
  const int tx = floorm(x, tile_width());
  const int ty = floorm(y, tile_height());
  // Beyond the image: the boundary extension fills these positions.
  if (tx < 0 || tx >= source->width || ty < 0 || ty >= source->height)
    return;

  GimpTile *tile = tile_source_get_tile(source, tx, ty);
  copy_rect(buf->data, buf->x, buf->y, buf->width, buf->height, tile->data, tx, ty, tile->ewidth,
            tile->eheight, buf->bpp);
  tile_source_tile_unref(source, tile);
}

static void zero_rect_in_buf(TileStripBuffer *buf, int x, int y, int width, int height)
{
  for (int row = y; row < y + height; row++)
    std::memset(pixpos_in_buf(buf, x, row), 0, (size_t)width * buf->bpp);
}

static void copy_col(TileStripBuffer *buf, int src_col, int y, int count, int dst_col)
{
  for (int row = y; row < y + count; row++)
    std::memcpy(pixpos_in_buf(buf, dst_col, row), pixpos_in_buf(buf, src_col, row), buf->bpp);
}

static void copy_row(TileStripBuffer *buf, int x, int src_row, int width, int dst_row)
{
  std::memmove(pixpos_in_buf(buf, x, dst_row), pixpos_in_buf(buf, x, src_row),
               (size_t)width * buf->bpp);
}

// The mirror is about the edge pixel itself, which is not repeated, and
// reflects again at the far edge of a drawable narrower or shorter than the
// border. Such a drawable lies in the buffer whole, so every mirror source is
// there; on a wider one a source is never more than the border inside.
static void fix_left_boundary(TileStripBuffer *buf, const TileSource *source, int left, int y0,
                              int y1)
{
  if (left <= buf->x || y1 <= y0)
    return;
  if (buf->boundary_mode == BOUNDARY_ZERO)
    zero_rect_in_buf(buf, buf->x, y0, left - buf->x, y1 - y0);
  else if (buf->boundary_mode == BOUNDARY_MIRROR)
    for (int c = left - 1; c >= buf->x; c--)
      copy_col(buf, source->x + mirror_position(c - source->x, source->width), y0, y1 - y0, c);
}

// Stops at the first column whose source would lie left of the buffer: the
// kernels never read that far beyond the edge.
static void fix_right_boundary(TileStripBuffer *buf, const TileSource *source, int right, int y0,
                               int y1)
{
  const int end = buf->x + buf->width;
  if (right >= end || y1 <= y0)
    return;
  if (buf->boundary_mode == BOUNDARY_ZERO)
    zero_rect_in_buf(buf, right, y0, end - right, y1 - y0);
  else if (buf->boundary_mode == BOUNDARY_MIRROR)
    for (int c = right; c < end; c++)
      {
        const int src = source->x + mirror_position(c - source->x, source->width);
        if (src < buf->x)
          break;
        copy_col(buf, src, y0, y1 - y0, c);
      }
}

static void fix_top_boundary(TileStripBuffer *buf, const TileSource *source, int top)
{
  if (top <= buf->y)
    return;
  if (buf->boundary_mode == BOUNDARY_ZERO)
    zero_rect_in_buf(buf, buf->x, buf->y, buf->width, top - buf->y);
  else if (buf->boundary_mode == BOUNDARY_MIRROR)
    for (int r = top - 1; r >= buf->y; r--)
      copy_row(buf, buf->x, source->y + mirror_position(r - source->y, source->height), buf->width,
               r);
}

static void fix_bottom_boundary(TileStripBuffer *buf, const TileSource *source, int bottom)
{
  const int end = buf->y + buf->height;
  if (bottom >= end)
    return;
  if (buf->boundary_mode == BOUNDARY_ZERO)
    zero_rect_in_buf(buf, buf->x, bottom, buf->width, end - bottom);
  else if (buf->boundary_mode == BOUNDARY_MIRROR)
    for (int r = bottom; r < end; r++)
      {
        const int src = source->y + mirror_position(r - source->y, source->height);
        if (src < buf->y)
          break;
        copy_row(buf, buf->x, src, buf->width, r);
      }
}

static void fix_boundaries(TileStripBuffer *buf, TileSource *source, int first_fill)
{
  const int left = std::max(source->x, buf->x);
  const int right = std::min(source->x + source->width, buf->x + buf->width);
  const int top = std::max(source->y, buf->y);
  const int bottom = std::min(source->y + source->height, buf->y + buf->height);
  // Only the rows not extended yet: all rows inside the image on the first
  // fill, the rows the shift has just read on a later one.
  const int start = first_fill ? top : buf->row_y + tile_height();

  fix_left_boundary(buf, source, left, start, bottom);
  fix_right_boundary(buf, source, right, start, bottom);
  if (first_fill)
    fix_top_boundary(buf, source, top);
  fix_bottom_boundary(buf, source, bottom);
}

// Reads the tile row at ty across the strip and one tile column beyond each
// side of it, for the side borders.
static void copy_tile_row_to_buf(TileStripBuffer *buf, TileSource *source, int ty)
{
  const int tw = tile_width();
  for (int tx = buf->strip_x - tw; tx <= buf->strip_x + buf->strip_width; tx += tw)
    copy_tile_to_buf(buf, source, tx, ty);
}

void initialize_buf(TileStripBuffer *buf, TileSource *source, int border, int area_x, int area_y,
                    int area_width, int area_height, int boundary_mode)
{
  const int tw = tile_width();
  const int th = tile_height();
  // One tile row and column of margin on each side is all that is read.
  NITIDOR_ASSERT (border <= tile_width());
  NITIDOR_ASSERT (border <= tile_height());

  buf->border = border;
  buf->boundary_mode = boundary_mode;
  buf->bpp = source->bpp;
  buf->strip_x = floorm(area_x, tw);
  buf->strip_width = ceilm(area_x + area_width - buf->strip_x, tw);
  buf->row_y = floorm(area_y, th);
  buf->y_end = area_y + area_height;
  buf->row_height = th;
  buf->x = buf->strip_x - border;
  buf->y = buf->row_y - border;
  buf->width = buf->strip_width + 2 * border;
  buf->height = border + buf->row_height + th;
  buf->first_time = 1;
  buf->rowstride = buf->width * buf->bpp;
  buf->data = (guchar *)g_malloc0((gsize)buf->height * buf->rowstride);

  for (int ty = buf->row_y - th; ty <= buf->row_y + th; ty += th)
    copy_tile_row_to_buf(buf, source, ty);
  fix_boundaries(buf, source, TRUE);
}

int shift_buf(TileStripBuffer *buf, TileSource *source)
{
  const int th = tile_height();
  if (buf->first_time)
    {
      buf->first_time = 0;
      return 1;
    }
  if (buf->row_y + th >= buf->y_end)
    return 0;

  // Keep the border rows above the new current row and the row itself.
  std::memmove(buf->data, buf->data + (size_t)th * buf->rowstride,
               (size_t)(th + buf->border) * buf->rowstride);
  buf->row_y += th;
  buf->y = buf->row_y - buf->border;
  copy_tile_row_to_buf(buf, source, buf->row_y + th);
  fix_boundaries(buf, source, FALSE);
  return 1;
}

void finalize_buf(TileStripBuffer *buf)
{
  if (buf == NULL || buf->data == NULL)
    return;
  g_free(buf->data);
  buf->data = NULL;
}

guchar *pixpos_in_buf(TileStripBuffer *buf, int x, int y)
{
  return buf->data + (ptrdiff_t)(y - buf->y) * buf->rowstride + (ptrdiff_t)(x - buf->x) * buf->bpp;
}
