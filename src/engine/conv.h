// Convolution of an area of a drawable with a designed filter, tile by tile.
//
// In production every destination pixel is computed by convolve_image: it
// splits each tile row into bands of rows that the thread pool computes
// (band_run, then convolve_block in conv.cpp, on the kernels of kernels.h)
// and stores the tiles in order on the calling thread. The per-tile entries
// below (convolve_tile and the per-format convolve_tile_*) are the
// documented kernel interface, one tile from a strip buffer; they run the
// same convolve_block on one tile and are called by the tests, which judge
// them against the independent reference, not by convolve_image. The driver
// in the documented one-tile-at-a-time shape, one pixel at a time, lives in
// bench/plain_conv.cpp as the baseline the engine is timed against.
#pragma once

#include <libgimp/gimp.h>

#include "common/bdclosure.h"
#include "engine/tilebuf.h"
#include "filter/matrix.h"
#include "kernels/post_filter.h"
#include "pixels/prevman.h"

// Filters the area (x, y, width, height) of source into sink with the filter
// matrix of size x size weights (size = 2 * half_size + 1), extending the
// image's edges as boundary_mode says (tilebuf.h). After each stored tile it
// reports the fraction of tiles done to closure and stops when that says so.
void convolve_image(TileSource *source, TileSink *sink, int x, int y, int width, int height,
                    int boundary_mode, CMat *matrix, int size, BdClosure *closure);

// The same, with the stages of post after the filter (post_filter.h).
void convolve_image_post(TileSource *source, TileSink *sink, int x, int y, int width, int height,
                         int boundary_mode, CMat *matrix, int size, BdClosure *closure,
                         const PostFilter &post);

// One destination tile from src, the strip buffer's pixel at the tile's
// top-left corner (rowstride bytes between rows); convolve_tile picks the
// kernel for the layout (ncolors colour channels of bpp bytes per pixel).

void convolve_tile(GimpTile *tile, guchar *src, int rowstride, int ncolors, int bpp, double *matrix,
                   int size);
void convolve_tile_grey(GimpTile *tile, guchar *src, int rowstride, double *matrix, int size);
void convolve_tile_grey_alpha(GimpTile *tile, guchar *src, int rowstride, double *matrix, int size);
void convolve_tile_rgb(GimpTile *tile, guchar *src, int rowstride, double *matrix, int size);
void convolve_tile_rgb_alpha(GimpTile *tile, guchar *src, int rowstride, double *matrix, int size);
void convolve_tile_general(GimpTile *tile, guchar *src, int rowstride, int ncolors, int bpp,
                           double *matrix, int size);
