#include "gimp3/preview.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "common/bdclosure.h"
#include "kernels/floatconv.h"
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

// The part of the drawable the zoom preview shows: preview pixel (i, j)
// covers drawable columns x0 + i / scale up to x0 + (i + 1) / scale, and rows
// likewise, with the preview's own top left pixel and one scale for both
// axes, so that a scale of 1 shows every pixel once.
struct ZoomView
{
  double scale;
  int x0, y0, width, height;

  int first(int i, int origin) const { return origin + (int)std::floor(i / scale); }
  // One past the last drawable pixel preview pixel i covers; at least one.
  int end(int i, int origin) const
  {
    return std::max(first(i, origin) + 1, origin + (int)std::floor((i + 1) / scale));
  }
};

ZoomView zoom_view(GimpPreview *preview, GimpDrawable *drawable)
{
  const double zoom = gimp_zoom_preview_get_factor(GIMP_ZOOM_PREVIEW(preview));
  gint x, y, width, height, preview_width, preview_height, xoff, yoff;
  gimp_drawable_mask_intersect(drawable, &x, &y, &width, &height);
  gimp_preview_get_size(preview, &preview_width, &preview_height);
  gimp_preview_get_offsets(preview, &xoff, &yoff);
  // The zoom preview fits the selection's bounds into its size at factor 1.
  const double scale_x = zoom * preview_width / width;
  const double scale_y = zoom * preview_height / height;
  return {scale_x, x + (int)std::floor(xoff / scale_x), y + (int)std::floor(yoff / scale_y),
          preview_width, preview_height};
}

// Each preview pixel is the mean of the filtered pixels it covers (when
// enlarged, the one it lies on); area holds them, packed, bpp bytes each.
std::vector<guchar> zoomed(const ZoomView &view, const GeglRectangle &area,
                           const std::vector<guchar> &pixels, int bpp)
{
  std::vector<guchar> out((size_t)view.width * view.height * bpp);
  const auto clip = [](int v, int from, int to) { return std::min(std::max(v, from), to); };
  for (int j = 0; j < view.height; j++)
    {
      const int y0 = clip(view.first(j, view.y0), area.y, area.y + area.height - 1);
      const int y1 = clip(view.end(j, view.y0), y0 + 1, area.y + area.height);
      for (int i = 0; i < view.width; i++)
        {
          const int x0 = clip(view.first(i, view.x0), area.x, area.x + area.width - 1);
          const int x1 = clip(view.end(i, view.x0), x0 + 1, area.x + area.width);
          const int count = (x1 - x0) * (y1 - y0);
          for (int c = 0; c < bpp; c++)
            {
              int sum = 0;
              for (int y = y0; y < y1; y++)
                for (int x = x0; x < x1; x++)
                  sum += pixels[((size_t)(y - area.y) * area.width + (x - area.x)) * bpp + c];
              out[((size_t)j * view.width + i) * bpp + c] = (guchar)((sum + count / 2) / count);
            }
        }
    }
  return out;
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
  // The drawable pixels the view covers.
  const GeglRectangle drawable_area = {0, 0, gimp_drawable_get_width(drawable_),
                                       gimp_drawable_get_height(drawable_)};
  GeglRectangle area = {view.x0, view.y0, view.end(view.width - 1, view.x0) - view.x0,
                        view.end(view.height - 1, view.y0) - view.y0};
  if (!gegl_rectangle_intersect(&area, &area, &drawable_area))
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
      gimp_preview_draw_buffer(preview, zoomed(view, area, bytes, bpp).data(), view.width * bpp);
    }
  g_object_unref(result);
}
