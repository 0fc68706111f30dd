#include "estimate/estimate.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <cstdio>

#include "estimate/blurfit.h"
#include "estimate/motion.h"
#include "estimate/noise.h"
#include "estimate/patches.h"
#include "estimate/rule.h"
#include "estimate/spectrum.h"
#include "estimate/stage_rule.h"
#include "settings/i18n.h"

namespace
{

// Patches with more clipped pixels than this are left out of the spectrum.
const double max_clipped = 0.02;

// Averages the variance over every patch and colour plane, then subtracts the noise variance,
// since independent variances add: a mean variance of 25 with sigma 3 gives sqrt(25 - 9) = 4.
// Clamping at 0 keeps the root real when the noise exceeds the total. An empty set would divide by
// zero.
double signal_level(const PatchSet &set, double sigma)
{
  double sum = 0;
  long count = 0;
  for (const Patch &patch : set.patches)
    for (int c = 0; c < set.ncolors; c++)
      {
        const float *p = patch_plane(patch, c);
        double mean = 0, square = 0;
        for (int i = 0; i < patch_size * patch_size; i++)
          mean += p[i], square += (double)p[i] * p[i];
        mean /= patch_size * patch_size;
        sum += square / (patch_size * patch_size) - mean * mean;
        count++;
      }
  return std::sqrt(std::max(sum / count - sigma * sigma, 0.0));
}

void decline(Estimate *estimate, const char *why)
{
  estimate->status = ESTIMATE_NO_BLUR;
  estimate->settings = settings_unchanged;
  estimate->message = std::string(why) + _(": the picture is left as it is");
}

// How much noise, in a photographer's words.
const char *noise_words(double sigma)
{
  return sigma < 1 ? _("little noise") : sigma < 3 ? _("some noise") : _("much noise");
}

std::string blur_message(const Estimate &e, bool in_linear)
{
  char blur[160];
  if (e.radius == 0)
    std::snprintf(blur, sizeof blur, _("Blurred softly, as by a Gaussian of %.1f px"), e.gauss);
  else if (e.gauss > 0)
    std::snprintf(blur, sizeof blur,
                  _("Out of focus by a disc of radius %.1f px, softened by a Gaussian of %.1f px"),
                  e.radius, e.gauss);
  else
    std::snprintf(blur, sizeof blur, _("Out of focus by a disc of radius %.1f px"), e.radius);
  char text[320];
  std::snprintf(text, sizeof text, _("%s%s; %s (%.1f grey levels)"), blur,
                in_linear ? _(", in linear light") : "", noise_words(e.noise_sigma), e.noise_sigma);
  return text;
}

// The noise and the blur the patches show; false when too much of them is
// clipped to measure. floor: the fit's noise floor; white: the spectrum's
// level of white noise of unit variance.
bool measure(const PatchSet &set, Estimate *estimate, double *floor, double *white)
{
  estimate->noise_sigma = noise_sigma(set);
  const RadialSpectrum spectrum = spectrum_measure(set, max_clipped);
  if (estimate->noise_sigma < 0 || spectrum.power.empty())
    return false;
  estimate->signal = signal_level(set, estimate->noise_sigma);

  const BlurFits fits = blur_fit(spectrum);
  *floor = fits.best.floor;
  *white = spectrum.white;
  estimate->floor_sigma = std::sqrt(fits.best.floor / spectrum.white);
  estimate->radius = fits.best.radius;
  estimate->gauss = fits.best.gauss;
  estimate->confidence =
      fits.none.error > 0 ? std::clamp(1 - fits.best.error / fits.none.error, 0.0, 1.0) : 0;
  double spreads[2];
  for (int h = 0; h < 2; h++)
    {
      const BlurFit half = blur_fit({spectrum.halves[h], spectrum.white, {}}).best;
      spreads[h] = blur_spread(half.radius, half.gauss);
    }
  estimate->spread_difference = std::abs(spreads[0] - spreads[1]);
  return true;
}

void read_buffer_row(void *data, guchar *row, int y)
{
  const EstimateBuffer *buffer = (const EstimateBuffer *)data;
  std::memcpy(row, buffer->pixels + (size_t)y * buffer->rowstride, buffer->row_bytes);
}

// The settings for a photo taken for shaken.
void shaken_settings(Estimate *estimate, const MotionFit &motion)
{
  estimate->radius = 0;
  estimate->gauss = 0;
  estimate->motion_length = motion.length;
  estimate->motion_angle = motion.angle;
  estimate->status = ESTIMATE_BLUR;
  estimate->settings = motion_settings(motion, *estimate);
  char text[160];
  std::snprintf(text, sizeof text, _("Blur: camera shake of %.1f px at %.0f degrees; noise %.2f"),
                motion.length, motion.angle, estimate->noise_sigma);
  estimate->message = text;
}

}  // namespace

const int estimate_min_size = patch_size;

Estimate estimate_settings(const EstimateInput &input)
{
  Estimate estimate = {ESTIMATE_TOO_SMALL, 0,  0, 0, 0, 0, 0, 0, 1,
                       settings_unchanged, "", 0, 0, 0, 0, 0, 0};
  if (input.width < estimate_min_size || input.height < estimate_min_size)
    {
      char text[160];
      std::snprintf(text, sizeof text,
                    _("The area is too small to estimate: %d x %d pixels, at least %d x %d needed"),
                    input.width, input.height, estimate_min_size, estimate_min_size);
      estimate.message = text;
      return estimate;
    }

  const PatchSet set = patches_sample(input);
  if (set.stopped)
    {
      estimate.status = ESTIMATE_STOPPED;
      estimate.message = _("The estimate was stopped");
      return estimate;
    }
  double floor = 0, white = 0;
  if (!measure(set, &estimate, &floor, &white))
    {
      decline(&estimate, _("Too much of the area is pure black or white to measure the blur"));
      return estimate;
    }
  estimate.blockiness = block_strength(set);

  // Shake first: a motion's streak spoils the disc's fit, which would decline.
  // A radial fit without a floor leaves the motion's zeros nothing to be
  // filled with but the picture: the mask's noise is the floor then.
  const double motion_floor =
      floor > 0 ? floor : estimate.noise_sigma * estimate.noise_sigma * white;
  const MotionFit motion = motion_fit(set, max_clipped, motion_floor);
  estimate.motion_confidence = motion.confidence;
  estimate.motion_fit_length = motion.length;
  estimate.motion_fit_angle = motion.angle;
  estimate.motion_zeros = motion.zeros;
  if (motion_chosen(motion, estimate))
    {
      shaken_settings(&estimate, motion);
      return estimate;
    }

  // A lens blurs light, software the encoded values: the blur is taken
  // where its fit explains the picture better. JPEG's blocks stay as the
  // encoded values show them, and the noise is theirs carried through the
  // curve: the mask's quietest blocks in linear light are the shadows, which
  // the curve makes quieter still.
  Estimate linear = estimate;
  double linear_floor = 0, linear_white = 0, noise_gain = 1;
  const bool in_linear =
      measure(patches_in_linear_light(set, &noise_gain), &linear, &linear_floor, &linear_white) &&
      blurred_in_linear_light(estimate, linear);
  if (in_linear)
    {
      linear.noise_sigma = estimate.noise_sigma * noise_gain;
      estimate = linear;
    }

  if (const char *why = blur_decline_reason(estimate))
    {
      decline(&estimate, why);
      return estimate;
    }
  if (!settings_from_estimate(&estimate))
    {
      decline(&estimate, _("Too much noise to undo the blur"));
      return estimate;
    }
  estimate.status = ESTIMATE_BLUR;
  estimate.message = blur_message(estimate, in_linear);
  estimate.stages = stages_from_estimate(&estimate, in_linear);
  return estimate;
}

EstimateInput estimate_input_from_buffer(EstimateBuffer *buffer, int width, int height, int bpp,
                                         gboolean has_alpha)
{
  buffer->row_bytes = (size_t)width * bpp;
  // The input keeps the buffer's address, so the buffer must outlive it. Origin 0, 0 puts the
  // block grid's start at the first pixel.
  return {width, height, bpp, has_alpha, 0, 0, read_buffer_row, buffer, nullptr};
}
