/*
 * Simulates a user's mouse on GTK widgets inside the test process. Positions come from the real X
 * pointer: a warp moves it, and the event built afterwards reads it back, so the warp has to come
 * before the send or put. Widgets need a realized GdkWindow, which showing them in a window and
 * draining the loop provides.
 */
#include "support/gui_util.h"

#include <cstdio>
#include <cstdlib>

void gui_init_or_skip()
{
  static bool initialised = false;
  if (initialised)
    return;
  if (!gtk_init_check(nullptr, nullptr))
    {
      std::fprintf(stderr, "no X display: skipping the GUI tests\n");
      std::exit(77);
    }
  initialised = true;
}

void gui_drain()
{
  // Waits for the X server to handle the requests sent so far, so that events they cause can be
  // seen as pending below.
  gdk_flush();
  while (gtk_events_pending())
    gtk_main_iteration_do(FALSE);
}

GtkWidget *gui_show_in_window(GtkWidget *child, int x, int y)
{
  GtkWidget *window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_container_add(GTK_CONTAINER(window), child);
  gtk_window_move(GTK_WINDOW(window), x, y);
  gtk_widget_show_all(window);
  gui_drain();
  return window;
}

// The widget's allocation origin in root window coordinates.
static void widget_origin(GtkWidget *widget, int *x, int *y)
{
  gdk_window_get_origin(gtk_widget_get_window(widget), x, y);
  // A widget without its own window draws on its parent's, so its allocation offset is added: a
  // parent window at (100, 50) and an allocation at (10, 20) give (110, 70).
  if (!gtk_widget_get_has_window(widget))
    {
      GtkAllocation allocation;
      gtk_widget_get_allocation(widget, &allocation);
      *x += allocation.x;
      *y += allocation.y;
    }
}

void gui_warp_pointer(GtkWidget *widget, int x, int y)
{
  int ox, oy;
  widget_origin(widget, &ox, &oy);
  GdkDisplay *display = gtk_widget_get_display(widget);
  gdk_display_warp_pointer(display, gtk_widget_get_screen(widget), ox + x, oy + y);
  // The server has processed the warp on return, so a following event is built from the new
  // position.
  gdk_display_sync(display);
}

static GdkEvent *make_event(GtkWidget *widget, GdkEventType type, guint button)
{
  GdkEvent *event = gdk_event_new(type);
  GdkWindow *window = gtk_widget_get_window(widget);
  int x, y, root_x, root_y;
  gtk_widget_get_pointer(widget, &x, &y);
  gdk_window_get_origin(window, &root_x, &root_y);
  // Event coordinates are relative to the event's window.
  if (!gtk_widget_get_has_window(widget))
    {
      GtkAllocation allocation;
      gtk_widget_get_allocation(widget, &allocation);
      x += allocation.x;
      y += allocation.y;
    }
  root_x += x;
  root_y += y;

  if (type == GDK_MOTION_NOTIFY)
    {
      GdkEventMotion *motion = &event->motion;
      // The event owns a reference to its window, which gdk_event_free drops.
      motion->window = GDK_WINDOW(g_object_ref(window));
      motion->send_event = TRUE;
      motion->time = GDK_CURRENT_TIME;
      motion->x = x;
      motion->y = y;
      motion->x_root = root_x;
      motion->y_root = root_y;
      motion->state = GDK_BUTTON1_MASK;
      motion->is_hint = TRUE;
      motion->device = gdk_device_get_core_pointer();
    }
  else
    {
      GdkEventButton *press = &event->button;
      press->window = GDK_WINDOW(g_object_ref(window));
      press->send_event = TRUE;
      press->time = GDK_CURRENT_TIME;
      press->x = x;
      press->y = y;
      press->x_root = root_x;
      press->y_root = root_y;
      press->button = button;
      // X reports the button state from just before the event, so button 1 counts as held on
      // release but not on press.
      press->state = type == GDK_BUTTON_RELEASE ? GDK_BUTTON1_MASK : 0;
      press->device = gdk_device_get_core_pointer();
    }
  return event;
}

void gui_send(GtkWidget *widget, GdkEventType type, guint button)
{
  GdkEvent *event = make_event(widget, type, button);
  gtk_widget_event(widget, event);
  gdk_event_free(event);
}

void gui_put(GtkWidget *widget, GdkEventType type, guint button)
{
  GdkEvent *event = make_event(widget, type, button);
  // The queue gets its own copy, so this one is still freed here.
  gdk_event_put(event);
  gdk_event_free(event);
}

void gui_drag(GtkWidget *widget, int from_x, int from_y, int to_x, int to_y)
{
  gui_warp_pointer(widget, from_x, from_y);
  gui_send(widget, GDK_BUTTON_PRESS);
  gui_warp_pointer(widget, to_x, to_y);
  gui_send(widget, GDK_MOTION_NOTIFY);
  gui_send(widget, GDK_BUTTON_RELEASE);
}

const guchar *gui_pixbuf_pixel(GdkPixbuf *pixbuf, int x, int y)
{
  int bytes = gdk_pixbuf_get_n_channels(pixbuf) * gdk_pixbuf_get_bits_per_sample(pixbuf) / 8;
  // Rows may be padded, hence the rowstride: with 3 channels and a rowstride of 12, pixel (2, 1)
  // starts at byte 12 + 6 = 18. The pointer is into the pixbuf's own memory, and x and y are not
  // range-checked.
  return gdk_pixbuf_get_pixels(pixbuf) + y * gdk_pixbuf_get_rowstride(pixbuf) + x * bytes;
}
