// Tile geometry helpers shared by the pixel access and the strip buffer.
#pragma once

#include <glib.h>

// The host's tile size (gimp_tile_width / gimp_tile_height).
int tile_width();
int tile_height();

// Largest multiple of m at or below a, and smallest at or above it (m > 0),
// rounding toward minus and plus infinity also for negative a.
int floorm(int a, int m);
int ceilm(int a, int m);

// Copies the intersection of two packed pixel rectangles placed in one
// coordinate system; rows are width * bpp bytes without gaps.
void copy_rect(guchar *dst, int dst_x, int dst_y, int dst_width, int dst_height, const guchar *src,
               int src_x, int src_y, int src_width, int src_height, int bpp);

// The position inside 0 .. n - 1 that position p takes under mirroring about
// the edge pixels (which are not repeated), reflected again at the far edge as
// often as it takes: every position outside reads a real pixel.
int mirror_position(int p, int n);
