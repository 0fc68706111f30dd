// The preview widget: its type, construction, layout, zoom and drag
// navigation. What it shows and the owner's row drawing protocol are in
// gimppreview_render.cpp.

#include "common/fatal.h"
#include "preview/gimppreview.h"
#include "preview/gimppreview_private.h"

#include <cmath>

// Builds a GTK container of a picture, a progress bar and an optional zoom row, and keeps the part
// of the drawable in view as a scale and an offset in view pixels. The zoom buttons choose a
// scale, dragging moves the offset, and a new allocation changes the room; each then asks for a
// new picture. Sizes and offsets go through p2i and i2p, so that layout, zoom and drag count
// pixels alike. The entries below must stay in ascending order, because the search for a scale and
// the buttons step through them by index.
const gdouble preview_scale[PREVIEW_SCALE_COUNT] = {
  1.0 / 6, 1.0 / 5, 1.0 / 4, 1.0 / 3, 1.0 / 2, 1,  2,  3,  4,  5,  6,
  7,       8,       9,       10,      11,      12, 13, 14, 15, 16,
};

guint gimp_preview_signals[LAST_SIGNAL];
// Kept so that destroy and finalize can chain up to GtkContainer's own handlers.
static GtkContainerClass *parent_class;

// Height of the progress bar under the image.
static const gint PROGRESS_HEIGHT = 10;

static void gimp_preview_class_init (gpointer g_class, gpointer class_data);
static void gimp_preview_init (GTypeInstance *instance, gpointer g_class);
static void gimp_preview_destroy (GtkObject *object);
static void gimp_preview_finalize (GObject *object);
static void gimp_preview_size_request (GtkWidget *widget, GtkRequisition *requisition);
static void gimp_preview_size_allocate (GtkWidget *widget, GtkAllocation *allocation);
static void gimp_preview_forall (GtkContainer *container, gboolean include_internals,
                                 GtkCallback callback, gpointer callback_data);
static void gimp_preview_plus_callback (GtkWidget *widget, gpointer data);
static void gimp_preview_minus_callback (GtkWidget *widget, gpointer data);
static gboolean gimp_preview_event (GtkWidget *widget, GdkEvent *event, gpointer data);
static void gimp_preview_image_set_size (GimpPreview *preview, gint w, gint h);

// Registers the type on the first call and returns the stored id afterwards; registering the same
// name twice would fail in GObject.
GType
gimp_preview_get_type (void)
{
  static GType preview_type = 0;

  if (!preview_type)
    {
      static const GTypeInfo preview_info = {
        sizeof (GimpPreviewClass),
        NULL,
        NULL,
        gimp_preview_class_init,
        NULL,
        NULL,
        sizeof (GimpPreview),
        0,
        gimp_preview_init,
        NULL,
      };
      preview_type =
          g_type_register_static (GTK_TYPE_CONTAINER, "GimpPreview", &preview_info, (GTypeFlags) 0);
    }
  return preview_type;
}

static void
gimp_preview_class_init (gpointer g_class, gpointer)
{
  GimpPreviewClass *klass = (GimpPreviewClass *) g_class;
  GObjectClass *object_class = G_OBJECT_CLASS (klass);
  GtkObjectClass *gtk_object_class = GTK_OBJECT_CLASS (klass);
  GtkWidgetClass *widget_class = GTK_WIDGET_CLASS (klass);
  GtkContainerClass *container_class = GTK_CONTAINER_CLASS (klass);

  parent_class = (GtkContainerClass *) g_type_class_peek_parent (klass);

  // The argument is a plain pointer, which GObject passes on without copying, so the event behind
  // it has to stay valid until the emission returns.
  gimp_preview_signals[UPDATE_PREVIEW] =
      g_signal_new ("update_preview", G_TYPE_FROM_CLASS (klass), G_SIGNAL_RUN_FIRST,
                    G_STRUCT_OFFSET (GimpPreviewClass, update_preview), NULL, NULL,
                    g_cclosure_marshal_VOID__POINTER, G_TYPE_NONE, 1, G_TYPE_POINTER);
  gimp_preview_signals[PREVIEW_CHANGED] =
      g_signal_new ("preview_changed", G_TYPE_FROM_CLASS (klass), G_SIGNAL_RUN_FIRST,
                    G_STRUCT_OFFSET (GimpPreviewClass, preview_changed), NULL, NULL,
                    g_cclosure_marshal_VOID__VOID, G_TYPE_NONE, 0);

  klass->update_preview = NULL;
  klass->preview_changed = NULL;

  widget_class->size_request = gimp_preview_size_request;
  widget_class->size_allocate = gimp_preview_size_allocate;
  // GTK reaches a container's children through forall. These children are parented directly rather
  // than added, so without this override they would not be mapped or drawn.
  container_class->forall = gimp_preview_forall;
  // Release children, buffers and idle sources when the dialog goes away.
  gtk_object_class->destroy = gimp_preview_destroy;
  object_class->finalize = gimp_preview_finalize;
}

// The widget gets no window of its own, so its allocation is in the parent window's coordinates;
// that is why size_allocate adds x and y to the children's places. The label is made here, not
// with the buttons, so that the zoom text can be set even when no button row exists.
static void
gimp_preview_init (GTypeInstance *instance, gpointer)
{
  GimpPreview *preview = (GimpPreview *) instance;

  NITIDOR_ASSERT (GIMP_IS_PREVIEW (preview));

  gtk_widget_set_has_window (GTK_WIDGET (preview), FALSE);
  gtk_container_set_resize_mode (GTK_CONTAINER (preview), GTK_RESIZE_IMMEDIATE);

  // Zero-filled: no drag, ids 0, no children yet.
  preview->priv = g_new0 (GimpPreviewPrivate, 1);
  preview->priv->zoom_label = GTK_LABEL (gtk_label_new (""));
}

// GTK may run destroy more than once, so each child is tested and its pointer cleared. The private
// record and the pixel buffers stay until finalize, since a rendering that is still on the stack
// may touch them after the dialog is gone.
static void
gimp_preview_destroy (GtkObject *object)
{
  GimpPreview *preview = GIMP_PREVIEW (object);
  GimpPreviewPrivate *priv = preview->priv;

  // Pending idle callbacks carry the preview as their data.
  while (g_source_remove_by_user_data (preview))
    ;

  // A render still running inside a progress call must stop, and with an
  // empty view any row it still hands in with id -1 draws nothing.
  priv->update_id++;
  preview->width = preview->height = 0;
  preview->max_width = preview->max_height = 0;

  if (priv->in_drag)
    {
      // The grab has to go while the event box still exists; left in place, it would keep
      // directing input to a dead widget.
      gtk_grab_remove (GTK_WIDGET (priv->event_box));
      priv->in_drag = FALSE;
    }

  if (priv->button_box)
    {
      gtk_widget_unparent (GTK_WIDGET (priv->button_box));
      // The buttons and the label belong to the row and go with it, so their pointers are dropped
      // here instead of being released one by one.
      priv->button_box = NULL;
      priv->minus_button = priv->plus_button = NULL;
    }
  else if (priv->zoom_label)
    {
      // Never packed, so still floating.
      g_object_ref_sink (priv->zoom_label);
      g_object_unref (priv->zoom_label);
    }
  priv->zoom_label = NULL;

  if (priv->progress_bar)
    {
      gtk_widget_unparent (GTK_WIDGET (priv->progress_bar));
      priv->progress_bar = NULL;
    }
  if (priv->event_box)
    {
      gtk_widget_unparent (GTK_WIDGET (priv->event_box));
      priv->event_box = NULL;
      priv->image = NULL;
    }

  // The parent's handler destroys the children that forall reports, which by now are none.
  GTK_OBJECT_CLASS (parent_class)->destroy (object);
}

// Runs once, when the last reference goes. The row buffers and the columns are reached through
// priv, so priv is freed after them; g_free accepts the ones that were not allocated.
static void
gimp_preview_finalize (GObject *object)
{
  GimpPreview *preview = GIMP_PREVIEW (object);

  g_free (preview->buffer);
  g_free (preview->priv->row_buffers[0]);
  g_free (preview->priv->row_buffers[1]);
  g_free (preview->priv->columns);
  g_free (preview->priv);

  G_OBJECT_CLASS (parent_class)->finalize (object);
}

// Coordinates

gint64
p2i (gint p, gdouble scale)
{
  // Long double keeps the quotient from rounding up to an integer: at the
  // 20 % entry (slightly above 1/5) p / scale lies just below 5p.
  return (gint64) ((long double) p / (long double) scale);
}

// The inverse of p2i: the last view pixel whose image coordinate does not exceed the given one.
// The first guess lies above the answer and the loop walks down, so rounding in the product cannot
// matter. For coordinate 4 at scale 2 it starts at 11 and stops at 9, as p2i gives 5 for 11 and 10
// and 4 for 9. Thus i2p of the last column, plus one, is the drawable's width in view pixels: 10
// for 5 columns.
gint
i2p (gint image_coordinate, gdouble scale)
{
  gint p = (gint) ((image_coordinate + 1) * scale) + 1;

  NITIDOR_ASSERT (p2i (p, scale) > image_coordinate);
  while (p2i (p, scale) > image_coordinate)
    p--;
  return p;
}

// Construction and zoom

static void
gimp_preview_set_zoom_label (GimpPreview *preview, gdouble scale)
{
  gchar text[16];

  // The whole drawable's scale is of no table: two digits, so that a large
  // drawable does not read 0%.
  if (preview->priv->whole)
    g_snprintf (text, sizeof text, "%.2g%%", scale * 100);
  else
    g_snprintf (text, sizeof text, "%d%%", (gint) (scale * 100));
  gtk_label_set_text (preview->priv->zoom_label, text);
}

// Compares the drawable's size in view pixels with the room. A drawable 3000 wide takes 500 pixels
// at 1/6, so it does not fit a room of 400.
static gboolean
gimp_preview_fits (GimpPreview *preview, gdouble scale)
{
  return i2p (preview->drawable->width - 1, scale) + 1 <= preview->max_width
         && i2p (preview->drawable->height - 1, scale) + 1 <= preview->max_height;
}

// Whether the table's smallest entry still leaves part of the drawable out
// of view, so that zooming out further can show all of it.
static gboolean
gimp_preview_whole_is_smaller (GimpPreview *preview)
{
  return preview->max_width > 0 && preview->max_height > 0
         && !gimp_preview_fits (preview, preview_scale[0]);
}

// The largest scale at which the whole drawable fits into the room.
static gdouble
gimp_preview_whole_scale (GimpPreview *preview)
{
  gdouble scale = MIN ((gdouble) preview->max_width / preview->drawable->width,
                       (gdouble) preview->max_height / preview->drawable->height);
  // The quotients may round up to a size one pixel too large.
  while (!gimp_preview_fits (preview, scale))
    scale = std::nextafter (scale, 0.0);
  return scale;
}

// Minus is off once the whole drawable is shown, and at the smallest entry when that already shows
// everything. Plus is on in the whole view, where it leads back to the smallest entry. Without a
// button row there is nothing to do.
static void
gimp_preview_buttons_update (GimpPreview *preview)
{
  GimpPreviewPrivate *priv = preview->priv;

  if (!priv->button_box)
    return;
  gtk_widget_set_sensitive (GTK_WIDGET (priv->minus_button),
                            !priv->whole
                                && (priv->scale_index > 0 || gimp_preview_whole_is_smaller (preview)));
  gtk_widget_set_sensitive (GTK_WIDGET (priv->plus_button),
                            priv->whole || priv->scale_index < PREVIEW_SCALE_COUNT - 1);
}

// Gives the scale that suits the present room and brings the label and buttons in line with it. It
// leaves preview->scale alone, because gimp_preview_recompute_sizes still needs the old value to
// find the centre of the view.
gdouble
gimp_preview_current_scale (GimpPreview *preview)
{
  GimpPreviewPrivate *priv = preview->priv;

  // The room may have grown since the whole view was chosen. Once the smallest entry shows the
  // entire drawable, the whole view has no purpose and the widget falls back to that entry;
  // scale_index is already 0, as the whole view is entered from there.
  if (priv->whole && !gimp_preview_whole_is_smaller (preview))
    {
      priv->whole = FALSE;
      gimp_preview_set_zoom_label (preview, preview_scale[0]);
    }
  // Whether "-" can go below the table depends on the room.
  if (priv->scale_index == 0)
    gimp_preview_buttons_update (preview);
  if (!priv->whole)
    return preview_scale[priv->scale_index];
  const gdouble scale = gimp_preview_whole_scale (preview);
  gimp_preview_set_zoom_label (preview, scale);
  return scale;
}

// Takes a percentage, where 0 stands for the default entry. 40 gives 1/3, the largest entry not
// above 0.4; 33 lies just below 1/3 and gives 1/4; a value under the smallest entry gives that
// entry. The label, sizes and offsets are not touched, so the caller has to bring them up to date.
void
gimp_preview_set_scale_amount (GimpPreview *preview, gdouble scale_amount)
{
  g_return_if_fail (GIMP_IS_PREVIEW (preview));

  gint index = PREVIEW_SCALE_DEFAULT;

  if (scale_amount != 0)
    {
      gdouble a = scale_amount / 100;

      // The largest entry not above a; index 0 below the second entry.
      index = 0;
      while (index < PREVIEW_SCALE_COUNT - 1 && !(a < preview_scale[index + 1]))
        index++;
    }
  preview->priv->scale_index = index;
  preview->priv->whole = FALSE;
  preview->scale = preview_scale[index];
}

GtkWidget *
gimp_preview_new (GimpDrawable *drawable)
{
  return gimp_preview_new_with_args (drawable, -1, 0.0, TRUE);
}

// The drawable's pointer is stored, so the drawable must outlive the widget's use of it. The
// children are shown here but the preview itself is not; that is left to the caller.
GtkWidget *
gimp_preview_new_with_args (GimpDrawable *drawable, gint size, gdouble scale_amount,
                            gint allow_scale)
{
  g_return_val_if_fail (drawable != NULL, NULL);

  // A size below 1 could hold no view at all.
  if (size < 1)
    size = 100;

  GimpPreview *preview = GIMP_PREVIEW (g_object_new (GIMP_TYPE_PREVIEW, NULL));
  GimpPreviewPrivate *priv = preview->priv;

  gimp_preview_set_scale_amount (preview, scale_amount);
  gimp_preview_set_zoom_label (preview, preview->scale);

  preview->drawable = drawable;
  preview->has_alpha = gimp_drawable_has_alpha (drawable->drawable_id);
  // Must be set before the image is sized, since gimp_preview_image_set_size cuts its arguments to
  // this room and would otherwise make an empty view.
  preview->max_width = preview->max_height = size;

  priv->event_box = GTK_EVENT_BOX (gtk_event_box_new ());
  priv->image = GTK_IMAGE (gtk_image_new ());
  gtk_misc_set_padding (GTK_MISC (priv->image), 0, 0);
  gtk_misc_set_alignment (GTK_MISC (priv->image), 0.5, 0.5);
  gtk_container_add (GTK_CONTAINER (priv->event_box), GTK_WIDGET (priv->image));

  gimp_preview_image_set_size (preview, size, size);

  gtk_widget_set_parent (GTK_WIDGET (priv->event_box), GTK_WIDGET (preview));
  // With motion hints GDK holds back further motion events until the pointer is queried, so a slow
  // rendering does not face a queue of stale positions.
  gtk_widget_set_events (GTK_WIDGET (priv->event_box),
                         GDK_POINTER_MOTION_HINT_MASK | GDK_BUTTON_MOTION_MASK
                             | GDK_BUTTON_PRESS_MASK | GDK_BUTTON_RELEASE_MASK);
  g_signal_connect (priv->event_box, "event", G_CALLBACK (gimp_preview_event), preview);

  priv->progress_bar = GTK_PROGRESS_BAR (gtk_progress_bar_new ());
  gtk_widget_set_parent (GTK_WIDGET (priv->progress_bar), GTK_WIDGET (preview));
  gtk_widget_set_size_request (GTK_WIDGET (priv->progress_bar), -1, PROGRESS_HEIGHT);
  gtk_widget_show (GTK_WIDGET (priv->progress_bar));

  // Without the row the label stays unpacked and the button pointers stay NULL. The zoom callbacks
  // are connected only here, which is why gimp_preview_zoom_to can use the row without a test.
  if (allow_scale)
    {
      priv->button_box = GTK_HBOX (gtk_hbox_new (FALSE, 0));
      gtk_container_set_resize_mode (GTK_CONTAINER (priv->button_box), GTK_RESIZE_IMMEDIATE);
      gtk_container_set_border_width (GTK_CONTAINER (priv->button_box), 4);
      gtk_widget_set_parent (GTK_WIDGET (priv->button_box), GTK_WIDGET (preview));

      priv->minus_button = GTK_BUTTON (gtk_button_new_with_label ("-"));
      priv->plus_button = GTK_BUTTON (gtk_button_new_with_label ("+"));
      GtkBox *box = GTK_BOX (priv->button_box);
      gtk_box_pack_start (box, GTK_WIDGET (priv->minus_button), TRUE, FALSE, 0);
      gtk_box_pack_start (box, GTK_WIDGET (priv->zoom_label), TRUE, FALSE, 0);
      gtk_box_pack_start (box, GTK_WIDGET (priv->plus_button), TRUE, FALSE, 0);
      g_signal_connect (priv->minus_button, "clicked", G_CALLBACK (gimp_preview_minus_callback),
                        preview);
      g_signal_connect (priv->plus_button, "clicked", G_CALLBACK (gimp_preview_plus_callback),
                        preview);
      gtk_widget_show (GTK_WIDGET (priv->minus_button));
      gtk_widget_show (GTK_WIDGET (priv->plus_button));
      gtk_widget_show (GTK_WIDGET (priv->zoom_label));
      gtk_widget_show (GTK_WIDGET (priv->button_box));
    }

  gtk_widget_show (GTK_WIDGET (priv->image));
  gtk_widget_show (GTK_WIDGET (priv->event_box));

  gimp_preview_update (preview);

  return GTK_WIDGET (preview);
}

// Layout

static void
gimp_preview_button_requisition (GimpPreview *preview, GtkRequisition *requisition)
{
  requisition->width = requisition->height = 0;
  if (preview->priv->button_box)
    gtk_widget_size_request (GTK_WIDGET (preview->priv->button_box), requisition);
}

// Asks for the room last allocated, or the size given at construction, plus the bar and the
// buttons: a room of 100 with a button row 30 high requests a height of 140.
static void
gimp_preview_size_request (GtkWidget *widget, GtkRequisition *requisition)
{
  GimpPreview *preview = GIMP_PREVIEW (widget);
  GimpPreviewPrivate *priv = preview->priv;
  GtkRequisition buttons, child;

  gimp_preview_button_requisition (preview, &buttons);
  // Only the button row's size counts, but GTK expects every child to be
  // asked before it is allocated (its request and allocate flags).
  if (priv->progress_bar)
    gtk_widget_size_request (GTK_WIDGET (priv->progress_bar), &child);
  if (priv->event_box)
    gtk_widget_size_request (GTK_WIDGET (priv->event_box), &child);

  requisition->width = MAX (buttons.width, preview->max_width);
  requisition->height = buttons.height + PROGRESS_HEIGHT + preview->max_height;
}

static void
gimp_preview_size_allocate (GtkWidget *widget, GtkAllocation *allocation)
{
  GimpPreview *preview = GIMP_PREVIEW (widget);
  GimpPreviewPrivate *priv = preview->priv;
  GtkAllocation current;

  gtk_widget_get_allocation (widget, &current);
  // An unchanged allocation leaves the room as it was, so laying out and repainting again would be
  // wasted work.
  if (current.x == allocation->x && current.y == allocation->y && current.width == allocation->width
      && current.height == allocation->height)
    return;
  gtk_widget_set_allocation (widget, allocation);

  GtkRequisition buttons;
  gimp_preview_button_requisition (preview, &buttons);

  gint x = allocation->x, y = allocation->y, w = allocation->width, h = allocation->height;
  // Space is dealt out from the bottom: the buttons first, then the bar, and the image gets the
  // rest. With h 140 and buttons 30 high, above is 110 and the image 100. With h 35, above is 5,
  // the bar shrinks to 5 and the image to 0, so the parts still add up to h.
  gint above = MAX (0, h - buttons.height);
  gint image_h = MAX (0, above - PROGRESS_HEIGHT);

  if (priv->button_box)
    {
      GtkAllocation box = { x, y + above, w, h - above };
      gtk_widget_size_allocate (GTK_WIDGET (priv->button_box), &box);
    }
  if (priv->progress_bar)
    {
      GtkAllocation bar = { x, y + image_h, w, above - image_h };
      gtk_widget_size_allocate (GTK_WIDGET (priv->progress_bar), &bar);
    }
  if (priv->event_box)
    {
      GtkAllocation area = { x, y, w, image_h };
      gtk_widget_size_allocate (GTK_WIDGET (priv->event_box), &area);
    }

  if (gtk_widget_get_mapped (widget))
    gdk_window_invalidate_rect (gtk_widget_get_window (widget), allocation, FALSE);

  // A mere move of the widget ends here; a new picture is needed only when the room's size
  // differs. The new room is stored before the update is asked for, so that the update works with
  // it.
  if (w != preview->max_width || image_h != preview->max_height)
    {
      preview->max_width = w;
      preview->max_height = image_h;
      gimp_preview_update (preview);
    }
}

// Reports the direct children whether or not internals are asked for. The tests matter after
// destroy, which leaves these pointers NULL.
static void
gimp_preview_forall (GtkContainer *container, gboolean, GtkCallback callback,
                     gpointer callback_data)
{
  GimpPreviewPrivate *priv = GIMP_PREVIEW (container)->priv;

  if (priv->button_box)
    callback (GTK_WIDGET (priv->button_box), callback_data);
  if (priv->progress_bar)
    callback (GTK_WIDGET (priv->progress_bar), callback_data);
  if (priv->event_box)
    callback (GTK_WIDGET (priv->event_box), callback_data);
}

// Cuts the size to the room and, if it differs from the current one, replaces the pixbuf and the
// buffers. Their old contents are lost and the new ones are not initialised, so the view has to be
// drawn again, and pointers into the old buffers are no longer valid.
static void
gimp_preview_image_set_size (GimpPreview *preview, gint w, gint h)
{
  GimpPreviewPrivate *priv = preview->priv;

  w = MIN (w, preview->max_width);
  h = MIN (h, preview->max_height);
  if (w == preview->width && h == preview->height)
    return;

  // GdkPixbuf has no empty images; an area without rows or columns shows none.
  if (w > 0 && h > 0)
    {
      GdkPixbuf *pixbuf = gdk_pixbuf_new (GDK_COLORSPACE_RGB, FALSE, 8, w, h);
      gtk_image_set_from_pixbuf (priv->image, pixbuf);
      // The image widget holds its own reference, so this one is dropped.
      g_object_unref (pixbuf);
    }
  else
    gtk_image_clear (priv->image);

  preview->width = w;
  preview->height = h;

  g_free (priv->row_buffers[0]);
  g_free (priv->row_buffers[1]);
  g_free (preview->buffer);
  // Three bytes per pixel, matching the RGB pixbuf. For an empty view g_malloc returns NULL, which
  // g_free accepts next time.
  priv->row_buffers[0] = (guchar *) g_malloc (w * 3);
  priv->row_buffers[1] = (guchar *) g_malloc (w * 3);
  preview->buffer = (guchar *) g_malloc ((w + 16) * (h + 16) * 4);
}

void
gimp_preview_recompute_sizes (GimpPreview *preview, gdouble new_scale)
{
  // The centre of the view in image coordinates, taken with the old scale and size; this has to
  // come before both are replaced. Going from scale 1 to 2 with a view of 100 at offset 0, cx is
  // 50, its last view pixel is 101 and the new offset is 51, so column 50 stays in the middle.
  gint cx = (gint) ((preview->xoffset + preview->width * 0.5) / preview->scale);
  gint cy = (gint) ((preview->yoffset + preview->height * 0.5) / preview->scale);
  gint nw = i2p (preview->drawable->width - 1, new_scale) + 1;
  gint nh = i2p (preview->drawable->height - 1, new_scale) + 1;

  gimp_preview_image_set_size (preview, nw, nh);
  preview->scale = new_scale;

  preview->xoffset =
      CLAMP (i2p (cx, new_scale) - preview->width / 2, 0, MAX (0, nw - preview->width));
  preview->yoffset =
      CLAMP (i2p (cy, new_scale) - preview->height / 2, 0, MAX (0, nh - preview->height));

  // An empty view passes these as well: p2i (-1, scale) is negative.
  NITIDOR_ASSERT (p2i (preview->width - 1, preview->scale) < preview->drawable->width);
  NITIDOR_ASSERT (p2i (preview->height - 1, preview->scale) < preview->drawable->height);
}

// The common end of both zoom buttons, which must have set whole and scale_index beforehand. The
// sizes and offsets are settled before the picture is asked for, so the rendering sees the new
// area.
static void
gimp_preview_zoom_to (GimpPreview *preview)
{
  GimpPreviewPrivate *priv = preview->priv;
  const gdouble scale =
      priv->whole ? gimp_preview_whole_scale (preview) : preview_scale[priv->scale_index];

  gimp_preview_set_zoom_label (preview, scale);
  // The label's width may have changed.
  gtk_container_resize_children (GTK_CONTAINER (priv->button_box));
  gimp_preview_buttons_update (preview);

  gimp_preview_recompute_sizes (preview, scale);
  gimp_preview_update_preview (preview);
}

static void
gimp_preview_plus_callback (GtkWidget *, gpointer data)
{
  GimpPreview *preview = GIMP_PREVIEW (data);
  GimpPreviewPrivate *priv = preview->priv;

  // Leaving the whole view keeps scale_index at 0, so the first step in lands on the smallest
  // table entry rather than the second.
  if (priv->whole)
    priv->whole = FALSE;
  else if (priv->scale_index < PREVIEW_SCALE_COUNT - 1)
    priv->scale_index++;
  else
    return;
  gimp_preview_zoom_to (preview);
}

static void
gimp_preview_minus_callback (GtkWidget *, gpointer data)
{
  GimpPreview *preview = GIMP_PREVIEW (data);
  GimpPreviewPrivate *priv = preview->priv;

  // Steps down the table, and below its first entry to the whole drawable if that entry still cuts
  // part of it off. Since whole is set only at index 0, the first test cannot be true in the whole
  // view.
  if (priv->scale_index > 0)
    priv->scale_index--;
  else if (!priv->whole && gimp_preview_whole_is_smaller (preview))
    priv->whole = TRUE;
  else
    return;
  gimp_preview_zoom_to (preview);
}

// Dragging

static gboolean
gimp_preview_event (GtkWidget *widget, GdkEvent *event, gpointer data)
{
  GimpPreview *preview = GIMP_PREVIEW (data);
  GimpPreviewPrivate *priv = preview->priv;
  gint px, py;

  switch (event->type)
    {
    case GDK_BUTTON_PRESS:
      if (event->button.button != 1)
        break;
      // Whatever is rendering now is for a view about to change.
      priv->update_id++;
      gtk_widget_get_pointer (widget, &px, &py);
      // A second press without a release must not stack a second grab.
      if (!priv->in_drag)
        gtk_grab_add (widget);
      priv->in_drag = TRUE;
      priv->drag_x = px;
      priv->drag_y = py;
      priv->drag_xoffset = preview->xoffset;
      priv->drag_yoffset = preview->yoffset;
      gimp_preview_update_preview (preview);
      break;

    case GDK_MOTION_NOTIFY:
      {
        if (!priv->in_drag)
          break;
        // The query also lets GDK send the next motion event, which the hint mask withholds until
        // then.
        gtk_widget_get_pointer (widget, &px, &py);
        // Reckoned from the press and not from the previous motion, so cutting at an edge leaves
        // no lasting error. The picture follows the pointer: pressed at 60 and now at 40, the
        // offset grows by 20.
        gint nx = priv->drag_xoffset - (px - priv->drag_x);
        gint ny = priv->drag_yoffset - (py - priv->drag_y);
        gint limit_x = i2p (preview->drawable->width - 1, preview->scale) - preview->width;
        gint limit_y = i2p (preview->drawable->height - 1, preview->scale) - preview->height;
        // When the drawable is wholly in view the limit is negative, and the inner MAX holds the
        // offset at 0.
        preview->xoffset = MIN (MAX (nx, 0), MAX (limit_x, 0));
        preview->yoffset = MIN (MAX (ny, 0), MAX (limit_y, 0));
        gimp_preview_update_preview (preview);
        break;
      }

    case GDK_BUTTON_RELEASE:
      if (event->button.button != 1 || !priv->in_drag)
        break;
      gtk_grab_remove (widget);
      priv->in_drag = FALSE;
      gimp_preview_update_preview (preview);
      break;

    default:
      break;
    }
  // FALSE lets GTK carry on with its own handling of the event.
  return FALSE;
}
