// Driving the plug-in's settings dialog from inside its own main loop, as a
// user would while dialog() waits in gtk_main.
#pragma once

#include <gtk/gtk.h>
#include <libgimp/gimp.h>

#include <functional>

// Schedules steps to run once, from an idle callback of the next dialog's
// main loop, after everything pending at its start (the first preview
// request included) has run. Call it before dialog(), run() or the dialog
// command. Unless the steps ended the dialog, it ends after them as if
// cancelled.
void dialog_drive(std::function<void()> steps);

// The window of the dialog the steps ran in, while it exists.
GtkWidget *dialog_window();

// Clicks the button of the dialog's action area that has the label.
void dialog_press(const char *label);

// Destroys a dialog window left on screen (dialog() never destroys its own)
// and runs what that leaves pending.
void dialog_window_destroy();

// Runs the handler every time the preview's progress bar is set, which the
// preview does inside a rendering just before it dispatches pending events.
// The handler gets the fraction. The connection lasts as long as the bar.
void progress_watch(GtkWidget *preview, std::function<void(double fraction)> handler);

// The interactive run of the drawable, as GIMP starts it; its status.
GimpPDBStatusType run_interactive(gint32 drawable_id);
