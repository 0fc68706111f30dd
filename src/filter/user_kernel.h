// A blur kernel of the user's own, such as a star's image or a measured
// point spread function.
#pragma once

#include <string>
#include <vector>

// Unit sum, centred on the pixel nearest its centroid, cut to the smallest
// square around that pixel that holds every non-zero value.
struct UserKernel
{
  int half_size = 0;
  std::vector<double> values;  // row by row from (-half_size, -half_size)
};

// Makes *kernel from a grey image's values, row by row. Returns why they are no
// kernel (empty, negative or not finite), in one line; the empty string when
// they are one.
std::string user_kernel_from_values(const std::vector<double> &values, int width, int height,
                                    UserKernel *kernel);

// Why the kernel does not fit in the filter of half-size m; the empty string
// when it does.
std::string user_kernel_fit_error(const UserKernel &kernel, int m);

// Why a drawable (grey without alpha or not, of width x height pixels)
// cannot hold the kernel of a filter of half-size m, in one line; the empty
// string when it may.
std::string user_kernel_drawable_error(bool grey_without_alpha, int width, int height, int m);

// user_kernel_from_values, then user_kernel_fit_error: the first refusal.
std::string user_kernel_for_filter(const std::vector<double> &values, int width, int height,
                                   int m, UserKernel *kernel);
