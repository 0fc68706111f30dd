// An independent, per-pixel model of what the float path writes: every pixel
// on its own, from the whole image, with the edges mirrored as the 8-bit
// reference mirrors them and the sum in the same order, in doubles. Colour
// values are not clamped; a NaN sum is 0; alpha is copied from the centre.
#pragma once

#include <string>
#include <vector>

#include "support/reference.h"

namespace float_reference
{

// height rows of width pixels of nchannels doubles, ncolors colour values
// first.
struct Image
{
  int width = 0;
  int height = 0;
  int nchannels = 0;
  int ncolors = 0;
  std::vector<double> pixels;

  double *at(int x, int y) { return &pixels[((size_t)y * width + x) * nchannels]; }
  const double *at(int x, int y) const { return &pixels[((size_t)y * width + x) * nchannels]; }
};

// src with every pixel of area replaced by its filtered value.
Image expected_image(const Image &src, const reference::Filter &filter,
                     const reference::Rect &area);

// Where got first differs from want, or the empty string: by more than one
// unit after rounding of an integer type of the given maximum (want clamped
// to its range), or for max 0 by more than tolerance relative (absolute
// below 1).
std::string first_difference(const Image &want, const Image &got, double max, double tolerance);

// Values uniform in [low, high), the same on every machine.
Image random_image(int width, int height, int nchannels, int ncolors, double low, double high,
                   unsigned seed);

}  // namespace float_reference
