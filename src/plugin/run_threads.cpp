#include "plugin/run_threads.h"

#include <algorithm>
#include <cmath>

#include <glib.h>

#include "common/threadpool.h"

bool run_threads_fit_filter = false;

namespace
{

// Filter weights per colour byte that one worker computes in the time GIMP
// takes to move a tile byte to the plug-in and a result byte back (measured
// with the AVX2 kernels, on 128 x 128 tiles).
constexpr double WEIGHTS_PER_WORKER = 55.0;

}  // namespace

int run_threads(int size, const TileSource *source)
{
  const int ncolors = source->has_alpha ? source->bpp - 1 : source->bpp;
  const double weights = (double)size * size * ncolors / source->bpp;
  const int workers = (int)std::ceil(weights / WEIGHTS_PER_WORKER);
  return std::min(1 + std::max(1, workers), (int)g_get_num_processors());
}

void run_threads_settle(int size, const TileSource *source)
{
  if (run_threads_fit_filter)
    thread_pool_suggest_threads(run_threads(size, source));
}
