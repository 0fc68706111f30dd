#include "plugin/preview_hook.h"

#include <memory>

#include "common/bdclosure.h"
#include "engine/conv.h"
#include "kernels/view_reduce.h"
#include "pixels/eightbit.h"
#include "pixels/layout.h"
#include "pixels/selection_mask.h"
#include "pixels/prevman.h"
#include "plugin/deep_run.h"
#include "plugin/nitidor.h"

// The tile-based drawable calls are libgimp's legacy API, deprecated in 2.10.
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"

namespace
{

// Outside the selection OK leaves the drawable as it is, and so does the
// preview: the area's pixels there go back to the drawable's own, mixed
// with them where the selection holds a pixel in part.
void keep_unselected(int x, int y, int width, int height, int bpp, guchar *pixels)
{
  const gsize n = (gsize)width * height;
  guchar *mask = g_new(guchar, n);
  if (selection_mask_get(drawable->drawable_id, x, y, width, height, mask))
    {
      guchar *own = g_new(guchar, n * bpp);
      drawable_get_rect_8bit(drawable, own, x, y, width, height);
      selection_mask_apply(mask, own, (int)n, bpp, pixels);
      g_free(own);
    }
  g_free(mask);
}

// The area of the drawable filtered at full size into pixels (packed rows of
// the layout's 8-bit pixels); rows a stopped rendering did not reach are
// left as they were, and the widget, told the rendering is stale, never
// draws them.
void area_filter(gint update_id, int x, int y, int width, int height, const CMat *filter,
                 guchar *pixels)
{
  BdClosure closure;
  bd_closure_init(&closure, preview_progress_update_fun, GINT_TO_POINTER(update_id));
  preview_progress_update_fun(GINT_TO_POINTER(update_id), 0.0);
  if (drawable_is_deep(drawable->drawable_id))
    {
      // Computed at full precision, handed back at 8 bits.
      drawable_preview_deep(drawable->drawable_id, x, y, width, height, filter,
                            current_post_filter(), &closure, pixels);
      return;
    }
  TileSource source;
  tile_source_init_from_drawable(&source, drawable, x, y, width, height);
  TileSink sink;
  tile_sink_init_for_preview(&sink, drawable, x, y, width, height);
  convolve_image_post(&source, &sink, x, y, width, height, BOUNDARY_MIRROR,
                      const_cast<CMat *>(filter), 2 * filter->half_size + 1, &closure,
                      current_post_filter());
  for (int r = 0; r < height; r++)
    tile_sink_get_row(&sink, pixels + (gsize)r * width * drawable->bpp, x, y + r, width);
  tile_sink_free_buffers(&sink);
}

// The view of the filtered area: at 100 % and above the area's rows, which
// the widget repeats; below, each view pixel the mean of the filtered pixels
// it covers (kernels/view_reduce.h), over the wider area those cover.
void view_render(const GimpPreviewEvent *event, const CMat *filter)
{
  const gint type = gimp_drawable_type(drawable->drawable_id);
  const int bpp = layout_bpp((GimpImageType)type);
  const ViewAxis columns = {event->scale, event->preview_x, event->preview_width, 0,
                            (int)drawable->width};
  const ViewAxis rows = {event->scale, event->preview_y, event->preview_height, 0,
                         (int)drawable->height};
  const bool reduced = event->scale < 1.0;
  const int x = event->image_x, y = event->image_y;
  const int width = reduced ? view_axis_extent(columns) : event->image_width;
  const int height = reduced ? view_axis_extent(rows) : event->image_height;
  guchar *pixels = g_new0(guchar, MAX(1, (gsize)width * height * bpp));
  area_filter(event->update_id, x, y, width, height, filter, pixels);
  keep_unselected(x, y, width, height, bpp, pixels);

  // Drawing rows dispatches no events, so the preview found here stays.
  if (my_widgets.preview && reduced)
    {
      guchar *view = g_new(guchar, MAX(1, (gsize)columns.count * rows.count * bpp));
      view_reduce(pixels, bpp, columns, rows, view);
      for (int r = 0; r < rows.count; r++)
        if (!gimp_preview_draw_row(GIMP_PREVIEW(my_widgets.preview), event->update_id, type, r,
                                   view + (gsize)r * columns.count * bpp))
          break;
      g_free(view);
    }
  else if (my_widgets.preview)
    for (int r = 0; r < height; r++)
      if (!gimp_preview_draw_unscaled_row(GIMP_PREVIEW(my_widgets.preview), event->update_id,
                                          type, r, pixels + (gsize)r * width * bpp))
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

  view_render(event, filter.get());
}
