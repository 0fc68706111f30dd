// What the front ends tell a user whose call or image they refuse, written
// once so that the same fault reads the same in both GIMPs and the CLI.
#pragma once

#include "settings/i18n.h"

inline constexpr const char *MESSAGE_NO_DRAWABLE = N_("There is no drawable with the given id");
inline constexpr const char *MESSAGE_ONE_DRAWABLE =
    N_("Nitidor works on one drawable at a time; select a single layer, mask or channel");
inline constexpr const char *MESSAGE_LAYER_GROUP =
    N_("The drawable is a layer group, which cannot be filtered; select one of its layers");
inline constexpr const char *MESSAGE_NOT_RGB_OR_GREY =
    N_("The drawable is neither RGB nor grey; convert the image with Image > Mode > RGB or "
       "Grayscale first");
inline constexpr const char *MESSAGE_NOT_8_BIT =
    N_("The image is not 8-bit; convert it with Image > Precision > 8 bit integer first");
inline constexpr const char *MESSAGE_NO_USABLE_FILTER =
    N_("The settings give no usable filter; try a smaller radius or gauss, or more noise");
inline constexpr const char *MESSAGE_NOT_MERGED =
    N_("The result could not be merged into the drawable");

// What both GIMPs' kernel procedures do, before what each adds of its own.
inline constexpr const char *KERNEL_PROCEDURE_HELP =
    N_("Sharpens the selection of an RGB or grey drawable by deconvolution with a blur kernel "
       "of your own: the grey drawable kernel (without alpha, at most as wide and high as the "
       "filter, 2 x the matrix size + 1 pixels), such as a star's image or a measured point "
       "spread function, its values normalised to unit sum and centred on the pixel nearest "
       "their centroid. An empty or negative kernel, or one larger than the filter, is "
       "refused.");
