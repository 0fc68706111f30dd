#include "plugin/preview_hook.h"

#include <memory>

#include "engine/bdclosure.h"
#include "common/layout.h"
#include "engine/conv.h"
#include "pixels/eightbit.h"
#include "plugin/deep_run.h"
#include "pixels/prevman.h"
#include "plugin/nitidor.h"

// The tile-based drawable calls are libgimp's legacy API, deprecated in 2.10.
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"

gboolean preview_progress_update_fun(gpointer data, gdouble fraction) noexcept
{
  // The dialog may have been destroyed while events were dispatched.
  if (!my_widgets.preview)
    return FALSE;
  return gimp_preview_progress_set_fraction(GIMP_PREVIEW(my_widgets.preview),
                                            GPOINTER_TO_INT(data), fraction);
}

namespace
{

// A deeper image: computed at full precision, handed back at 8 bits.
void preview_deep(gint update_id, int x, int y, int width, int height, const CMat *filter,
                  BdClosure *closure)
{
  const gint type = gimp_drawable_type(drawable->drawable_id);
  const gsize row_bytes = (gsize)width * layout_bpp((GimpImageType)type);
  guchar *pixels = (guchar *)g_malloc(row_bytes * height);
  drawable_preview_deep(drawable->drawable_id, x, y, width, height, filter, closure, pixels);
  // Drawing rows dispatches no events, so the preview found here stays.
  if (my_widgets.preview)
    for (int r = 0; r < height; r++)
      if (!gimp_preview_draw_unscaled_row(GIMP_PREVIEW(my_widgets.preview), update_id, type, r,
                                          pixels + r * row_bytes))
        break;
  g_free(pixels);
}

}  // namespace

void preview_callback(GtkWidget *, GimpPreviewEvent *event) noexcept
{
  const gint update_id = event->update_id;
  const int x = event->image_x, y = event->image_y;
  const int width = event->image_width, height = event->image_height;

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

  preview_progress_update_fun(GINT_TO_POINTER(update_id), 0.0);
  BdClosure closure;
  bd_closure_init(&closure, preview_progress_update_fun, GINT_TO_POINTER(update_id));
  if (drawable_is_deep(drawable->drawable_id))
    {
      preview_deep(update_id, x, y, width, height, filter.get(), &closure);
      return;
    }

  TileSource source;
  TileSink sink;
  tile_source_init_from_drawable(&source, drawable, x, y, width, height);
  tile_sink_init_for_preview(&sink, drawable, x, y, width, height);
  convolve_image(&source, &sink, x, y, width, height, BOUNDARY_MIRROR, filter.get(),
                 2 * filter->half_size + 1, &closure);

  // Drawing rows dispatches no events, so the preview found here stays.
  if (my_widgets.preview)
    {
      GimpPreview *preview = GIMP_PREVIEW(my_widgets.preview);
      const gint type = gimp_drawable_type(drawable->drawable_id);
      guchar *row = (guchar *)g_malloc((gsize)width * drawable->bpp);
      for (int r = 0; r < height; r++)
        {
          tile_sink_get_row(&sink, row, x, y + r, width);
          if (!gimp_preview_draw_unscaled_row(preview, update_id, type, r, row))
            break;
        }
      g_free(row);
    }
  tile_sink_free_buffers(&sink);
}
