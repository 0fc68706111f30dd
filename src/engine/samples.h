// Convolution of chosen pixels only: the rows and columns of an area that a
// scaled-down view shows, each pixel exactly as convolve_image filters it.
#pragma once

#include <glib.h>

#include "engine/bdclosure.h"
#include "engine/tilebuf.h"
#include "filter/matrix.h"
#include "pixels/prevman.h"

// Filters the pixels (xs[c], ys[r]) of the area x, y, width, height of the
// source, with the edge extension (boundary_mode, tilebuf.h) and the sums
// convolve_image uses for that area, into out: nrows rows of ncols pixels of
// source->bpp bytes, packed. xs and ys increase strictly and lie inside the
// area. The closure is told the
// fraction done after the sampled rows of each tile row of the area; once it
// says stop, nothing more is read or started, and of the rows not reported
// only some of the next tile row's may have been written.
void convolve_samples(TileSource *source, int x, int y, int width, int height, const int *xs,
                      int ncols, const int *ys, int nrows, int boundary_mode, CMat *matrix,
                      int size, BdClosure *closure, guchar *out);
