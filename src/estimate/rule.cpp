#include "estimate/rule.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "filter/matrix.h"
#include "settings/i18n.h"
#include "settings/table.h"

namespace
{

// The constants were tuned by bench/estimate/tune.py (which mirrors this
// rule) on the whole development set, each change kept only where the
// leave-one-image-out figure rose.
const int rule_mat_size = 20;
const double rule_correlation = 0.9;
// noise = noise_scale * (sigma / signal)^noise_power, for a unit-sum blur.
const double noise_scale = 1.2;
const double noise_power = 1.66;
// JPEG: kinks on the block grid this much stronger than at its other phases.
// Its quantisation removes the fine noise the mask measures, so the larger
// of the mask's and the spectrum floor's noise is taken then.
const double jpeg_blocks = 1.2;
// A fit less confident than this is declined. Compression blunts the
// spectral zeros, and drawings and charts follow the photographs' spectrum
// less closely than photographs do, so a JPEG and a disc too wide for a sharp
// photograph (which all measure below 1 px) count as surer by a bonus each.
// Undoing part of a weakly fitted blur instead (a share of it growing with
// the confidence) lost on the development set's cross-validation: where the
// fit is weak the blur read is too often wrong, and an unblurred picture
// made worse.
const double min_confidence = 0.88;
const double jpeg_confidence_bonus = 0.15, wide_confidence_bonus = 0.4;
// Where the two halves of the patches agree on the blur's spread within
// stable_difference pixels, the whole picture tells of one blur, and a
// looser fit (text, a picture unlike a photograph's spectrum) counts surer.
const double stable_bonus = 0.1, stable_difference = 0.2;
const double wide_spread = 1.3, wide_radius = 2.0, wide_extent = 4.0;
// Below this spread (standard deviation along an axis, in pixels) a blur is
// no more than a sharp photograph's own.
const double min_spread = 0.7;
// Up to this spread a blur is only taken for one where the noise is at
// least a sensor's: without it the picture was smoothed in processing, and
// its softness is its own.
const double soft_spread = 1.0, soft_min_noise = 0.45;
// A sharp photograph already measures as about this much Gaussian (optics,
// sensor, resampling), which the reference keeps: only the excess is undone.
// Where the disc is small the Gaussian is most of the blur, and the fit gives
// it less of the photograph's own.
const double gauss_intrinsic = 0.6, gauss_intrinsic_small = 0.8, small_radius = 1.0;
// Without JPEG, the spectrum's floor and the mask agree on the noise of a
// blurred photograph; on a sharp one fine detail lifts the floor. On a JPEG
// the mask sees little noise; a floor this much above it is the detail of
// an unblurred photograph.
const double floor_high = 2.0, jpeg_floor_high = 3.3;
// Below this deviation, in grey levels, a picture has no contrast of its own.
const double flat_signal = 1.0;
// Larger blurs are beyond what the patches resolve reliably.
const double max_extent = 6.0;
const double max_fit_radius = 8.0, max_fit_gauss = 3.0;

bool is_jpeg(const Estimate &e) { return e.blockiness > jpeg_blocks; }

bool is_wide(const Estimate &e)
{
  return blur_spread(e.radius, e.gauss) >= wide_spread && e.radius >= wide_radius &&
         e.radius + e.gauss <= wide_extent;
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

double tenths(double value) { return std::round(value * 10) / 10; }

}  // namespace

double blur_spread(double radius, double gauss)
{
  return std::sqrt(radius * radius / 4 + gauss * gauss / (2 * std::log(2.0)));
}

const NitidorConfig settings_unchanged = {0, 0.0, 0.0, 0.5, 0.01};

const char *blur_decline_reason(const Estimate &e)
{
  // Only a picture without contrast of its own is flat: one that noise
  // drowns still has its blur measured, and pure noise fits no blur.
  if (e.signal < flat_signal)
    return _("Too little detail to measure the blur (the area is flat)");
  const double width = blur_spread(e.radius, e.gauss);
  if (width < min_spread || (width < soft_spread && e.noise_sigma < soft_min_noise))
    return _("The picture looks sharp already");
  const double bonus = (is_jpeg(e) ? jpeg_confidence_bonus : 0) +
                       (is_wide(e) ? wide_confidence_bonus : 0) +
                       (e.spread_difference <= stable_difference ? stable_bonus : 0);
  if (e.confidence + bonus < min_confidence)
    return _("Too little detail to measure the blur");
  if (e.radius >= max_fit_radius || e.gauss >= max_fit_gauss || e.radius + e.gauss > max_extent)
    return _("The blur is wider than can be measured");
  const double floor_ratio = e.floor_sigma / std::max(e.noise_sigma, 1e-3);
  if (floor_ratio > (is_jpeg(e) ? jpeg_floor_high : floor_high))
    return _("Fine texture, not blur, fills the finest detail");
  return nullptr;
}

bool settings_from_estimate(Estimate *estimate)
{
  const Estimate &e = *estimate;
  NitidorConfig &s = estimate->settings;
  s.mat_size = rule_mat_size;
  s.radius = e.radius;
  const double intrinsic = e.radius < small_radius ? gauss_intrinsic_small : gauss_intrinsic;
  s.gauss = tenths(std::sqrt(std::max(e.gauss * e.gauss - intrinsic * intrinsic, 0.0)));
  s.correlation = rule_correlation;
  const double sigma = is_jpeg(e) ? std::max(e.noise_sigma, e.floor_sigma) : e.floor_sigma;
  const double ratio = sigma / std::max(e.signal, 1.0);
  // Where the noise asks for more than the dialog's largest (a Gaussian's
  // sum^2 multiplies it), less of the Gaussian is undone instead: clamping
  // the noise left a large Gaussian almost unregularised.
  const double most = setting_of(&NitidorConfig::noise).dialog_maximum;
  double wanted;
  for (;;)
    {
      const double sum = gauss_sum(s.gauss, s.mat_size);
      wanted = noise_scale * std::pow(ratio, noise_power) * sum * sum;
      if (wanted <= most || s.gauss <= 0)
        break;
      s.gauss = tenths(s.gauss - 0.1);
    }
  s.noise = noise_rounded(wanted);
  // The dialogs show the proposal as it is.
  for (const Setting &setting : config_settings())
    setting_set(setting, &s, setting_dialog_clamp(setting, setting_get(setting, s)));
  if (s.radius == 0 && s.gauss == 0)
    {
      s = settings_unchanged;
      return false;
    }
  return true;
}
