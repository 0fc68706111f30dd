#include "estimate/rule.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "filter/matrix.h"
#include "settings/table.h"

namespace
{

// The constants were tuned on the tuning part of the development set
// (bench/estimate/tune.py mirrors this rule), no unblurred photograph of it
// made more than 0.1 dB worse.
const int rule_mat_size = 20;
const double rule_correlation = 0.9;
// noise = noise_scale * (sigma / signal)^noise_power, for a unit-sum blur.
const double noise_scale = 0.45;
const double noise_power = 1.66;
// JPEG: kinks on the block grid this much stronger than at its other phases
// (no photograph of the tuning part that never was a JPEG measures over 1.04,
// no JPEG of a blurred one under 1.2). Its quantisation removes the fine
// noise the mask measures, so the spectrum's floor measures it then,
// raised by the compression's own error; a weaker fit is accepted, as
// compression blunts the spectral zeros.
const double jpeg_blocks = 1.1;
const double jpeg_noise_factor = 1.5;
const double min_confidence = 0.88;
const double jpeg_min_confidence = 0.6;
// A disc this wide (spread, radius and extent in pixels) is no sharp
// photograph's own, which all measure below 1 px: a looser fit is accepted,
// as drawings and charts follow the photographs' spectrum less closely.
const double wide_spread = 1.3, wide_radius = 2.0, wide_extent = 4.0;
const double wide_min_confidence = 0.75;
// Below this spread (standard deviation along an axis, in pixels) a blur is
// no more than a sharp photograph's own.
const double min_spread = 0.6;
// Up to this spread a blur is only taken for one where the noise is at
// least a sensor's: without it (the mask measuring little more than 8-bit
// rounding) the picture was smoothed in processing, and its softness is its
// own.
const double soft_spread = 1.0, soft_min_noise = 0.45;
// A sharp photograph already measures as about this much Gaussian (optics,
// sensor, resampling), which the reference keeps: only the excess is undone.
// Where the disc is small the Gaussian is most of the blur, and the fit gives
// it less of the photograph's own.
const double gauss_intrinsic = 1.0, gauss_intrinsic_small = 0.4, small_radius = 1.0;
// Without JPEG, the spectrum's floor and the mask agree on the noise of a
// blurred photograph; on a sharp one fine detail lifts the floor, and
// texture lifts the mask.
const double floor_low = 0.5, floor_high = 2.0;
// On a JPEG the mask sees little noise; a floor this much above it is the
// detail of an unblurred photograph (blurred ones of the tuning part measure
// up to 3.0, unblurred ones from 3.6).
const double jpeg_floor_high = 3.3;
// Below this deviation, in grey levels, a picture has no contrast of its own.
const double flat_signal = 1.0;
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

// The noise to three significant digits and at most the dialog's decimals,
// so that printed and shown settings are exact; from the smallest step of
// those decimals to the dialog's maximum, which strong Gaussian blurs reach
// with their sum^2 (and lose nothing by on the tuning part).
double noise_rounded(double value)
{
  const Setting &noise = setting_of(&NitidorConfig::noise);
  double scale = 1;
  for (guint i = 0; i < noise.digits; i++)
    scale *= 10;
  char text[32];
  std::snprintf(text, sizeof text, "%.3g", std::min(value, noise.dialog_maximum));
  return std::max(std::round(std::strtod(text, nullptr) * scale) / scale, 1 / scale);
}

}  // namespace

const NitidorConfig settings_unchanged = {0, 0.0, 0.0, 0.5, 0.01};

const char *blur_decline_reason(const Estimate &e)
{
  // Only a picture without contrast of its own is flat: one that noise
  // drowns still has its blur measured, and pure noise fits no blur.
  if (e.signal < flat_signal)
    return "the area is flat";
  const double width = spread(e.radius, e.gauss);
  const bool wide =
      width >= wide_spread && e.radius >= wide_radius && e.radius + e.gauss <= wide_extent;
  if (e.confidence < (is_jpeg(e) ? jpeg_min_confidence
                      : wide     ? wide_min_confidence
                                 : min_confidence))
    return "no blur fits the spectrum well";
  if (width < min_spread || (width < soft_spread && e.noise_sigma < soft_min_noise))
    return "the area looks sharp";
  if (e.radius >= max_fit_radius || e.gauss >= max_fit_gauss || e.radius + e.gauss > max_extent)
    return "the blur is larger than can be measured";
  const double floor_ratio = e.floor_sigma / std::max(e.noise_sigma, 1e-3);
  if (is_jpeg(e) ? floor_ratio > jpeg_floor_high
                 : !(floor_ratio >= floor_low && floor_ratio <= floor_high))
    return "detail or texture, not blur, fills the fine scales";
  return nullptr;
}

void settings_from_estimate(Estimate *estimate)
{
  const Estimate &e = *estimate;
  NitidorConfig &s = estimate->settings;
  s.mat_size = rule_mat_size;
  s.radius = e.radius;
  const double intrinsic = e.radius < small_radius ? gauss_intrinsic_small : gauss_intrinsic;
  s.gauss =
      std::round(std::sqrt(std::max(e.gauss * e.gauss - intrinsic * intrinsic, 0.0)) * 10) / 10;
  s.correlation = rule_correlation;
  const double sigma =
      is_jpeg(e) ? jpeg_noise_factor * std::max(e.noise_sigma, e.floor_sigma) : e.floor_sigma;
  const double ratio = sigma / std::max(e.signal, 1.0);
  const double sum = gauss_sum(s.gauss, s.mat_size);
  s.noise = noise_rounded(noise_scale * std::pow(ratio, noise_power) * sum * sum);
  // The dialogs show the proposal as it is.
  for (const Setting &setting : setting_table)
    setting_set(setting, &s, setting_dialog_clamp(setting, setting_get(setting, s)));
}
