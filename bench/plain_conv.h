// The convolution driver and kernels exactly as first written, one pixel and
// one channel at a time on one thread: the baseline the engine is timed
// against. Kept out of the product.
#pragma once

#include "common/bdclosure.h"
#include "filter/matrix.h"
#include "pixels/prevman.h"

void plain_convolve_image(TileSource *source, TileSink *sink, int x, int y, int width, int height,
                          int boundary_mode, CMat *matrix, int size, BdClosure *closure);
