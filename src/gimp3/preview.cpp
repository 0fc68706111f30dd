#include "gimp3/preview.h"

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "common/bdclosure.h"
#include "kernels/floatconv.h"
#include "kernels/view_reduce.h"
#include "gimp3/drawable_pixels.h"
#include "gimp3/procedure.h"

namespace
{

// The 8-bit, gamma-encoded pixels the preview area draws; for an 8-bit
// image in its usual encoding, the drawable's own format, so the preview
// shows the bytes OK will give.
const Babl *display_format(GimpDrawable *drawable)
{
  std::string name = gimp_drawable_is_rgb(drawable) ? "R'G'B'" : "Y'";
  if (gimp_drawable_has_alpha(drawable))
    name += "A";
  name += " u8";
  return babl_format_with_space(name.c_str(), gimp_drawable_get_format(drawable));
}

// The zoom preview's view along each axis: preview pixel (i, j) covers the
// drawable from the selection's bounds at the preview's offsets, with one
// scale for both axes, so that a scale of 1 shows every pixel once.
struct ZoomView
{
  ViewAxis x, y;
};

ZoomView zoom_view(GimpPreview *preview, GimpDrawable *drawable)
{
  const double zoom = gimp_zoom_preview_get_factor(GIMP_ZOOM_PREVIEW(preview));
  gint x, y, width, height, preview_width, preview_height, xoff, yoff;
  gimp_drawable_mask_intersect(drawable, &x, &y, &width, &height);
  gimp_preview_get_size(preview, &preview_width, &preview_height);
  gimp_preview_get_offsets(preview, &xoff, &yoff);
  // The zoom preview fits the selection's bounds into its size at factor 1
  // and steps one scale along both axes; its own view of the drawable, which
  // it blends with this one through the selection, starts at the pixel the
  // offset falls in at each axis's own fit (its size is rounded: an
  // 800 x 650 selection gets 400 x 326).
  const double scale = zoom * preview_width / width;
  const int x0 = x + (int)std::floor(xoff / scale);
  const int y0 = y + (int)std::floor(yoff / (zoom * preview_height / height));
  return {{scale, 0, preview_width, x0, gimp_drawable_get_width(drawable)},
          {scale, 0, preview_height, y0, gimp_drawable_get_height(drawable)}};
}

}  // namespace

LivePreview::LivePreview(GimpDrawable *drawable, GimpProcedureConfig *config)
    : drawable_(drawable), config_(config), zoom_(gimp_zoom_model_new()), preview_(nullptr)
{
  // Zoomed out no farther than the whole drawable fitted into the preview,
  // the picture the preview's size is made for.
  gimp_zoom_model_set_range(zoom_, 1.0, 256.0);
  preview_ = gimp_zoom_preview_new_with_model_from_drawable(drawable, zoom_);
  // As large as GIMP 2.10's: the selection's shape within 400 pixels each
  // way (its own size when smaller), the size its style gives.
  GtkCssProvider *size = gtk_css_provider_new();
  gtk_css_provider_load_from_data(size, "* { -GimpPreview-size: 400; }", -1, nullptr);
  gtk_style_context_add_provider(gtk_widget_get_style_context(preview_),
                                 GTK_STYLE_PROVIDER(size),
                                 GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  g_object_unref(size);
  g_signal_connect(preview_, "invalidated", G_CALLBACK(invalidated), this);
  notify_handler_ = g_signal_connect(config_, "notify", G_CALLBACK(setting_changed), this);
}

LivePreview::~LivePreview()
{
  g_signal_handler_disconnect(config_, notify_handler_);
  g_object_unref(zoom_);
}

void LivePreview::invalidated(GimpPreview *, gpointer self) noexcept
{
  static_cast<LivePreview *>(self)->render();
}

void LivePreview::setting_changed(GObject *, GParamSpec *, gpointer self) noexcept
{
  LivePreview *live = static_cast<LivePreview *>(self);
  if (!live->closed_)
    gimp_preview_invalidate(GIMP_PREVIEW(live->preview_));
}

// Lets the dialog handle what happened meanwhile, which may make the
// rendering stale or close the dialog.
gboolean LivePreview::band_done(gpointer self, gdouble) noexcept
{
  LivePreview *live = static_cast<LivePreview *>(self);
  while (gtk_events_pending() && !live->stale_ && !live->closed_)
    gtk_main_iteration();
  return !live->stale_ && !live->closed_;
}

// A request during a rendering (from the events it lets through) only marks
// it stale; the rendering then starts again on the newest state.
void LivePreview::render()
{
  if (rendering_)
    {
      stale_ = true;
      return;
    }
  rendering_ = true;
  do
    {
      stale_ = false;
      if (!closed_)
        render_once();
    }
  while (stale_ && !closed_);
  rendering_ = false;
}

void LivePreview::render_once()
{
  GimpPreview *preview = GIMP_PREVIEW(preview_);
  gint x, y, width, height, preview_width, preview_height;
  gimp_preview_get_size(preview, &preview_width, &preview_height);
  // A selection beside the drawable leaves nothing to show.
  if (!gimp_drawable_mask_intersect(drawable_, &x, &y, &width, &height) || preview_width <= 0 ||
      preview_height <= 0)
    return;
  if (!opened_)
    {
      // Opens at 100 %: every pixel of the view once, and only the view to
      // filter, where the fitted whole drawable would need all of it. The
      // preview's size is known from its first rendering on.
      opened_ = true;
      const double at_100 = (double)width / preview_width;
      // The new zoom renders anew.
      if (at_100 != gimp_zoom_model_get_factor(zoom_))
        {
          gimp_zoom_model_zoom(zoom_, GIMP_ZOOM_TO, at_100);
          return;
        }
    }
  const MotionSettings motion = motion_of(config_);
  const std::unique_ptr<CMat, CMatFree> filter(
      design_filter(settings_of(config_), TRUE, motion.length, motion.angle));
  if (!filter)
    return;
  const ZoomView view = zoom_view(preview, drawable_);
  // The drawable pixels the view covers, filtered at full size.
  const GeglRectangle area = {view_axis_start(view.x), view_axis_start(view.y),
                              view_axis_extent(view.x), view_axis_extent(view.y)};
  if (area.width <= 0 || area.height <= 0)
    return;
  const Babl *format = display_format(drawable_);
  GeglBuffer *result = gegl_buffer_new(&area, format);

  BdClosure closure;
  bd_closure_init(&closure, band_done, this);
  {
    DrawablePixels pixels(drawable_, format, result);
    // The view's bytes are perceptual, whatever the drawable's precision.
    convolve_float_image(pixels.image(), area.x, area.y, area.width, area.height, filter.get(),
                         2 * filter->half_size + 1, &closure,
                         post_filter_for(settings_of(config_), post_of(config_), false));
  }
  if (!stale_ && !closed_)
    {
      const int bpp = babl_format_get_bytes_per_pixel(format);
      std::vector<guchar> bytes((size_t)area.width * area.height * bpp);
      gegl_buffer_get(result, &area, 1.0, format, bytes.data(), GEGL_AUTO_ROWSTRIDE,
                      GEGL_ABYSS_NONE);
      std::vector<guchar> shown((size_t)view.x.count * view.y.count * bpp);
      view_reduce(bytes.data(), bpp, view.x, view.y, shown.data());
      gimp_preview_draw_buffer(preview, shown.data(), view.x.count * bpp);
    }
  g_object_unref(result);
}
