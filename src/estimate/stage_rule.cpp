#include "estimate/stage_rule.h"

#include <cmath>

#include "kernels/transfer.h"
#include "settings/table.h"

namespace
{

// Chosen by bench/halo/stages.py by leave-one-image-out cross-validation:
// the best PSNR over the development set's blurs, noise and unblurred
// pictures among the choices that leave at most a third of the overshoot of
// a Wiener filter given the true blur on photographs defocused in linear
// light. Percent of the overshoot taken back: undone in linear light, a blur
// rings far more beside dark and bright detail, and its gentler filter
// (twice the noise setting) rings less for little loss of detail.
const double encoded_halo_limit = 30.0;
const double linear_halo_limit = 100.0;
const double linear_noise_factor = 2.0;

}  // namespace

PatchSet patches_in_linear_light(const PatchSet &set, double *noise_gain)
{
  PatchSet linear = set;
  const double step = 1e-3;
  double square = 0;
  size_t count = 0;
  for (Patch &patch : linear.patches)
    for (float &value : patch.planes)
      {
        const double encoded = value / 255.0;
        const double slope =
            (transfer_decode(encoded + step) - transfer_decode(encoded - step)) / (2 * step);
        square += slope * slope;
        count++;
        value = (float)(255 * transfer_decode(encoded));
      }
  *noise_gain = count ? std::sqrt(square / count) : 1;
  return linear;
}

bool blurred_in_linear_light(const Estimate &encoded, const Estimate &linear)
{
  return linear.confidence > encoded.confidence;
}

NitidorPost stages_from_estimate(Estimate *estimate, bool linear_light)
{
  NitidorPost stages = default_post;
  if (estimate->status != ESTIMATE_BLUR || estimate->motion_length > 0)
    return stages;
  stages.linear_light = linear_light;
  stages.halo_limit = linear_light ? linear_halo_limit : encoded_halo_limit;
  if (linear_light)
    {
      const Setting &noise = setting_of(&NitidorConfig::noise);
      estimate->settings.noise = setting_dialog_clamp(
          noise, estimate->settings.noise * linear_noise_factor);
    }
  return stages;
}
