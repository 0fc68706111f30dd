#include "estimate/rule.h"

#include <algorithm>
#include <cmath>

#include "filter/matrix.h"

namespace
{

// Tuned on the development set's tuning part (bench/validate.py).
const int base_mat_size = 12;
const double mat_size_per_pixel = 2.0;  // of blur radius beyond base_mat_size / 2
const double rule_correlation = 0.9;
const double noise_scale = 0.05;
const double noise_power = 2.0;
// JPEG removes the fine noise the mask measures, yet its own errors are
// there to be amplified: strongly blocked images count as this noisy at least.
const double jpeg_blocks = 1.15;
const double jpeg_sigma = 2.0;

// Sum of the Gaussian kernel on the filter's window: with gauss > 0 the blur
// model is not normalised and the design reads noise as noise / sum^2.
double gauss_sum(double gauss, int m)
{
  CMat kernel;
  make_gaussian_convolution(gauss, &kernel, m);
  double sum = 0;
  for (int i = 0; i < kernel.row_stride * kernel.row_stride; i++)
    sum += kernel.data[i];
  finish_c_mat(&kernel);
  return sum;
}

}  // namespace

const EstimatedSettings settings_unchanged = {0, 0.0, 0.0, 0.5, 0.01};

void settings_from_estimate(Estimate *estimate)
{
  EstimatedSettings &s = estimate->settings;
  const double extent = estimate->radius + estimate->gauss;
  s.mat_size = std::clamp(
      (int)std::ceil(std::max((double)base_mat_size,
                              base_mat_size + mat_size_per_pixel * (extent - base_mat_size / 2.0))),
      1, 25);
  s.radius = estimate->radius;
  s.gauss = estimate->gauss;
  s.correlation = rule_correlation;
  double sigma = estimate->noise_sigma;
  if (estimate->blockiness > jpeg_blocks)
    sigma = std::max(sigma, jpeg_sigma);
  const double ratio = sigma / std::max(estimate->signal, 1.0);
  const double sum = gauss_sum(s.gauss, s.mat_size);
  s.noise = noise_scale * std::pow(ratio, noise_power) * sum * sum;
}
