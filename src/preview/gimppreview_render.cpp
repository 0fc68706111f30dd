// The preview widget's view: the unprocessed view painted from the drawable,
// update scheduling and the owner's row drawing protocol.

// Pixel regions are the legacy 8-bit API this widget reads the drawable with.
#define GIMP_DISABLE_DEPRECATION_WARNINGS

#include "common/fatal.h"
#include "pixels/layout.h"
#include "pixels/eightbit.h"
#include "preview/gimppreview.h"
#include "preview/gimppreview_private.h"

#include <cstring>
#include <type_traits>

static const gint CHECK_LIGHT = 153;
static const gint CHECK_DARK = 110;

static gboolean
gimp_preview_view_is_empty (GimpPreview *preview)
{
  return preview->width <= 0 || preview->height <= 0;
}

// The drawable rectangle behind the view.
static void
gimp_preview_visible_rect (GimpPreview *preview, gint *image_x, gint *image_y, gint *image_width,
                           gint *image_height)
{
  gint64 drawable_width = preview->drawable->width;
  gint64 drawable_height = preview->drawable->height;

  *image_x = p2i (preview->xoffset, preview->scale);
  *image_y = p2i (preview->yoffset, preview->scale);
  *image_width = CLAMP (p2i (preview->xoffset + preview->width - 1, preview->scale) - *image_x + 1,
                        0, drawable_width - *image_x);
  *image_height =
      CLAMP (p2i (preview->yoffset + preview->height - 1, preview->scale) - *image_y + 1, 0,
             drawable_height - *image_y);
}

static gboolean
gimp_preview_id_is_current (GimpPreview *preview, gint update_id)
{
  return update_id == -1 || update_id == preview->priv->update_id;
}

static gint
check_value (gint x, gint y)
{
  return ((x ^ y) & 16) ? CHECK_DARK : CHECK_LIGHT;
}

static guchar
over_check (gint value, gint alpha, gint check)
{
  return (guchar) (check + (((value - check) * alpha) >> 8));
}

// Calls f with type, one of the four layouts a drawable of the plug-in has,
// as a compile-time constant, so that the loops over a row in f test the
// layout once, not per pixel.
template <typename F>
static inline void
with_layout (gint type, F f)
{
  switch (type)
    {
    case GIMP_RGB_IMAGE:
      return f (std::integral_constant<GimpImageType, GIMP_RGB_IMAGE> ());
    case GIMP_RGBA_IMAGE:
      return f (std::integral_constant<GimpImageType, GIMP_RGBA_IMAGE> ());
    case GIMP_GRAY_IMAGE:
      return f (std::integral_constant<GimpImageType, GIMP_GRAY_IMAGE> ());
    case GIMP_GRAYA_IMAGE:
      return f (std::integral_constant<GimpImageType, GIMP_GRAYA_IMAGE> ());
    default:
      NITIDOR_NOT_REACHED ();
    }
}

// One pixel of a known layout as RGBA; the layouts without alpha are opaque.
static inline __attribute__ ((always_inline)) void
pixel_to_rgba (GimpImageType type, const guchar *src, guchar *dst)
{
  const gint colors = layout_colors (type);
  for (gint k = 0; k < 3; k++)
    dst[k] = src[colors == 1 ? 0 : k];
  dst[3] = layout_has_alpha (type) ? src[colors] : 255;
}

// One pixel of a known layout as shown: RGB, over the check shade where the
// layout has alpha.
static inline __attribute__ ((always_inline)) void
pixel_to_shown (GimpImageType type, const guchar *src, gint check, guchar *dst)
{
  guchar rgba[4];
  pixel_to_rgba (type, src, rgba);
  const gboolean alpha = layout_has_alpha (type);
  for (gint k = 0; k < 3; k++)
    dst[k] = alpha ? over_check (rgba[k], rgba[3], check) : rgba[k];
}

void
gimp_preview_update (GimpPreview *preview)
{
  g_return_if_fail (GIMP_IS_PREVIEW (preview));

  gimp_preview_recompute_sizes (preview, gimp_preview_current_scale (preview));
  gimp_preview_update_preview (preview);
}

// The widget's buffer as the unprocessed view: RGBA of the drawable's pixels
// under each view pixel of the visible image rectangle, zero beyond it.
// Read one tile row at a time, and only where the view shows a row of it: a
// view zoomed out shows few of the rectangle's pixels, and each tile is still
// fetched once.
static void
gimp_preview_buffer_fill (GimpPreview *preview, gint image_x, gint image_y, gint image_width,
                          gint image_height)
{
  const gint vis_w = MAX (0, MIN (preview->width, i2p (image_x + image_width - 1, preview->scale)
                                                      - preview->xoffset + 1));
  const gint vis_h = MAX (0, MIN (preview->height, i2p (image_y + image_height - 1, preview->scale)
                                                       - preview->yoffset + 1));

  // Shown at 8 bits whatever the image's precision.
  const GimpImageType type = gimp_drawable_type (preview->drawable->drawable_id);
  const gint bpp = layout_bpp (type);
  const gint th = gimp_tile_height ();
  // GLib's allocator, which aborts rather than throws: this runs inside GTK
  // callbacks.
  guchar *band = g_new (guchar, (gsize) image_width * bpp * MIN (th, image_height));
  gint *xs = g_new (gint, MAX (1, vis_w));
  for (gint j = 0; j < vis_w; j++)
    xs[j] = (gint) (p2i (preview->xoffset + j, preview->scale) - image_x) * bpp;

  std::memset (preview->buffer, 0, (gsize) preview->width * preview->height * 4);
  gint band_y = image_y, band_end = image_y;
  for (gint i = 0; i < vis_h; i++)
    {
      const gint y = (gint) p2i (preview->yoffset + i, preview->scale);
      if (y >= band_end)
        {
          band_y = y / th * th;
          band_end = MIN (band_y + th, image_y + image_height);
          band_y = MAX (band_y, image_y);
          drawable_get_rect_8bit (preview->drawable, band, image_x, band_y, image_width,
                                  band_end - band_y);
        }
      const guchar *src_row = band + (gsize) (y - band_y) * image_width * bpp;
      guchar *dst = preview->buffer + (gsize) i * preview->width * 4;
      with_layout (type, [&] (auto layout) {
        for (gint j = 0; j < vis_w; j++)
          pixel_to_rgba (layout, src_row + xs[j], dst + 4 * j);
      });
    }
  g_free (xs);
  g_free (band);
}

void
gimp_preview_update_preview (GimpPreview *preview)
{
  GimpPreviewPrivate *priv = preview->priv;

  if (gimp_preview_view_is_empty (preview))
    {
      // Nothing to paint or to ask for, but a render under way is stale.
      priv->update_id++;
      return;
    }

  gint image_x, image_y, image_width, image_height;
  gimp_preview_visible_rect (preview, &image_x, &image_y, &image_width, &image_height);

  // The image rectangle is never negative here, so comparing it with the
  // drawable's unsigned sizes is sound.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wsign-compare"
  NITIDOR_ASSERT ((image_x >= 0) && (image_x < preview->drawable->width));
  NITIDOR_ASSERT ((image_y >= 0) && (image_y < preview->drawable->height));
  NITIDOR_ASSERT ((image_x + image_width - 1) < preview->drawable->width);
  NITIDOR_ASSERT ((image_y + image_height - 1) < preview->drawable->height);
#pragma GCC diagnostic pop

  gimp_preview_buffer_fill (preview, image_x, image_y, image_width, image_height);
  for (gint i = 0; i < preview->height; i++)
    gimp_preview_draw_row (preview, priv->update_id, GIMP_RGBA_IMAGE, i,
                           preview->buffer + (gsize) i * preview->width * 4);

  if (!priv->in_drag)
    gimp_preview_schedule_update (preview);

  gimp_preview_force_redraw (preview);
}

void
gimp_preview_schedule_update (GimpPreview *preview)
{
  g_return_if_fail (GIMP_IS_PREVIEW (preview));

  preview->priv->update_id++;
  // Below GTK's own resize and redraw work, so the new view shows first.
  g_idle_add_full (300, gimp_preview_update_preview_idle_fun, preview, NULL);
}

gboolean
gimp_preview_update_preview_idle_fun (gpointer data)
{
  g_return_val_if_fail (GIMP_IS_PREVIEW (data), FALSE);

  GimpPreview *preview = GIMP_PREVIEW (data);
  GimpPreviewPrivate *priv = preview->priv;

  if (priv->last_update_id >= priv->update_id)
    return FALSE;
  // The release after the drag asks again.
  if (priv->in_drag)
    return FALSE;
  // An area shrunk to nothing has no pixels to ask for.
  if (gimp_preview_view_is_empty (preview))
    return FALSE;

  priv->last_update_id = priv->update_id;
  gimp_preview_generate_update_event (preview);
  return FALSE;
}

void
gimp_preview_generate_update_event (GimpPreview *preview)
{
  g_return_if_fail (GIMP_IS_PREVIEW (preview));

  GimpPreviewEvent event;

  event.update_id = preview->priv->update_id;
  event.scale = preview->scale;
  gimp_preview_visible_rect (preview, &event.image_x, &event.image_y, &event.image_width,
                             &event.image_height);
  event.preview_x = preview->xoffset;
  event.preview_y = preview->yoffset;
  event.preview_width = preview->width;
  event.preview_height = preview->height;
  event.buffer = preview->buffer;

  // The owner pumps the main loop, where the dialog may be destroyed.
  g_object_ref (preview);
  g_signal_emit (preview, gimp_preview_signals[UPDATE_PREVIEW], 0, &event);
  gimp_preview_force_redraw (preview);
  g_object_unref (preview);
}

void
gimp_preview_force_redraw (GimpPreview *preview)
{
  g_return_if_fail (GIMP_IS_PREVIEW (preview));

  if (preview->priv->image)
    gtk_widget_queue_draw (GTK_WIDGET (preview->priv->image));
}

gboolean
gimp_preview_progress_set_fraction (GimpPreview *preview, gint update_id, gdouble fraction)
{
  g_return_val_if_fail (GIMP_IS_PREVIEW (preview), FALSE);

  gboolean current = gimp_preview_id_is_current (preview, update_id);

  if (current && preview->priv->progress_bar)
    {
      gtk_progress_bar_set_fraction (preview->priv->progress_bar, fraction);
      while (gtk_events_pending ())
        gtk_main_iteration_do (FALSE);
    }
  return current;
}

gboolean
gimp_preview_draw_row (GimpPreview *preview, gint update_id, gint type, gint row,
                       const guchar *data)
{
  g_return_val_if_fail (GIMP_IS_PREVIEW (preview), FALSE);
  g_return_val_if_fail (data != NULL, FALSE);

  GimpPreviewPrivate *priv = preview->priv;

  if (!gimp_preview_id_is_current (preview, update_id))
    return FALSE;
  if (row < 0 || row >= preview->height || gimp_preview_view_is_empty (preview))
    return TRUE;

  const gint y = preview->yoffset + row;
  with_layout (type, [&] (auto layout) {
    for (gint j = 0; j < preview->width; j++)
      pixel_to_shown (layout, data + layout_bpp (layout) * j, check_value (preview->xoffset + j, y),
                      priv->row_buffers[0] + 3 * j);
  });

  gimp_preview_image_draw_row (priv->image, priv->row_buffers[0], 0, row, preview->width);
  return TRUE;
}

// The view's columns as image columns from its first, computed once for all
// the rows of a rendering.
static const gint *
gimp_preview_columns (GimpPreview *preview)
{
  GimpPreviewPrivate *priv = preview->priv;
  if (!priv->columns || priv->columns_xoffset != preview->xoffset
      || priv->columns_width != preview->width || priv->columns_scale != preview->scale)
    {
      priv->columns = g_renew (gint, priv->columns, MAX (1, preview->width));
      const gint64 x0 = p2i (preview->xoffset, preview->scale);
      for (gint n = 0; n < preview->width; n++)
        priv->columns[n] = (gint) (p2i (preview->xoffset + n, preview->scale) - x0);
      priv->columns_xoffset = preview->xoffset;
      priv->columns_width = preview->width;
      priv->columns_scale = preview->scale;
    }
  return priv->columns;
}

gboolean
gimp_preview_draw_unscaled_row (GimpPreview *preview, gint update_id, gint type, gint row,
                                const guchar *data)
{
  g_return_val_if_fail (GIMP_IS_PREVIEW (preview), FALSE);
  g_return_val_if_fail (data != NULL, FALSE);

  GimpPreviewPrivate *priv = preview->priv;

  if (!gimp_preview_id_is_current (preview, update_id))
    return FALSE;
  if (gimp_preview_view_is_empty (preview))
    return TRUE;

  // The view rows showing image row r, within the visible rows.
  gint r = p2i (preview->yoffset, preview->scale) + row;
  gint first = MAX (i2p (r - 1, preview->scale) + 1, preview->yoffset);
  gint end = MIN (i2p (r, preview->scale) + 1, preview->yoffset + preview->height);
  if (first >= end)
    return TRUE;

  const gint *columns = gimp_preview_columns (preview);
  guchar *clear_rows = priv->row_buffers[0];  // Y with bit 4 clear
  guchar *set_rows = priv->row_buffers[1];    // Y with bit 4 set

  const gboolean two_phases = layout_has_alpha ((GimpImageType) type);
  with_layout (type, [&] (auto layout) {
    for (gint n = 0; n < preview->width; n++)
      {
        const guchar *pixel = data + layout_bpp (layout) * columns[n];
        const gint x = preview->xoffset + n;
        pixel_to_shown (layout, pixel, check_value (x, 0), clear_rows + 3 * n);
        if (layout_has_alpha (layout))
          pixel_to_shown (layout, pixel, check_value (x, 16), set_rows + 3 * n);
      }
  });

  for (gint y = first; y < end; y++)
    gimp_preview_image_draw_row (priv->image, (two_phases && (y & 16)) ? set_rows : clear_rows, 0,
                                 y - preview->yoffset, preview->width);

  gimp_preview_force_redraw (preview);
  return TRUE;
}

void
gimp_preview_image_draw_row (GtkImage *image, const guchar *src, gint x, gint y, gint w)
{
  g_return_if_fail (GTK_IS_IMAGE (image));

  gimp_preview_pixbuf_draw_row (gtk_image_get_pixbuf (image), src, x, y, w);
}

void
gimp_preview_pixbuf_draw_row (GdkPixbuf *pixbuf, const guchar *src, gint x, gint y, gint w)
{
  g_return_if_fail (GDK_IS_PIXBUF (pixbuf));
  g_return_if_fail (src != NULL);

  gint bpp = gdk_pixbuf_get_n_channels (pixbuf) * (gdk_pixbuf_get_bits_per_sample (pixbuf) / 8);

  NITIDOR_ASSERT ((x >= 0) && (x < gdk_pixbuf_get_width (pixbuf)));
  NITIDOR_ASSERT ((w >= 0) && ((x + w) <= gdk_pixbuf_get_width (pixbuf)));
  NITIDOR_ASSERT ((y >= 0) && (y < gdk_pixbuf_get_height (pixbuf)));

  std::memcpy (gdk_pixbuf_get_pixels (pixbuf) + y * gdk_pixbuf_get_rowstride (pixbuf) + x * bpp,
               src, (gsize) w * bpp);
}
