// The stages after the convolution: the result brought back from linear
// light, held within the halo limit and blended with the input by the
// strength. Both the 8-bit engine and the float path run them on each block
// of results, beside the input they were computed from; each result depends
// only on its own pixel's neighbourhood, so tiles and threads cannot change
// it.
#pragma once

struct PostFilter
{
  int halo_radius;     // half-size of the halo limit's window; 0: no halo limit
  double halo_margin;  // how far a result may leave its window's range, in levels of 255
  double halo_amount;  // share of the excursion beyond that the limit takes back, 0 .. 1
  double strength;     // share of the filter's result in the blend with the input, 0 .. 1
  bool linear_light;   // the filter ran on decoded values (transfer.h)
};

// No stage: the filter's result as it is.
extern const PostFilter post_filter_off;

bool post_filter_is_off(const PostFilter &post);

// The halo limit's window for a blur of the model's disc radius and Gaussian
// (half-maximum radius), in pixels: half the distance over which the blur
// spreads an edge, a quarter in linear light. Measured on defocused
// photographs, wider windows let more of the rings through at the same loss
// of detail; in linear light the result's encoding steepens the rings in the
// shadows beside a bright edge, where a wider window's range reaches across
// the edge and takes none of them back.
int halo_radius_for_blur(double radius, double gauss, bool linear_light);

// Runs the stages on height rows of width results out[y * rowstride + x *
// step + c] (c < ncolors) of a filter of half-size m, whose input is plane as
// halo_limit_rows (halo.h) reads it, in the encoded values: with linear
// light the results are encoded first. white is the encoded value of full
// light (255 for bytes, 1 for float images). Results that are not a number
// become 0.
void post_filter_rows(const PostFilter &post, const double *plane, int stride, int m, int ncolors,
                      int width, int height, double white, double *out, int step, int rowstride);
