// nitidor-cli view: shows an image in the preview widget, whose owner renders
// the visible area as it is, so that zooming, dragging and the widget's
// render protocol can be tried without GIMP.

// Drawables and pixel regions are the legacy 8-bit API the widget reads.
#define GIMP_DISABLE_DEPRECATION_WARNINGS

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include <gtk/gtk.h>

#include "cli/commands.h"
#include "cli/fail.h"
#include "cli/imageio.h"
#include "preview/gimppreview.h"

// Rows rendered between two progress reports.
static const int ROWS_PER_PROGRESS = 8;

// The share of the screen's smaller side the view may take at most.
static const double SCREEN_SHARE = 0.75;

static void view_usage(FILE *out)
{
  std::fputs("Usage: nitidor-cli view IN\n"
             "\n"
             "Shows the image file IN (PNG, TIFF or JPEG; a deeper one rounded to\n"
             "8 bits) in the plug-in's preview widget, as large as the image or up to\n"
             "three quarters of the screen, zoomed out so that the whole image shows\n"
             "(as far as the widget zooms out). Zoom with the \"-\" and \"+\" buttons\n"
             "and drag the image with the left mouse button; after every change the\n"
             "visible area is rendered row by row, as the plug-in renders its\n"
             "preview. Close the window to quit. Put -- before an IN whose name\n"
             "begins with '-'.\n",
             out);
}

static void view_render(GtkWidget *widget, GimpPreviewEvent *event, gpointer data) noexcept
{
  GimpPreview *preview = GIMP_PREVIEW(widget);
  GimpDrawable *drawable = static_cast<GimpDrawable *>(data);
  const GimpImageType type = gimp_drawable_type(drawable->drawable_id);

  GimpPixelRgn region;
  gimp_pixel_rgn_init(&region, drawable, event->image_x, event->image_y, event->image_width,
                      event->image_height, FALSE, FALSE);
  // GLib's allocator, which aborts rather than throws: this is a GTK callback.
  const size_t row_bytes = (size_t)event->image_width * drawable->bpp;
  const std::unique_ptr<guchar, void (*)(gpointer)> row(g_new(guchar, row_bytes), g_free);
  for (int r = 0; r < event->image_height; r++)
    {
      if (r % ROWS_PER_PROGRESS == 0 &&
          !gimp_preview_progress_set_fraction(preview, event->update_id,
                                              (double)r / event->image_height))
        return;
      gimp_pixel_rgn_get_row(&region, row.get(), event->image_x, event->image_y + r,
                             event->image_width);
      if (!gimp_preview_draw_unscaled_row(preview, event->update_id, type, r, row.get()))
        return;
    }
  gimp_preview_progress_set_fraction(preview, event->update_id, 1.0);
}

int cmd_view(int argc, char **argv)
{
  const char *path = nullptr;
  bool options = true;
  for (int i = 1; i < argc; i++)
    {
      const char *arg = argv[i];
      const bool option = options && arg[0] == '-' && arg[1];
      if (option && (!std::strcmp(arg, "--help") || !std::strcmp(arg, "-h")))
        {
          view_usage(stdout);
          return 0;
        }
      if (option && !std::strcmp(arg, "--"))
        options = false;
      else if (option || path)
        return command_fail("view", 2,
                            std::string("unexpected argument '") + arg +
                                "' (see nitidor-cli view --help)");
      else
        path = arg;
    }
  if (!path)
    return command_fail("view", 2, "no image file given (see nitidor-cli view --help)");

  if (!gtk_init_check(nullptr, nullptr))
    return command_fail("view", 1,
                        "cannot open a display: the viewer needs an X server (is DISPLAY set?)");

  Image image;
  std::string error;
  if (!image_load(path, &image, &error))
    return command_fail("view", 2, error);

  // The widget reads 8-bit tiles.
  GimpDrawable *drawable = gimp_drawable_get(image_to_drawable(image_8bit(image)));

  GtkWidget *window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "Nitidor view");
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);

  GdkScreen *screen = gdk_screen_get_default();
  const int side = std::max(image.width, image.height);
  const int room = (int)(std::min(gdk_screen_get_width(screen), gdk_screen_get_height(screen)) *
                         SCREEN_SHARE);
  const int size = std::max(1, std::min(side, room));
  // A percentage below 100 zooms out to the widget's nearest step.
  const double zoom = size < side ? 100.0 * size / side : 0.0;
  GtkWidget *preview = gimp_preview_new_with_args(drawable, size, zoom, TRUE);
  // Where even the smallest step leaves part of the image out, "-" goes on
  // to the whole image.
  GimpPreviewPrivate *priv = GIMP_PREVIEW(preview)->priv;
  if (priv->scale_index == 0 && gtk_widget_is_sensitive(GTK_WIDGET(priv->minus_button)))
    gtk_button_clicked(priv->minus_button);
  g_signal_connect(preview, "update_preview", G_CALLBACK(view_render), drawable);
  gtk_container_add(GTK_CONTAINER(window), preview);
  gtk_widget_show_all(window);

  gtk_main();

  gimp_drawable_detach(drawable);
  return 0;
}
