// Setting up the preview widget on an in-memory drawable for GUI tests, and
// reading back what it shows.
#pragma once

#include <libgimp/gimp.h>

#include <vector>

#include "preview/gimppreview.h"
#include "support/preview_reference.h"
#include "support/reference.h"

// Random pixels of the given layout, the same on every run.
reference::Image random_image_of_type(int width, int height, GimpImageType type, unsigned seed);
// An image of one pixel value repeated; value holds bpp bytes.
reference::Image uniform_image(int width, int height, GimpImageType type,
                               const std::vector<guchar> &value);

// A memhost drawable holding the image's pixels, and its release.
GimpDrawable *drawable_from_image(const reference::Image &image, GimpImageType type);
void drawable_release(GimpDrawable *drawable);

// The geometry the preview shows now.
preview_reference::View view_of(GimpPreview *preview);

// The preview pixbuf as packed RGB rows; empty when the image holds no pixbuf.
std::vector<guchar> shown_pixels(GimpPreview *preview);

// Presses "+" or "-" until the preview is at preview_scale[index].
void zoom_to(GimpPreview *preview, int index);
