/*
 * Runs a test's steps inside the dialog's own main loop. dialog_drive queues a heap copy of them
 * as an idle source; once the loop gets to it, steps_run records the dialog's window, calls the
 * steps and quits the loop. dialog_press and dialog_window_destroy then work on that recorded
 * window.
 */
#include "support/dialog_driver.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "cli/run_call.h"
#include "plugin/nitidor.h"
#include "preview/gimppreview.h"
#include "support/gui_util.h"

namespace
{

GtkWidget *window = nullptr;

gboolean steps_run(gpointer data)
{
  auto *steps = static_cast<std::function<void()> *>(data);
  window = gtk_widget_get_toplevel(my_widgets.preview);
  // GObject sets window back to null when the widget is destroyed, so later checks never see a
  // stale pointer.
  g_object_add_weak_pointer(G_OBJECT(window), (gpointer *)&window);
  gui_drain();
  (*steps)();
  // A second quit of the same loop does nothing.
  gtk_main_quit();
  // Returning FALSE removes the source, so the copy is used once and freed here.
  delete steps;
  return FALSE;
}

void progress_notified(GObject *bar, GParamSpec *, gpointer data)
{
  (*static_cast<std::function<void(double)> *>(data))(
      gtk_progress_bar_get_fraction(GTK_PROGRESS_BAR(bar)));
}

// GObject calls this when the connection goes away, which ties the handler's life to it.
void handler_free(gpointer data, GClosure *)
{
  delete static_cast<std::function<void(double)> *>(data);
}

}  // namespace

void dialog_drive(std::function<void()> steps)
{
  // Below the preview's own idle callback (300).
  g_idle_add_full(400, steps_run, new std::function<void()>(std::move(steps)), nullptr);
}

GtkWidget *dialog_window() { return window; }

void dialog_press(const char *label)
{
  ASSERT_NE(window, nullptr) << "no dialog to press " << label << " in";
  GtkWidget *found = nullptr;
  GList *buttons =
      gtk_container_get_children(GTK_CONTAINER(gtk_dialog_get_action_area(GTK_DIALOG(window))));
  // Labels are compared as set on the button, so a mnemonic underscore counts.
  for (GList *l = buttons; l; l = l->next)
    if (!std::strcmp(gtk_button_get_label(GTK_BUTTON(l->data)), label))
      found = GTK_WIDGET(l->data);
  // Frees only the list; the buttons still belong to the dialog.
  g_list_free(buttons);
  ASSERT_NE(found, nullptr) << "no button " << label;
  gtk_button_clicked(GTK_BUTTON(found));
}

void dialog_window_destroy()
{
  if (window)
    gtk_widget_destroy(window);
  gui_drain();
}

void progress_watch(GtkWidget *preview, std::function<void(double fraction)> handler)
{
  g_signal_connect_data(
      GIMP_PREVIEW(preview)->priv->progress_bar, "notify::fraction", G_CALLBACK(progress_notified),
      new std::function<void(double)>(std::move(handler)), handler_free, (GConnectFlags)0);
}

GimpPDBStatusType run_interactive(gint32 drawable_id)
{
  // The settings passed are not read in this mode.
  std::vector<GimpParam> params = run_arguments(GIMP_RUN_INTERACTIVE, drawable_id, default_config);
  gint nvalues = 0;
  GimpParam *values = nullptr;
  run(PROCEDURE_NAME, (gint)params.size(), params.data(), &nvalues, &values);
  return values[0].data.d_status;
}
