// Convolution of an area of a drawable with a designed filter, tile by tile.
#pragma once

#include <libgimp/gimp.h>

#include "engine/bdclosure.h"
#include "filter/matrix.h"
#include "pixels/prevman.h"

void convolve_image(TileSource *source, TileSink *sink, int x, int y, int width,
                    int height, int boundary_mode, CMat *matrix, int size,
                    BdClosure *closure);

void convolve_tile(GimpTile *tile, guchar *src, int rowstride, int ncolors, int bpp,
                   double *matrix, int size);
void convolve_tile_grey(GimpTile *tile, guchar *src, int rowstride, double *matrix, int size);
void convolve_tile_grey_alpha(GimpTile *tile, guchar *src, int rowstride, double *matrix,
                              int size);
void convolve_tile_rgb(GimpTile *tile, guchar *src, int rowstride, double *matrix, int size);
void convolve_tile_rgb_alpha(GimpTile *tile, guchar *src, int rowstride, double *matrix,
                             int size);
void convolve_tile_general(GimpTile *tile, guchar *src, int rowstride, int ncolors, int bpp,
                           double *matrix, int size);
