// Convolution of chosen pixels only: the rows and columns of an area that a
// scaled-down view shows, each pixel exactly as convolve_image filters it.
#pragma once

#include <glib.h>

#include "common/bdclosure.h"
#include "engine/rowring.h"
#include "engine/tilebuf.h"
#include "filter/matrix.h"
#include "pixels/prevman.h"

// The edge-extended source rows of an area, kept by one rendering of its
// samples for the next ones. A rendering of the same drawable, area and edge
// extension with a filter no wider than the one that filled it reads no tile:
// a view whose settings change shows new samples of the same pixels. What is
// kept is what was read then; the drawable is not read again while the kept
// rows serve.
struct SampleCache
{
  RowRing rows;        // every row read for the area, extended; data NULL while empty
  gsize capacity;      // bytes allocated at rows.data
  bool valid;          // a rendering that filled the rows ran to its end
  int users;           // renderings reading the rows now; none may refill them
  bool filling;        // a rendering is filling them; none may read them
  gint32 drawable_id;  // what the rows are of
  // The area, the border (half the filter's size), the edge extension and
  // the tile height they were read for.
  int x, y, width, height, border, boundary_mode, tile_height;
  int buffer_x;  // image column of the rows' first byte
};

void sample_cache_init(SampleCache *cache);
void sample_cache_finish(SampleCache *cache);

// Filters the pixels (xs[c], ys[r]) of the area x, y, width, height of the
// source, with the edge extension (boundary_mode, tilebuf.h) and the sums
// convolve_image uses for that area, into out: nrows rows of ncols pixels of
// source->bpp bytes, packed. xs and ys increase strictly and lie inside the
// area. The closure is told the fraction done after the sampled rows of each
// tile row of the area; once it says stop, nothing more is read or started,
// and of the rows not reported only some of the next tile row's may have
// been written. With a cache (or NULL), the source rows come from it when it
// holds them, and otherwise are kept in it when they fit in its budget.
void convolve_samples(TileSource *source, int x, int y, int width, int height, const int *xs,
                      int ncols, const int *ys, int nrows, int boundary_mode, CMat *matrix,
                      int size, BdClosure *closure, guchar *out, SampleCache *cache);
