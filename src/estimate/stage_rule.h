// The stages after the filter that go with an estimate: whether the blur
// happened in linear light (as a lens blurs) or in the encoded values (as
// software blurs), and how much of the filter's rings the halo limit takes
// back.
#pragma once

#include "estimate/estimate.h"
#include "estimate/patches.h"
#include "settings/post_config.h"

// The patches' values in linear light, 255 times the sRGB curve undone, as
// the filter reads them in linear light. *noise_gain: how much the curve
// amplifies noise of the encoded values on these pixels (root mean square).
PatchSet patches_in_linear_light(const PatchSet &set, double *noise_gain);

// Whether the blur measured in linear light explains the picture better than
// the one measured in the encoded values: its fit is the closer.
bool blurred_in_linear_light(const Estimate &encoded, const Estimate &linear);

// The stages for an estimate whose settings undo a defocus, measured in
// linear light or not (its noise setting then raised); every stage off for
// anything else.
NitidorPost stages_from_estimate(Estimate *estimate, bool linear_light);
