// The threads of a run in GIMP. GIMP serves every tile to the plug-in's
// calling thread, one at a time, and that thread stores every result tile;
// workers beyond those that keep pace with it only take processor time from
// GIMP's own tile serving (and from the calling thread).
#pragma once

#include "pixels/prevman.h"

// Whether runs fit their threads to the filter; the GIMP plug-in's entry sets
// it. Elsewhere (the in-memory host) the calling thread moves tiles fast
// enough to keep every processor busy, and the pool keeps its count.
extern bool run_threads_fit_filter;

// The threads, the calling one included, that keep pace with it for a filter
// of size x size weights over the source's pixels: the work per tile byte
// grows with the weights and the colour channels per byte. At least 2 (the
// calling thread computes only while it has nothing to store), at most the
// processors.
int run_threads(int size, const TileSource *source);

// Fits the pool to a run of that filter over the source, when runs fit their
// threads and NITIDOR_THREADS does not set them. No batch may be running.
void run_threads_settle(int size, const TileSource *source);
