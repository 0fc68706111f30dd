// GimpPreview: a GTK+ 2 container widget showing a zoomable, draggable view of
// one drawable. It paints the unprocessed pixels itself and asks its owner,
// through "update_preview", for the processed pixels of the visible area.
#pragma once

#include <gtk/gtk.h>
#include <libgimp/gimp.h>

#define GIMP_TYPE_PREVIEW (gimp_preview_get_type ())
#define GIMP_PREVIEW(obj) (G_TYPE_CHECK_INSTANCE_CAST ((obj), GIMP_TYPE_PREVIEW, GimpPreview))
#define GIMP_PREVIEW_CLASS(klass) \
  (G_TYPE_CHECK_CLASS_CAST ((klass), GIMP_TYPE_PREVIEW, GimpPreviewClass))
#define GIMP_IS_PREVIEW(obj) (G_TYPE_CHECK_INSTANCE_TYPE ((obj), GIMP_TYPE_PREVIEW))
#define GIMP_IS_PREVIEW_CLASS(klass) (G_TYPE_CHECK_CLASS_TYPE ((klass), GIMP_TYPE_PREVIEW))

// Number of zoom factors in preview_scale.
#define PREVIEW_SCALE_COUNT 21
// Index of 100 % in preview_scale.
#define PREVIEW_SCALE_DEFAULT 5

extern const gdouble preview_scale[PREVIEW_SCALE_COUNT];

struct GimpPreview;

struct GimpPreviewClass
{
  GtkContainerClass parent_class;

  void (*update_preview) (GimpPreview *preview, gpointer event);
  void (*preview_changed) (GimpPreview *preview);
};

struct GimpPreviewPrivate
{
  gint scale_index;
  // Zoomed out below the table to the whole drawable: scale is then the
  // largest that fits it into the room, and scale_index 0.
  gboolean whole;
  GtkLabel *zoom_label;
  GtkButton *minus_button;
  GtkButton *plus_button;
  GtkHBox *button_box;  // NULL without zoom buttons
  GtkEventBox *event_box;
  gint in_drag;
  gint drag_x, drag_y;
  gint drag_xoffset, drag_yoffset;
  gint update_id;
  gint last_update_id;
  guchar *row_buffers[2];  // RGB rows of width pixels
  // The image column each view column shows, from the view's first, for the
  // offset, width and scale they were computed for.
  gint *columns;
  gint columns_xoffset, columns_width;
  gdouble columns_scale;
  GtkImage *image;
  GtkProgressBar *progress_bar;
};

struct GimpPreview
{
  GtkContainer parent_instance;

  GimpDrawable *drawable;  // not owned
  gint has_alpha;
  gdouble scale;
  gint width, height;          // size of the view (the pixbuf)
  gint max_width, max_height;  // room available for the view
  gint xoffset, yoffset;       // preview coordinates of the view's top-left pixel
  guchar *buffer;              // RGBA unprocessed view, row stride width * 4
  GimpPreviewPrivate *priv;
};

// Handed to "update_preview"; valid during the emission only.
struct GimpPreviewEvent
{
  gint update_id;
  gdouble scale;
  gint image_x, image_y, image_width, image_height;          // drawable rectangle to render
  gint preview_x, preview_y, preview_width, preview_height;  // the view in preview coordinates
  guchar *buffer;                                            // the unprocessed view, not owned
};

GType gimp_preview_get_type (void);

// A 100 x 100 view at 100 % with zoom buttons.
GtkWidget *gimp_preview_new (GimpDrawable *drawable);
// A size below 1 means 100 pixels; zoom amount in percent, 0 for 100 %.
GtkWidget *gimp_preview_new_with_args (GimpDrawable *drawable, gint size, gdouble scale_amount,
                                       gint allow_scale);
// Picks the largest zoom factor of the table not above the amount (percent);
// no redraw.
void gimp_preview_set_scale_amount (GimpPreview *preview, gdouble scale_amount);

// Image coordinate shown at preview coordinate p: the exact quotient p / scale
// truncated toward zero.
gint64 p2i (gint p, gdouble scale);
// Last preview coordinate whose image coordinate is at most image_coordinate.
gint i2p (gint image_coordinate, gdouble scale);

// Re-centres for the current area and scale, repaints the unprocessed view and
// schedules an "update_preview".
void gimp_preview_update (GimpPreview *preview);
void gimp_preview_schedule_update (GimpPreview *preview);
gboolean gimp_preview_update_preview_idle_fun (gpointer data);
void gimp_preview_generate_update_event (GimpPreview *preview);
void gimp_preview_force_redraw (GimpPreview *preview);

// The owner's side of a render. Each returns FALSE once update_id is stale
// (neither -1 nor the newest request); the owner must then stop.
// Sets the progress bar and handles pending events, so handlers (and newer
// renders) may run inside the call.
gboolean gimp_preview_progress_set_fraction (GimpPreview *preview, gint update_id,
                                             gdouble fraction);
// One view row of width pixels of the given GimpImageType.
gboolean gimp_preview_draw_row (GimpPreview *preview, gint update_id, gint type, gint row,
                                const guchar *data);
// Row `row` of the update's image rectangle, image_width pixels in the
// drawable's format, scaled into every view row that shows it.
gboolean gimp_preview_draw_unscaled_row (GimpPreview *preview, gint update_id, gint type, gint row,
                                         const guchar *data);

// Copy w pixels into the pixbuf row y from column x.
void gimp_preview_image_draw_row (GtkImage *image, const guchar *src, gint x, gint y, gint w);
void gimp_preview_pixbuf_draw_row (GdkPixbuf *pixbuf, const guchar *src, gint x, gint y, gint w);
