// A ring of the strip buffer's rows, copied from it after each shift, for
// tasks that still read rows the buffer held before it moves on: the buffer
// can read the next tile row meanwhile.
#pragma once

#include <glib.h>

#include "engine/tilebuf.h"

struct RowRing
{
  guchar *data;  // nrows rows of rowstride bytes
  int nrows;
  int rowstride;
  int first_y;  // image row of slot 0; rows above it are never stored

  const guchar *row(int y) const { return data + (size_t)((y - first_y) % nrows) * rowstride; }
};

// A ring of nrows rows as wide as the buffer, from the buffer's first row on;
// freed with g_free on its data.
RowRing row_ring_new(const TileStripBuffer *buffer, int nrows);

// Copies image rows y0 .. y1 - 1 of the buffer into the ring, with the help
// of the workers: they leave the tasks they were given for it.
void ring_store(RowRing *ring, TileStripBuffer *buffer, int y0, int y1);
