// Drawables are the legacy 8-bit API the plug-in uses.
#define GIMP_DISABLE_DEPRECATION_WARNINGS

#include "support/gimp_interactive.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "cli/imageio.h"
#include "host/memhost.h"
#include "settings/config.h"
#include "settings/table.h"
#include "plugin/nitidor.h"
#include "preview/gimppreview.h"
#include "support/dialog_driver.h"
#include "support/gui_util.h"

namespace
{

// In the order of the entries array in dialog_layout_measure, which pairs the two by index; the
// labels become keys of layout.widgets.
const char *const SPIN_LABELS[5] = {"Matrix Size", "Radius", "Gauss", "Correlation", "Noise"};

// The widget's place relative to its toplevel window, the coordinates x_click takes. GTK
// translates coordinates only between realised widgets, so the window must have been shown.
Box box_in_window(GtkWidget *widget)
{
  Box box;
  GtkAllocation allocation;
  gtk_widget_get_allocation(widget, &allocation);
  gtk_widget_translate_coordinates(widget, gtk_widget_get_toplevel(widget), 0, 0, &box.x, &box.y);
  box.width = allocation.width;
  box.height = allocation.height;
  return box;
}

// Where GtkImage paints its pixbuf: aligned in its allocation, inside the
// padding.
Box picture_in_window(GtkImage *image)
{
  GtkWidget *widget = GTK_WIDGET(image);
  GdkPixbuf *pixbuf = gtk_image_get_pixbuf(image);
  gfloat xalign, yalign;
  gint xpad, ypad;
  gtk_misc_get_alignment(GTK_MISC(image), &xalign, &yalign);
  gtk_misc_get_padding(GTK_MISC(image), &xpad, &ypad);
  Box box = box_in_window(widget);
  const int width = gdk_pixbuf_get_width(pixbuf), height = gdk_pixbuf_get_height(pixbuf);
  // The slack left after picture and padding is shared out by the alignment. In an allocation 200
  // wide, a picture of 100 with padding 5 and alignment 0.5 leaves 90, so it starts 45 + 5 = 50
  // from the left. floor also rounds a negative slack down, where a plain cast would round it
  // towards zero.
  box.x += xpad + (int)std::floor((box.width - (width + 2 * xpad)) * xalign);
  box.y += ypad + (int)std::floor((box.height - (height + 2 * ypad)) * yalign);
  // Set last, because the alignment above needs the allocation's size.
  box.width = width;
  box.height = height;
  return box;
}

// Runs a program to its end; its standard output, or the empty string.
std::string command_output(std::vector<std::string> args, bool *ok = nullptr)
{
  // argv points into the strings of args, which is taken by value to be writable; they must stay
  // untouched until the spawn returns.
  std::vector<gchar *> argv;
  for (std::string &arg : args)
    argv.push_back(&arg[0]);
  argv.push_back(nullptr);
  gchar *out = nullptr;
  gint status = -1;
  const gboolean ran = g_spawn_sync(nullptr, argv.data(), nullptr,
                                    GSpawnFlags(G_SPAWN_SEARCH_PATH | G_SPAWN_STDERR_TO_DEV_NULL),
                                    nullptr, nullptr, &out, nullptr, &status, nullptr);
  // A program that ran but failed still has its output returned, so a caller that cares about the
  // exit status must pass ok.
  std::string text = ran && out ? out : "";
  g_free(out);
  if (ok)
    *ok = ran && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  return text;
}

// The step between tries in the waiting loops: ten tries take at least about a second, plus the
// time of the commands.
void pause_briefly() { std::this_thread::sleep_for(std::chrono::milliseconds(100)); }

}  // namespace

// The settings as decimal byte values, each followed by a space: mat_size in bytes 0 to 3, zeros
// in 4 to 7, then four doubles of 8 bytes from byte 8, which makes 40. On a little-endian machine
// a mat_size of 6 starts the text with "6 0 0 0 0 0 0 0 ".
std::string stored_settings_text(const NitidorConfig &config)
{
  guchar bytes[40] = {};
  std::memcpy(bytes, &config.mat_size, 4);
  const double reals[4] = {config.radius, config.gauss, config.correlation, config.noise};
  std::memcpy(bytes + 8, reals, sizeof reals);
  std::string text;
  for (guchar b : bytes)
    text += std::to_string(b) + " ";
  return text;
}

// Opens the real dialog on an in-memory RGB drawable and records where its parts lie. The
// plug-in's state is global, so it is set before dialog() is called, and the motion and drawable
// are reset afterwards.
DialogLayout dialog_layout_measure(int width, int height, bool shake)
{
  gui_init_or_skip();
  memhost::reset();
  const gint32 id = memhost::create_drawable(width, height, GIMP_RGB_IMAGE);
  drawable = gimp_drawable_get(id);
  my_config = default_config;
  matrix.reset();
  matrix_needs_updating = TRUE;
  run_flag = FALSE;
  my_motion = {shake, 0, 0};

  DialogLayout layout;
  // Handed over before dialog() is called, as the window to measure does not exist yet. It fills
  // layout by reference, so layout must outlive the dialog.
  dialog_drive([&layout] {
    GtkWidget *window = dialog_window();
    GtkAllocation allocation;
    gtk_widget_get_allocation(window, &allocation);
    layout.width = allocation.width;
    layout.height = allocation.height;
    // The list is a fresh one to be freed here; the buttons in it still belong to the dialog.
    GList *buttons =
        gtk_container_get_children(GTK_CONTAINER(gtk_dialog_get_action_area(GTK_DIALOG(window))));
    for (GList *l = buttons; l; l = l->next)
      layout.widgets[gtk_button_get_label(GTK_BUTTON(l->data))] =
          box_in_window(GTK_WIDGET(l->data));
    g_list_free(buttons);
    GtkWidget *entries[5] = {setting_entry("mat_size"), setting_entry("radius"),
                             setting_entry("gauss"), setting_entry("correlation"),
                             setting_entry("noise")};
    for (int i = 0; i < 5; i++)
      layout.widgets[SPIN_LABELS[i]] = box_in_window(entries[i]);
    layout.widgets["Estimate"] = box_in_window(my_widgets.estimate_button);
    layout.widgets["Blur"] = box_in_window(my_widgets.blur_kind);
    layout.widgets["Length"] = box_in_window(setting_entry("motion_length"));
    layout.widgets["Angle"] = box_in_window(setting_entry("motion_angle"));
    GimpPreview *preview = GIMP_PREVIEW(my_widgets.preview);
    // The picture and offsets are taken before the zooming below, which changes the view.
    layout.view = picture_in_window(preview->priv->image);
    layout.xoffset = preview->xoffset;
    layout.yoffset = preview->yoffset;
    GtkWidget *minus = GTK_WIDGET(preview->priv->minus_button);
    layout.widgets["-"] = box_in_window(minus);
    layout.widgets["+"] = box_in_window(GTK_WIDGET(preview->priv->plus_button));
    // Ends when the preview makes the button insensitive at its smallest scale; the count tells a
    // caller how many clicks that takes.
    while (gtk_widget_is_sensitive(minus))
      {
        gtk_button_clicked(GTK_BUTTON(minus));
        layout.zoom_out_clicks++;
      }
    // Lets the pending resizes and redraws happen, so that the picture measured next is the
    // zoomed-out one.
    while (gtk_events_pending())
      gtk_main_iteration();
    layout.farthest = picture_in_window(preview->priv->image);
    layout.farthest_scale = preview->scale;
  });
  dialog();
  // The window goes before the drawable it was opened on; the pointer is then cleared, since
  // detaching frees what it points to.
  dialog_window_destroy();
  my_motion = {0, 0, 0};
  gimp_drawable_detach(drawable);
  drawable = nullptr;
  return layout;
}

// The RGB bytes of the box, row by row, or nothing when the box is not wholly inside the shot. In
// a shot 100 wide, a box at (10, 2) starts at byte (2 x 100 + 10) x 3 = 630.
std::vector<guchar> Screenshot::area(const Box &box) const
{
  std::vector<guchar> pixels;
  if (box.x < 0 || box.y < 0 || box.x + box.width > width || box.y + box.height > height)
    return pixels;
  for (int y = box.y; y < box.y + box.height; y++)
    {
      const guchar *row = &rgb[((size_t)y * width + box.x) * 3];
      pixels.insert(pixels.end(), row, row + (size_t)box.width * 3);
    }
  return pixels;
}

// Polls for a visible window with this title that belongs to another process than other_than_pid;
// 0 when the tries run out. The title goes into a regular expression anchored at both ends, so
// special characters in it act as such.
unsigned long x_window_wait(const std::string &title, int other_than_pid, int tries)
{
  for (int i = 0; i < tries; i++)
    {
      const std::string found =
          command_output({"xdotool", "search", "--onlyvisible", "--name", "^" + title + "$"});
      char *end = nullptr;
      for (const char *p = found.c_str(); *p; p = end)
        {
          // Reads one window number after another. After the last one just a newline is left,
          // strtoul finds no digits and sets end to p, and the loop stops.
          const unsigned long window = std::strtoul(p, &end, 10);
          if (end == p)
            break;
          // A window whose process is unknown gives 0 and is passed over.
          const int pid = window ? x_window_pid(window) : 0;
          if (pid && pid != other_than_pid)
            return window;
        }
      pause_briefly();
    }
  return 0;
}

bool x_window_size(unsigned long window, int *width, int *height)
{
  bool ok = false;
  const std::string shell =
      command_output({"xdotool", "getwindowgeometry", "--shell", std::to_string(window)}, &ok);
  if (!ok)
    return false;
  // The numbers follow the names directly, hence the 6 and 7 characters skipped below. On failure
  // the caller's width and height stay untouched.
  const size_t w = shell.find("WIDTH="), h = shell.find("HEIGHT=");
  if (w == std::string::npos || h == std::string::npos)
    return false;
  *width = std::atoi(shell.c_str() + w + 6);
  *height = std::atoi(shell.c_str() + h + 7);
  return true;
}

// 0 when the process cannot be told, which x_window_shot_settled takes as the sign that the window
// has gone.
int x_window_pid(unsigned long window)
{
  bool ok = false;
  const std::string pid = command_output({"xdotool", "getwindowpid", std::to_string(window)}, &ok);
  return ok ? std::atoi(pid.c_str()) : 0;
}

Screenshot x_window_shot(unsigned long window, const std::string &path)
{
  Screenshot shot;
  bool ok = false;
  // PNG24: plain 8-bit RGB, whatever colours the window holds. import waits
  // for ever on a window that has gone.
  command_output({"timeout", "20", "import", "-window", std::to_string(window), "PNG24:" + path},
                 &ok);
  Image image;
  std::string error;
  // A failure, a timeout included, gives a shot with empty rgb. The type check keeps to three
  // bytes per pixel, which Screenshot::area counts on.
  if (!ok || !image_load(path, &image, &error) || image.type != GIMP_RGB_IMAGE)
    return shot;
  shot.width = image.width;
  shot.height = image.height;
  shot.rgb = std::move(image.pixels);
  return shot;
}

// Repeats the shot until two in a row are equal and changed, if given, accepts the picture. When
// the tries run out the last shot is returned although it never settled; with tries at 1 the first
// shot is returned unchecked.
Screenshot x_window_shot_settled(unsigned long window, const std::string &path, int tries,
                                 bool (*changed)(const Screenshot &shot, const void *data),
                                 const void *data)
{
  Screenshot last = x_window_shot(window, path);
  for (int i = 1; i < tries; i++)
    {
      pause_briefly();
      Screenshot shot = x_window_shot(window, path);
      // The window has gone.
      if (shot.rgb.empty() && !x_window_pid(window))
        return shot;
      // A failed shot does not count as settled, yet it replaces last, so two equal good shots
      // must follow it: A, failed, A, A settles at the fourth.
      const bool settled =
          !shot.rgb.empty() && shot.rgb == last.rgb && (!changed || changed(shot, data));
      last = std::move(shot);
      if (settled)
        break;
    }
  return last;
}

// x_type and x_key name no window and act on the focused one, so this goes first; --sync waits
// until the focus has moved.
void x_window_focus(unsigned long window)
{
  command_output({"xdotool", "windowfocus", "--sync", std::to_string(window)});
}

// Clicks the middle of the box with the left button: x 20 and width 10 give 25.
void x_click(unsigned long window, const Box &box, int count)
{
  command_output({"xdotool", "mousemove", "--window", std::to_string(window),
                  std::to_string(box.x + box.width / 2), std::to_string(box.y + box.height / 2),
                  "click", "--repeat", std::to_string(count), "1"});
}

// Positive steps turn the wheel up (X button 4), negative ones down (button 5). One command holds
// ctrl around the clicks and releases it, so it does not stay pressed for later input.
void x_ctrl_scroll(unsigned long window, int x, int y, int steps)
{
  command_output({"xdotool", "mousemove", "--window", std::to_string(window), std::to_string(x),
                  std::to_string(y), "keydown", "ctrl", "click", "--repeat",
                  std::to_string(std::abs(steps)), steps > 0 ? "4" : "5", "keyup", "ctrl"});
}

void x_type(const std::string &text) { command_output({"xdotool", "type", "--delay", "20", text}); }

void x_key(const std::string &key) { command_output({"xdotool", "key", key}); }
