// The inner loops of the convolution on source pixels widened to doubles, in
// a portable form and in an AVX2 form that gives the same bytes.
//
// A widened row holds the colour channels only (alpha is dropped), still
// interleaved: element e is channel e % ncolors of pixel e / ncolors. The
// filter then needs no knowledge of pixels: output element e of row r is
//   the sum over i = 0 .. size-1, then j = 0 .. size-1, of
//   row (r + i)[e + j * ncolors] * filter[i * size + j],
// accumulated from 0.0 with a separate multiply and add per term: the order of
// the plain per-pixel kernel, so each vector lane holds one pixel's own sum
// and the results are bit for bit the same.
//
// No library header is included: the AVX2 file includes this one, and inline
// code it instantiated with its flags could be picked for the whole program.
#pragma once

// Widened rows are read in groups of this many elements: each row must be
// readable, and hold finite values, up to round_up(nelems, KERNEL_LANES) +
// (size - 1) * ncolors elements, for nelems output elements.
constexpr int KERNEL_LANES = 8;

// filter_pixels takes each pixel in one vector of this many lanes, so a
// pixel has at most this many colour channels there.
constexpr int KERNEL_PIXEL_LANES = 4;

struct KernelPath
{
  const char *name;

  // Widens one row of npixels source pixels (bpp bytes each, colour channels
  // first) to their ncolors colour values each.
  void (*widen_row)(const unsigned char *src, int bpp, int ncolors, int npixels, double *dst);

  // Filters height rows of nelems output elements from the widened rows that
  // start at plane, stride doubles apart, and stores each sum as a byte (255
  // above 255, 0 below 0 or for NaN, else truncated toward zero) into byte
  // e % ncolors of pixel e / ncolors: pixels bpp bytes apart, rows
  // dst_rowstride bytes apart. Other bytes of the destination are not touched.
  void (*filter_rows)(const double *plane, int stride, int nelems, int height, int ncolors, int bpp,
                      const double *filter, int size, unsigned char *dst, int dst_rowstride);

  // Filters the separate pixels pixels[0 .. count - 1] (pixel p: output
  // elements p * ncolors .. p * ncolors + ncolors - 1) of height rows whose
  // widened rows start row_step rows of the plane apart, and stores them as
  // filter_rows does, into dst at p * bpp, rows dst_rowstride bytes apart.
  // Each pixel reads as filter_rows does for a row of KERNEL_LANES elements
  // starting at it.
  void (*filter_pixels)(const double *plane, int stride, const int *pixels, int count, int height,
                        int row_step, int ncolors, int bpp, const double *filter, int size,
                        unsigned char *dst, int dst_rowstride);

  // The same sums for the float path, stored as they are (NaN as 0) into
  // value e % ncolors of pixel e / ncolors: pixels nchannels doubles apart,
  // rows dst_rowstride doubles apart.
  void (*filter_rows_double)(const double *plane, int stride, int nelems, int height, int ncolors,
                             int nchannels, const double *filter, int size, double *dst,
                             int dst_rowstride);
};

extern const KernelPath kernel_path_portable;
extern const KernelPath kernel_path_avx2;

// The path for this process: AVX2 when the processor has it, unless the
// environment variable NITIDOR_SIMD is "off". Chosen once.
const KernelPath *kernel_path();

// A sum as filter_rows stores it: 255 above 255, 0 below 0 or for NaN, else
// truncated toward zero. Hosts that take the float path's sums for 8-bit
// pixels quantise them with it.
unsigned char clamp_to_byte(double sum);
