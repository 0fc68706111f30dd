#include "estimate/rule.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "filter/matrix.h"

namespace
{

// The constants were tuned on the tuning part of the development set
// (bench/estimate/tune.py mirrors this rule).
const int rule_mat_size = 20;
const double rule_correlation = 0.9;
// noise = noise_scale * (sigma / signal)^noise_power, for a unit-sum blur.
const double noise_scale = 0.6;
const double noise_power = 1.66;
// JPEG: blocks this much stronger than elsewhere. Its quantisation removes
// the fine noise the mask measures, so the spectrum's floor measures it then;
// a weaker fit is accepted, as compression blunts the spectral zeros.
const double jpeg_blocks = 1.08;
const double min_confidence = 0.88;
const double jpeg_min_confidence = 0.6;
// Below this spread (standard deviation along an axis, in pixels) a blur is
// no more than a sharp photograph's own.
const double min_spread = 0.6;
// A sharp photograph already measures as about this much Gaussian (optics,
// sensor, resampling), which the reference keeps: only the excess is undone.
const double gauss_intrinsic = 1.0;
// Without JPEG, the spectrum's floor and the mask agree on the noise of a
// blurred photograph; on a sharp one fine detail lifts the floor, and
// texture lifts the mask.
const double floor_low = 0.5, floor_high = 1.7;
// Larger blurs are beyond what the patches resolve reliably.
const double max_extent = 6.0;
const double max_fit_radius = 8.0, max_fit_gauss = 3.0;

bool is_jpeg(const Estimate &e) { return e.blockiness > jpeg_blocks; }

double spread(double radius, double gauss)
{
  return std::sqrt(radius * radius / 4 + gauss * gauss / (2 * std::log(2.0)));
}

// Sum of the Gaussian kernel on the filter's window: with gauss > 0 the blur
// model is not normalised, and the design reads noise as noise / sum^2.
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

// The noise to three significant digits and at most five decimals, the
// dialog's, so that printed and shown settings are exact; at least 0.00001.
double noise_rounded(double value)
{
  char text[32];
  std::snprintf(text, sizeof text, "%.3g", value);
  return std::max(std::round(std::strtod(text, nullptr) * 1e5) / 1e5, 1e-5);
}

}  // namespace

const EstimatedSettings settings_unchanged = {0, 0.0, 0.0, 0.5, 0.01};

const char *blur_decline_reason(const Estimate &e)
{
  if (e.signal < 2 * std::max(e.noise_sigma, 0.5))
    return "the area is flat";
  if (e.confidence < (is_jpeg(e) ? jpeg_min_confidence : min_confidence))
    return "no blur fits the spectrum well";
  if (spread(e.radius, e.gauss) < min_spread)
    return "the area looks sharp";
  if (e.radius >= max_fit_radius || e.gauss >= max_fit_gauss || e.radius + e.gauss > max_extent)
    return "the blur is larger than can be measured";
  const double floor_ratio = e.floor_sigma / std::max(e.noise_sigma, 1e-3);
  if (!is_jpeg(e) && !(floor_ratio >= floor_low && floor_ratio <= floor_high))
    return "detail or texture, not blur, fills the fine scales";
  return nullptr;
}

void settings_from_estimate(Estimate *estimate)
{
  const Estimate &e = *estimate;
  EstimatedSettings &s = estimate->settings;
  s.mat_size = rule_mat_size;
  s.radius = e.radius;
  s.gauss =
      std::round(std::sqrt(std::max(e.gauss * e.gauss - gauss_intrinsic * gauss_intrinsic, 0.0)) *
                 10) /
      10;
  s.correlation = rule_correlation;
  const double sigma =
      is_jpeg(e) ? std::max(e.noise_sigma, e.floor_sigma) : std::min(e.noise_sigma, e.floor_sigma);
  const double ratio = sigma / std::max(e.signal, 1.0);
  const double sum = gauss_sum(s.gauss, s.mat_size);
  s.noise = noise_rounded(noise_scale * std::pow(ratio, noise_power) * sum * sum);
}
