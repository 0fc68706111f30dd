// Driving the plug-in's dialog in a real GIMP from outside, as a user does:
// the window found by its title, clicks, typing and screenshots through
// xdotool and ImageMagick on the X display of the test (DISPLAY). Where to
// click is measured at run time: the same dialog is opened in-process on a
// drawable of the same size, with the same theme, and its widgets' positions
// are read off; the real window must then have the same size.
#pragma once

#include <glib.h>

#include <map>
#include <string>
#include <vector>

#include "settings/config.h"

// The 40 bytes GIMP stores for the settings (mat_size, four zero bytes, the
// four doubles), each in decimal followed by a space, as a Script-Fu script
// prints a byte vector.
std::string stored_settings_text(const NitidorConfig &config);

// A rectangle in window coordinates.
struct Box
{
  int x = 0, y = 0, width = 0, height = 0;
};

struct DialogLayout
{
  int width = 0, height = 0;  // the window
  // The action area's buttons by label, the spin buttons by their labels
  // ("Matrix Size", "Radius", ...), "Estimate", the blur kind's "Blur",
  // "Length" and "Angle", and the preview's zoom buttons "-" and "+".
  std::map<std::string, Box> widgets;
  Box view;                      // the preview's picture
  int xoffset = 0, yoffset = 0;  // the drawable pixel it starts with (at 100 %)
  // Zoomed out as far as "-" goes: the picture, how many clicks it took and
  // the preview's geometry there (its scale and size).
  Box farthest;
  int zoom_out_clicks = 0;
  double farthest_scale = 0;
};

// The dialog of an RGB drawable of this size as it opens (with Camera shake
// chosen when shake is true), measured in-process; the window is gone again
// when this returns.
DialogLayout dialog_layout_measure(int width, int height, bool shake = false);

// A window's pixels, RGB, rows packed.
struct Screenshot
{
  int width = 0, height = 0;
  std::vector<guchar> rgb;

  // The pixels of a box, rows packed; empty when it does not fit.
  std::vector<guchar> area(const Box &box) const;
};

// Polls up to `tries` times, 0.1 s apart, for a visible window with exactly
// this title whose process is not `other_than_pid`; 0 when none came. A new
// process may get the X window id of one that has ended, so windows of
// successive runs are told apart by their process.
unsigned long x_window_wait(const std::string &title, int other_than_pid, int tries);
// The process that made the window (its _NET_WM_PID), or 0 when the window
// is gone.
int x_window_pid(unsigned long window);
// The window's size as the X server has it; false when it is gone.
bool x_window_size(unsigned long window, int *width, int *height);

// A screenshot through the file at path; empty when it failed.
Screenshot x_window_shot(unsigned long window, const std::string &path);
// Screenshots until two in a row are the same and `changed` (when given)
// holds for the latest, at most `tries` times 0.1 s apart, or until the
// window has gone; the last one.
Screenshot x_window_shot_settled(unsigned long window, const std::string &path, int tries,
                                 bool (*changed)(const Screenshot &shot,
                                                 const void *data) = nullptr,
                                 const void *data = nullptr);

// Gives the window the keyboard focus, as a window manager would on a click.
void x_window_focus(unsigned long window);

// Button 1 clicked `count` times at the centre of a box (three clicks select
// an entry's text), keys typed and one key pressed, to the window.
void x_click(unsigned long window, const Box &box, int count = 1);
void x_type(const std::string &text);
// The wheel turned `steps` notches at a point of the window with Ctrl held,
// away from the user (zoom in) when positive, towards them when negative.
void x_ctrl_scroll(unsigned long window, int x, int y, int steps);
void x_key(const std::string &key);
