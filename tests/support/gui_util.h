// Helpers for in-process GTK+ 2 tests: start GTK or skip, run the main loop
// until it is idle, put widgets on screen, and act as the user does with the
// pointer. Event handlers that read the real pointer (gtk_widget_get_pointer)
// see where the pointer was warped to, not the coordinates in a synthesized
// event, so the pointer helpers always warp first.
#pragma once

#include <gtk/gtk.h>

// Initialises GTK once; without a display the program exits with 77, the
// code the test runner reports as skipped.
void gui_init_or_skip();

// Runs every pending event and idle source, including ones they add, until
// nothing is left.
void gui_drain();

// A toplevel window holding child, placed at (x, y) on the screen (there is
// no window manager to move it) and shown; the loop is drained.
GtkWidget *gui_show_in_window(GtkWidget *child, int x, int y);

// Moves the X pointer to (x, y) relative to the widget's allocation.
void gui_warp_pointer(GtkWidget *widget, int x, int y);

// A button press or release (GDK_BUTTON_PRESS, GDK_BUTTON_RELEASE, ...) or a
// motion hint (GDK_MOTION_NOTIFY) at the current pointer, on the widget's
// window. gui_send delivers it at once with gtk_widget_event; gui_put queues
// it, so that the next main-loop iteration delivers it as it would a real one.
void gui_send(GtkWidget *widget, GdkEventType type, guint button = 1);
void gui_put(GtkWidget *widget, GdkEventType type, guint button = 1);

// Press button 1 at from, move to to, release there; coordinates relative to
// the widget's allocation.
void gui_drag(GtkWidget *widget, int from_x, int from_y, int to_x, int to_y);

// A pixel of an 8-bit pixbuf.
const guchar *gui_pixbuf_pixel(GdkPixbuf *pixbuf, int x, int y);
