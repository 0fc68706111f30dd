// Times the convolution engine as the plug-in runs it, on the in-memory host
// with GIMP's tile size, over a 6000 x 4000 RGB photo-like picture:
//
//   bench_engine plain MAT_SIZE REPS    the first, plain engine (plain_conv.cpp)
//   bench_engine engine MAT_SIZE REPS   the engine of the product
//   bench_engine preview MAT_SIZE REPS  a preview re-render of a 400 x 400 view:
//                                       filter design, engine into a preview
//                                       sink, rows read back
//   bench_engine deep MAT_SIZE REPS [W H]
//                                       the plug-in's run on a 16-bit copy of
//                                       the picture (or of one of W x H): GEGL
//                                       reads, the float path, shadow writes
//                                       and the merge
//   bench_engine estimate AREA REPS     the settings estimate through the tile
//                                       source, on the whole picture (AREA 0)
//                                       or on an AREA x AREA square in its middle
//   bench_engine write FILE [W H]       saves the picture, or one of W x H
//                                       pixels, for the whole runs
//
// The engine's threads and instruction set come from NITIDOR_THREADS and
// NITIDOR_SIMD. Prints one line: the median and the fastest of REPS runs, in
// seconds, after one untimed warm-up run when REPS is more than 1.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <glib.h>

#include "cli/imageio.h"
#include "engine/conv.h"
#include "kernels/kernels.h"
#include "common/threadpool.h"
#include "pixels/source_input.h"
#include "host/memhost.h"
#include "median.h"
#include "photo.h"
#include "plain_conv.h"
#include "settings/config.h"
#include "settings/table.h"
#include "plugin/deep_run.h"

#pragma GCC diagnostic ignored "-Wdeprecated-declarations"

namespace
{

const int WIDTH = 6000, HEIGHT = 4000;

gboolean go_on(gpointer, gdouble) { return TRUE; }

using Convolve = void (*)(TileSource *, TileSink *, int, int, int, int, int, CMat *, int,
                          BdClosure *);

void run_whole(gint32 id, CMat *filter, Convolve convolve)
{
  GimpDrawable *drawable = gimp_drawable_get(id);
  TileSource source;
  TileSink sink;
  tile_source_init_from_drawable(&source, drawable, 0, 0, WIDTH, HEIGHT);
  tile_sink_init_from_drawable(&sink, drawable, 0, 0, WIDTH, HEIGHT);
  BdClosure closure;
  bd_closure_init(&closure, go_on, nullptr);
  convolve(&source, &sink, 0, 0, WIDTH, HEIGHT, 1, filter, 2 * filter->half_size + 1, &closure);
  gimp_drawable_flush(drawable);
  gimp_drawable_detach(drawable);
}

// What the preview hook does for one update of a view at 1:1 zoom.
void run_preview(gint32 id, const NitidorConfig &config)
{
  const int x = 2950, y = 1950, width = 400, height = 400;
  CMat *filter = design_filter(config, 1);
  GimpDrawable *drawable = gimp_drawable_get(id);
  TileSource source;
  TileSink sink;
  tile_source_init_from_drawable(&source, drawable, x, y, width, height);
  tile_sink_init_for_preview(&sink, drawable, x, y, width, height);
  BdClosure closure;
  bd_closure_init(&closure, go_on, nullptr);
  convolve_image(&source, &sink, x, y, width, height, 1, filter, 2 * config.mat_size + 1, &closure);
  std::vector<guchar> row((size_t)width * sink.bpp);
  for (int r = 0; r < height; r++)
    tile_sink_get_row(&sink, row.data(), x, y + r, width);
  tile_sink_free_buffers(&sink);
  gimp_drawable_detach(drawable);
  finish_c_mat(filter);
  g_free(filter);
}

void run_deep(gint32 id, CMat *filter)
{
  const gchar *error = nullptr;
  if (drawable_convolve_deep(id, 0, 0, memhost::drawable_width(id), memhost::drawable_height(id),
                             filter, post_filter_off, &error) != GIMP_PDB_SUCCESS)
    g_error("bench_engine: %s", error);
}

// What the plug-in's estimate reads and computes.
void run_estimate(gint32 id, int area)
{
  const int width = area ? area : WIDTH, height = area ? area : HEIGHT;
  const int x = (WIDTH - width) / 2, y = (HEIGHT - height) / 2;
  GimpDrawable *drawable = gimp_drawable_get(id);
  TileSource source;
  tile_source_init_from_drawable(&source, drawable, x, y, width, height);
  EstimateSource state;
  const Estimate estimate =
      estimate_settings(estimate_input_from_source(&state, &source, x, y, width, height));
  if (estimate.status == ESTIMATE_TOO_SMALL)
    std::fprintf(stderr, "bench_engine: %s\n", estimate.message.c_str());
  gimp_drawable_detach(drawable);
}

int usage()
{
  std::fputs("usage: bench_engine plain|engine|preview MAT_SIZE REPS | estimate AREA REPS |\n"
             "       deep MAT_SIZE REPS [W H] | write FILE [W H]\n",
             stderr);
  return 2;
}

}  // namespace

int main(int argc, char **argv)
{
  if (argc < 3)
    return usage();
  const std::string mode = argv[1];
  if (mode == "write")
    {
      const int width = argc > 4 ? std::atoi(argv[3]) : WIDTH;
      const int height = argc > 4 ? std::atoi(argv[4]) : HEIGHT;
      if (width < 1 || height < 1)
        return usage();
      Image image = {width, height, GIMP_RGB_IMAGE, photo_pixels(width, height, 3)};
      std::string error;
      if (!image_save(argv[2], image, &error))
        {
          std::fprintf(stderr, "bench_engine: %s\n", error.c_str());
          return 1;
        }
      return 0;
    }
  if (argc < 4 || (mode != "plain" && mode != "engine" && mode != "preview" && mode != "estimate" &&
                   mode != "deep"))
    return usage();
  NitidorConfig config = default_config;
  config.mat_size = std::atoi(argv[2]);
  const int reps = std::max(1, std::atoi(argv[3]));

  const bool deep = mode == "deep";
  const int width = deep && argc > 5 ? std::atoi(argv[4]) : WIDTH;
  const int height = deep && argc > 5 ? std::atoi(argv[5]) : HEIGHT;
  if (width < 1 || height < 1)
    return usage();
  memhost::set_tile_size(128);
  const gint32 id = memhost::create_drawable(width, height, GIMP_RGB_IMAGE);
  memhost::pixels(id) = photo_pixels(width, height, 3);
  if (deep)
    {
      // Converted as GIMP's Image > Precision does; the bytes are not used.
      memhost::set_image_precision(memhost::drawable_image(id), GIMP_PRECISION_U16_GAMMA);
      memhost::pixels(id) = std::vector<guchar>();
      gimp_plugin_enable_precision();
    }
  // The estimate needs no filter: its second argument is the area's side.
  CMat *filter = mode == "estimate" ? nullptr : design_filter(config, 1);

  // A warm-up run first (page faults, caches), unless a single run is asked
  // for: the plain engine at mat_size 25 takes minutes.
  std::vector<double> seconds;
  for (int i = reps > 1 ? 0 : 1; i <= reps; i++)
    {
      const auto start = std::chrono::steady_clock::now();
      if (mode == "preview")
        run_preview(id, config);
      else if (deep)
        run_deep(id, filter);
      else if (mode == "estimate")
        run_estimate(id, config.mat_size);
      else
        run_whole(id, filter, mode == "plain" ? plain_convolve_image : convolve_image);
      const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
      if (i > 0)
        seconds.push_back(took.count());
    }
  std::sort(seconds.begin(), seconds.end());
  const double median = median_of_sorted(seconds);
  std::printf("%s mat_size=%d threads=%d path=%s median=%.6f min=%.6f runs=%d\n", mode.c_str(),
              config.mat_size, mode == "plain" ? 1 : thread_pool_threads(),
              mode == "plain" ? "plain" : kernel_path()->name, median, seconds.front(), reps);
  if (filter)
    {
      finish_c_mat(filter);
      g_free(filter);
    }
  return 0;
}
