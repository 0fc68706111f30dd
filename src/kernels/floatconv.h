// The convolution of images deeper than 8 bits: the same filter, edge rule,
// threads and progress protocol as the 8-bit engine, on pixels of doubles,
// in bands of rows across the area so that memory follows the width only.
#pragma once

#include "common/bdclosure.h"
#include "filter/matrix.h"
#include "kernels/post_filter.h"

// An image the float path reads and writes a rectangle at a time. A pixel is
// nchannels doubles: ncolors colour values, then alpha when nchannels is
// ncolors + 1. Rectangles are packed rows of width * nchannels doubles. The
// calls come from the thread that runs convolve_float_image only.
struct FloatImage
{
  int width;
  int height;
  int ncolors;
  int nchannels;
  void (*read)(void *data, int x, int y, int width, int height, double *dst);
  void (*write)(void *data, int x, int y, int width, int height, const double *src);
  void *data;
};

// Filters the area (inside the image) with the size x size filter, mirroring
// the image at its edges, and writes the result band by band, top to bottom.
// After each band the closure gets the fraction of the area's rows written;
// when it answers FALSE the run stops at once, rows below that band never
// written. Colour values are not clamped; a NaN sum is written as 0. Alpha
// is copied from the centre pixel. The stages of post follow the filter
// (post_filter.h), on values whose full light is 1; by default none.
void convolve_float_image(FloatImage *image, int x, int y, int width, int height,
                          const CMat *matrix, int size, BdClosure *closure,
                          const PostFilter &post = post_filter_off);
