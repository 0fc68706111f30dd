// Times what a user waits for after pressing Preview in the dialog: the
// filter's design and the hook's rendering of the view, until the last row
// is on screen. The real widget runs in a window (under an X server, e.g.
// Xvfb), on the in-memory host with GIMP's tile size, over the 6000 x 4000
// photo-like picture.
//
//   bench_preview MAT_SIZE ZOOM_PERCENT|whole VIEW_WIDTH VIEW_HEIGHT REPS
//
// The view shows the top left of the picture ("whole": all of it, zoomed out
// as far as "-" goes). Prints one line: the median and the fastest of REPS
// presses, in seconds, after one untimed press.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtk/gtk.h>

#include "common/threadpool.h"
#include "host/memhost.h"
#include "median.h"
#include "photo.h"
#include "plugin/nitidor.h"
#include "plugin/preview_hook.h"
#include "preview/gimppreview.h"

#pragma GCC diagnostic ignored "-Wdeprecated-declarations"

namespace
{

const int WIDTH = 6000, HEIGHT = 4000;

void drain()
{
  gdk_flush();
  while (gtk_events_pending())
    gtk_main_iteration_do(FALSE);
  // The X server has drawn what it was sent.
  gdk_display_sync(gdk_display_get_default());
}

// The Preview button's work: a new design and the rendering.
void press()
{
  set_matrix_needs_updating(TRUE);
  preview_render_new_filter();
  drain();
}

}  // namespace

int main(int argc, char **argv)
{
  if (argc != 6 || !gtk_init_check(&argc, &argv))
    {
      std::fputs("usage: bench_preview MAT_SIZE ZOOM_PERCENT|whole VIEW_WIDTH VIEW_HEIGHT REPS "
                 "(needs a display)\n",
                 stderr);
      return 2;
    }
  my_config = default_config;
  my_config.mat_size = std::atoi(argv[1]);
  const bool whole = std::string(argv[2]) == "whole";
  const double zoom = whole ? 1 : std::atof(argv[2]);
  const int view_width = std::atoi(argv[3]), view_height = std::atoi(argv[4]);
  const int reps = std::max(1, std::atoi(argv[5]));

  memhost::set_tile_size(128);
  const gint32 id = memhost::create_drawable(WIDTH, HEIGHT, GIMP_RGB_IMAGE);
  memhost::pixels(id) = photo_pixels(WIDTH, HEIGHT, 3);
  drawable = gimp_drawable_get(id);

  my_widgets.preview =
      gimp_preview_new_with_args(drawable, std::max(view_width, view_height), zoom, TRUE);
  GimpPreview *preview = GIMP_PREVIEW(my_widgets.preview);
  preview->max_width = view_width;
  preview->max_height = view_height;
  g_signal_connect(my_widgets.preview, "update_preview", G_CALLBACK(preview_callback), nullptr);
  GtkWidget *window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_container_add(GTK_CONTAINER(window), my_widgets.preview);
  gtk_widget_show_all(window);
  drain();
  gimp_preview_update(preview);
  drain();
  while (whole && gtk_widget_is_sensitive(GTK_WIDGET(preview->priv->minus_button)))
    gtk_button_clicked(preview->priv->minus_button);
  drain();

  std::vector<double> seconds;
  for (int i = 0; i <= reps; i++)
    {
      const auto start = std::chrono::steady_clock::now();
      press();
      const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
      if (i > 0)
        seconds.push_back(took.count());
    }
  std::sort(seconds.begin(), seconds.end());
  const double median = median_of_sorted(seconds);
  std::printf("preview mat_size=%d zoom=%g view=%dx%d threads=%d median=%.6f min=%.6f runs=%d\n",
              my_config.mat_size, preview->scale * 100, preview->width,
              preview->height, thread_pool_threads(), median, seconds.front(), reps);
  gtk_widget_destroy(window);
  gimp_drawable_detach(drawable);
  return 0;
}
