// The sliding buffer of source pixels around one tile row of the area being
// filtered, with the drawable's edges extended by mirroring or zeros.
#pragma once

#include <glib.h>

#include "pixels/prevman.h"

struct TileStripBuffer
{
  guchar *data;
  int rowstride;
  int border;
  int bpp;
  int strip_x;
  int strip_width;
  int row_y;
  int row_height;
  int x;
  int width;
  int y;
  int height;
  int y_end;
  int first_time;
  int boundary_mode;
};

void initialize_buf(TileStripBuffer *buf, TileSource *source, int border,
                    int area_x, int area_y, int area_width, int area_height,
                    int boundary_mode);
int shift_buf(TileStripBuffer *buf, TileSource *source);
void finalize_buf(TileStripBuffer *buf);
guchar *pixpos_in_buf(TileStripBuffer *buf, int x, int y);
