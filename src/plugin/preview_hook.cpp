#include "plugin/preview_hook.h"

#include <memory>

#include "pixels/layout.h"
#include "common/bdclosure.h"
#include "engine/conv.h"
#include "engine/samples.h"
#include "pixels/eightbit.h"
#include "pixels/prevman.h"
#include "plugin/deep_run.h"
#include "plugin/nitidor.h"

// The tile-based drawable calls are libgimp's legacy API, deprecated in 2.10.
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"

namespace
{

// The source rows of the view's area, kept while the view stays on it.
SampleCache kept_source;

// The image coordinates that view coordinates first .. first + count - 1
// show at the scale, each once and in order, within [lo, lo + extent); into
// coords, which has room for count. Returns how many there are.
int shown_coordinates(int first, int count, double scale, int lo, int extent, int *coords)
{
  int n = 0;
  for (int p = first; p < first + count; p++)
    {
      const gint64 c = p2i(p, scale);
      if (c >= lo + extent)
        break;
      if (c >= lo && (n == 0 || coords[n - 1] != c))
        coords[n++] = (int)c;
    }
  return n;
}

// The whole rectangle at full resolution, each pixel once; the widget
// repeats them at zooms above 100 %.
void area_render(const GimpPreviewEvent *event, TileSource *source, CMat *filter,
                 BdClosure *closure)
{
  const int x = event->image_x, y = event->image_y;
  const int width = event->image_width, height = event->image_height;
  TileSink sink;
  tile_sink_init_for_preview(&sink, drawable, x, y, width, height);
  preview_progress_update_fun(GINT_TO_POINTER(event->update_id), 0.0);
  convolve_image_post(source, &sink, x, y, width, height, BOUNDARY_MIRROR, filter,
                      2 * filter->half_size + 1, closure, current_post_filter());

  // Drawing rows dispatches no events, so the preview found here stays.
  if (my_widgets.preview)
    {
      GimpPreview *preview = GIMP_PREVIEW(my_widgets.preview);
      const gint type = gimp_drawable_type(drawable->drawable_id);
      guchar *row = (guchar *)g_malloc((gsize)width * drawable->bpp);
      for (int r = 0; r < height; r++)
        {
          tile_sink_get_row(&sink, row, x, y + r, width);
          if (!gimp_preview_draw_unscaled_row(preview, event->update_id, type, r, row))
            break;
        }
      g_free(row);
    }
  tile_sink_free_buffers(&sink);
}

// Below 100 % the view samples the rectangle: only the rows and columns it
// shows are filtered, and each sampled row is handed over in the place of
// its image row (the widget reads nothing else of it).
void samples_render(const GimpPreviewEvent *event, TileSource *source, CMat *filter,
                    BdClosure *closure)
{
  const int x = event->image_x, y = event->image_y;
  const int width = event->image_width, height = event->image_height;
  const int bpp = drawable->bpp;
  int *xs = g_new(int, MAX(1, event->preview_width));
  int *ys = g_new(int, MAX(1, event->preview_height));
  const int ncols =
      shown_coordinates(event->preview_x, event->preview_width, event->scale, x, width, xs);
  const int nrows =
      shown_coordinates(event->preview_y, event->preview_height, event->scale, y, height, ys);
  guchar *samples = g_new(guchar, MAX(1, (gsize)ncols * nrows * bpp));
  preview_progress_update_fun(GINT_TO_POINTER(event->update_id), 0.0);
  convolve_samples(source, x, y, width, height, xs, ncols, ys, nrows, BOUNDARY_MIRROR, filter,
                   2 * filter->half_size + 1, closure, samples, &kept_source);

  if (my_widgets.preview)
    {
      GimpPreview *preview = GIMP_PREVIEW(my_widgets.preview);
      const gint type = gimp_drawable_type(drawable->drawable_id);
      guchar *row = g_new0(guchar, (gsize)width * bpp);
      for (int r = 0; r < nrows; r++)
        {
          const guchar *sampled = samples + (gsize)r * ncols * bpp;
          for (int c = 0; c < ncols; c++)
            for (int k = 0; k < bpp; k++)
              row[(gsize)(xs[c] - x) * bpp + k] = sampled[(gsize)c * bpp + k];
          if (!gimp_preview_draw_unscaled_row(preview, event->update_id, type, ys[r] - y, row))
            break;
        }
      g_free(row);
    }
  g_free(samples);
  g_free(ys);
  g_free(xs);
}

// A deeper image: computed at full precision, handed back at 8 bits.
void preview_deep(gint update_id, int x, int y, int width, int height, const CMat *filter,
                  BdClosure *closure)
{
  const gint type = gimp_drawable_type(drawable->drawable_id);
  const gsize row_bytes = (gsize)width * layout_bpp((GimpImageType)type);
  guchar *pixels = (guchar *)g_malloc(row_bytes * height);
  drawable_preview_deep(drawable->drawable_id, x, y, width, height, filter, current_post_filter(),
                        closure, pixels);
  // Drawing rows dispatches no events, so the preview found here stays.
  if (my_widgets.preview)
    for (int r = 0; r < height; r++)
      if (!gimp_preview_draw_unscaled_row(GIMP_PREVIEW(my_widgets.preview), update_id, type, r,
                                          pixels + r * row_bytes))
        break;
  g_free(pixels);
}

}  // namespace

gboolean preview_progress_update_fun(gpointer data, gdouble fraction) noexcept
{
  // The dialog may have been destroyed while events were dispatched.
  if (!my_widgets.preview)
    return FALSE;
  return gimp_preview_progress_set_fraction(GIMP_PREVIEW(my_widgets.preview), GPOINTER_TO_INT(data),
                                            fraction);
}

void preview_forget_source() noexcept { sample_cache_finish(&kept_source); }

void preview_render_new_filter() noexcept
{
  update_matrix();
  GimpPreview *preview = GIMP_PREVIEW(my_widgets.preview);
  // The view is of the current area already, and the rendering draws every
  // row of it, so repainting it unfiltered first would only cost time;
  // without a filter nothing is rendered, and the view goes back to the
  // drawable's own pixels.
  if (matrix)
    gimp_preview_schedule_update(preview);
  else
    gimp_preview_update(preview);
}

void preview_callback(GtkWidget *, GimpPreviewEvent *event) noexcept
{
  // Until "Preview" is first pressed the unfiltered view stays.
  if (!matrix)
    return;
  update_matrix();
  // Handlers and nested renderings dispatched from the progress calls may
  // replace `matrix`; this rendering keeps its own filter, and takes the
  // filter's side from it, not from my_config, which they may change too.
  const std::shared_ptr<CMat> filter = matrix;
  if (!filter)
    return;

  BdClosure closure;
  bd_closure_init(&closure, preview_progress_update_fun, GINT_TO_POINTER(event->update_id));
  if (drawable_is_deep(drawable->drawable_id))
    {
      preview_progress_update_fun(GINT_TO_POINTER(event->update_id), 0.0);
      preview_deep(event->update_id, event->image_x, event->image_y, event->image_width,
                   event->image_height, filter.get(), &closure);
      return;
    }

  TileSource source;
  tile_source_init_from_drawable(&source, drawable, event->image_x, event->image_y,
                                 event->image_width, event->image_height);
  if (event->scale < 1.0)
    samples_render(event, &source, filter.get(), &closure);
  else
    area_render(event, &source, filter.get(), &closure);
}
