#include "estimate/stage_rule.h"

#include <cmath>

#include "kernels/transfer.h"

namespace
{

// Percent of the overshoot taken back, chosen by bench/halo/stages.py by
// leave-one-image-out cross-validation: a blur undone in linear light rings
// more round bright detail.
const double encoded_halo_limit = 60.0;
const double linear_halo_limit = 100.0;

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

NitidorPost stages_from_estimate(const Estimate &estimate, bool linear_light)
{
  NitidorPost stages = default_post;
  if (estimate.status != ESTIMATE_BLUR || estimate.motion_length > 0)
    return stages;
  stages.linear_light = linear_light;
  stages.halo_limit = linear_light ? linear_halo_limit : encoded_halo_limit;
  return stages;
}
