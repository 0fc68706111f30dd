// Driving the convolution engine directly on the in-memory host, for the
// tests that judge its output against the per-pixel reference.
#pragma once

#include <libgimp/gimp.h>

#include <functional>
#include <string>
#include <vector>

#include "pixels/layout.h"
#include "engine/conv.h"
#include "support/reference.h"

namespace engine_fixture
{

struct Layout
{
  GimpImageType type;
  int bpp;
  int ncolors;
};

inline Layout layout_of(GimpImageType type)
{
  return {type, layout_bpp(type), layout_colors(type)};
}

inline const Layout GRAY = layout_of(GIMP_GRAY_IMAGE);
inline const Layout GRAYA = layout_of(GIMP_GRAYA_IMAGE);
inline const Layout RGB = layout_of(GIMP_RGB_IMAGE);
inline const Layout RGBA = layout_of(GIMP_RGBA_IMAGE);

// The engine reads only the filter's data, row by row from (-m, -m).
struct FilterMatrix
{
  std::vector<double> weights;
  CMat mat;

  explicit FilterMatrix(const reference::Filter &f);
};

// A progress closure that records every fraction, answers FALSE to the call
// numbered refuse_at, and may run something on a given call.
struct Progress
{
  std::vector<double> fractions;
  size_t refuse_at = 0;
  size_t nest_at = 0;
  std::function<void()> nested;

  static gboolean report(gpointer data, gdouble fraction);
};

// Where got first differs from want, said for a failure message; empty when
// they are the same bytes.
std::string first_difference(const reference::Image &want, const guchar *got, size_t size);
std::string first_difference(const reference::Image &want, const std::vector<guchar> &got);

// A memhost drawable holding the image's pixels.
gint32 make_drawable(const reference::Image &img, GimpImageType type);
inline gint32 make_drawable(const reference::Image &img, const Layout &layout)
{
  return make_drawable(img, layout.type);
}

// A run into the drawable's shadow over area, as the plug-in's final run;
// the shadow is left unmerged.
void convolve_drawable(gint32 id, const reference::Filter &f, const reference::Rect &area,
                       Progress *progress, const PostFilter &post = post_filter_off);

// A run into a preview sink on rect, read back row by row.
std::vector<guchar> run_on_preview(gint32 id, const reference::Filter &f,
                                   const reference::Rect &rect, Progress *progress,
                                   const PostFilter &post = post_filter_off);

}  // namespace engine_fixture
