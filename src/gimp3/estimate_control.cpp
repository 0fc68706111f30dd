#include "gimp3/estimate_control.h"

#include "gimp3/estimate_procedure.h"
#include "gimp3/procedure.h"

namespace
{

struct EstimateControl
{
  GimpDrawable *drawable;
  GimpProcedureConfig *config;
  GtkWidget *label;
};

void busy_cursor_set(GtkWidget *widget, bool busy)
{
  GdkWindow *window = gtk_widget_get_window(gtk_widget_get_toplevel(widget));
  if (!window)
    return;
  GdkDisplay *display = gdk_window_get_display(window);
  GdkCursor *cursor = busy ? gdk_cursor_new_for_display(display, GDK_WATCH) : nullptr;
  gdk_window_set_cursor(window, cursor);
  if (cursor)
    g_object_unref(cursor);
  // The estimate runs without returning to the main loop.
  gdk_display_flush(display);
}

void estimate_clicked(GtkButton *button, gpointer data) noexcept
{
  EstimateControl *control = static_cast<EstimateControl *>(data);
  if (const char *refusal = estimate_refusal(control->drawable))
    {
      gtk_label_set_text(GTK_LABEL(control->label), refusal);
      return;
    }
  busy_cursor_set(GTK_WIDGET(button), true);
  const Estimate estimate = drawable_estimate(control->drawable);
  busy_cursor_set(GTK_WIDGET(button), false);
  gtk_label_set_text(GTK_LABEL(control->label), estimate.message.c_str());
  if (estimate.status == ESTIMATE_TOO_SMALL)
    return;
  const EstimatedSettings &s = estimate.settings;
  // One change for the preview rather than five.
  g_object_freeze_notify(G_OBJECT(control->config));
  settings_set(control->config, {s.mat_size, s.radius, s.gauss, s.correlation, s.noise});
  g_object_thaw_notify(G_OBJECT(control->config));
}

void control_free(gpointer data, GClosure *) { delete static_cast<EstimateControl *>(data); }

}  // namespace

GtkWidget *estimate_control_new(GimpDrawable *drawable, GimpProcedureConfig *config)
{
  GtkWidget *box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 6);
  GtkWidget *button = gtk_button_new_with_mnemonic("_Estimate");
  gtk_widget_set_halign(button, GTK_ALIGN_START);
  gtk_box_pack_start(GTK_BOX(box), button, FALSE, FALSE, 0);
  GtkWidget *label = gtk_label_new("");
  gtk_label_set_line_wrap(GTK_LABEL(label), TRUE);
  gtk_label_set_xalign(GTK_LABEL(label), 0.0);
  gtk_label_set_max_width_chars(GTK_LABEL(label), 48);
  // Room for the longest message, so that a message never resizes the
  // window and with it the preview.
  gtk_widget_set_size_request(label, -1, 72);
  gtk_box_pack_start(GTK_BOX(box), label, FALSE, FALSE, 0);
  g_signal_connect_data(button, "clicked", G_CALLBACK(estimate_clicked),
                        new EstimateControl{drawable, config, label}, control_free,
                        GConnectFlags(0));
  gtk_widget_show_all(box);
  return box;
}
