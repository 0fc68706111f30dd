// An independent model of what the preview widget shows, from the
// definitions rather than from the widget's arithmetic:
// - a preview coordinate p shows image coordinate trunc(p / scale), with the
//   quotient taken exactly over the rational value of the double scale;
// - the last preview coordinate of image coordinate c is the largest p whose
//   image coordinate is at most c;
// - pixels with alpha a are shown over a 16 x 16 checkerboard fixed to preview
//   coordinates (X, Y): the check is 153 where bit 4 of X equals bit 4 of Y,
//   else 110, and a channel s shows as check + floor((s - check) * a / 256).
#pragma once

#include <glib.h>

#include <vector>

#include "support/reference.h"

namespace preview_reference
{

long long image_coord(long long p, double scale);
long long last_preview_coord(long long image_coordinate, double scale);

int check_value(int X, int Y);
int over_check(int value, int alpha, int check);

// The part of the scaled drawable in view: preview coordinates of its
// top-left pixel and its size.
struct View
{
  double scale = 1.0;
  int xoffset = 0;
  int yoffset = 0;
  int width = 0;
  int height = 0;
};

// The RGB view (width * height pixels, rows packed) of image, a drawable of
// image.ncolors colour channels and an alpha byte when bpp > ncolors. Grey is
// shown in all three channels. With composite_opaque, pixels without alpha
// are composited as fully opaque (alpha 255), as the widget's own
// unprocessed view does; without it they are shown as they are, as the rows
// an owner hands back are.
std::vector<guchar> expected_view(const reference::Image &image, const View &view,
                                  bool composite_opaque);

// The RGB view of a filtered image zoomed out, as it is shown: view pixel
// (X, Y) in preview coordinates is the mean, rounded half up, channel by
// channel, of the image pixels from image_coord(X) up to image_coord(X + 1)
// (one at least) and likewise down, shown over the checkerboard where
// image has alpha.
std::vector<guchar> reduced_view(const reference::Image &image, const View &view);

}  // namespace preview_reference
