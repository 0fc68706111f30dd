#include "gimp3/preview.h"

#include <memory>
#include <string>
#include <vector>

#include "engine/bdclosure.h"
#include "engine/floatconv.h"
#include "gimp3/drawable_pixels.h"
#include "gimp3/procedure.h"

namespace
{

struct FilterRelease
{
  void operator()(CMat *filter) const
  {
    finish_c_mat(filter);
    g_free(filter);
  }
};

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

}  // namespace

LivePreview::LivePreview(GimpDrawable *drawable, GimpProcedureConfig *config)
    : drawable_(drawable), config_(config),
      preview_(gimp_drawable_preview_new_from_drawable(drawable))
{
  g_signal_connect(preview_, "invalidated", G_CALLBACK(invalidated), this);
  notify_handler_ = g_signal_connect(config_, "notify", G_CALLBACK(setting_changed), this);
}

LivePreview::~LivePreview() { g_signal_handler_disconnect(config_, notify_handler_); }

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
  const std::unique_ptr<CMat, FilterRelease> filter(design_filter(settings_of(config_), TRUE));
  if (!filter)
    return;
  gint x, y, width, height;
  gimp_preview_get_position(GIMP_PREVIEW(preview_), &x, &y);
  gimp_preview_get_size(GIMP_PREVIEW(preview_), &width, &height);
  const GeglRectangle area = {x, y, width, height};
  const Babl *format = display_format(drawable_);
  GeglBuffer *result = gegl_buffer_new(&area, format);

  BdClosure closure;
  bd_closure_init(&closure, band_done, this);
  {
    DrawablePixels pixels(drawable_, format, result);
    convolve_float_image(pixels.image(), x, y, width, height, filter.get(),
                         2 * filter->half_size + 1, &closure);
  }
  if (!stale_ && !closed_)
    {
      const int bpp = babl_format_get_bytes_per_pixel(format);
      std::vector<guchar> bytes((size_t)width * height * bpp);
      gegl_buffer_get(result, &area, 1.0, format, bytes.data(), GEGL_AUTO_ROWSTRIDE,
                      GEGL_ABYSS_NONE);
      gimp_preview_draw_buffer(GIMP_PREVIEW(preview_), bytes.data(), width * bpp);
    }
  g_object_unref(result);
}
