// The sliding buffer of source pixels around one tile row of the area being
// filtered, with the drawable's edges extended by mirroring or zeros.
#pragma once

#include <glib.h>

#include "pixels/prevman.h"

// What the buffer holds at positions outside the source image.
enum
{
  BOUNDARY_ZERO = 0,    // zero bytes
  BOUNDARY_MIRROR = 1,  // the image mirrored about its edge pixel (the plug-in's)
};

// Image position (px, py) is at byte (py - y) * rowstride + (px - x) * bpp of
// data. Rows from the top: border rows above the current tile row, the
// current tile row, then the whole next tile row (whose first border rows are
// the current row's bottom border). Columns: border columns, the strip, border
// columns.
struct TileStripBuffer
{
  guchar *data;       // height rows of rowstride bytes; owned, freed by finalize_buf
  int rowstride;      // width * bpp
  int border;         // half the filter size: at most the tile width and height
  int bpp;            // the source's bytes per pixel
  int strip_x;        // left edge of the tile columns covering the area (on the grid)
  int strip_width;    // width of those tile columns, a multiple of the tile width
  int row_y;          // top of the current tile row; grows by the tile height per shift
  int row_height;     // height of the current tile row: the tile height
  int x;              // image column of the buffer's first column: strip_x - border
  int width;          // strip_width + 2 * border
  int y;              // image row of the buffer's first row: row_y - border
  int height;         // border + row_height + the tile height
  int y_end;          // first image row below the area
  int first_time;     // 1 until the first shift_buf, which then only reports the first row
  int boundary_mode;  // BOUNDARY_ZERO or BOUNDARY_MIRROR; any other leaves them untouched
};

void initialize_buf(TileStripBuffer *buf, TileSource *source, int border, int area_x, int area_y,
                    int area_width, int area_height, int boundary_mode);
int shift_buf(TileStripBuffer *buf, TileSource *source);
void finalize_buf(TileStripBuffer *buf);
guchar *pixpos_in_buf(TileStripBuffer *buf, int x, int y);
