// Time to design the filter for the default blur at a few half-sizes, folded
// scheme, as the plug-in does on every change of settings; beside it, the
// same half-sizes for a straight motion (the half turn's folding) and for a
// kernel of the user's own (the full system).
#include <benchmark/benchmark.h>

#include <glib.h>

#include <vector>

#include "settings/config.h"
#include "settings/table.h"

static void design(benchmark::State &state)
{
  NitidorConfig config = default_config;
  config.mat_size = (gint32)state.range(0);
  for (auto _ : state)
    {
      CMat *filter = design_filter(config, 1);
      benchmark::DoNotOptimize(filter);
      finish_c_mat(filter);
      g_free(filter);
    }
}
BENCHMARK(design)->Arg(5)->Arg(10)->Arg(12)->Arg(25)->Unit(benchmark::kMillisecond);

static void design_motion(benchmark::State &state)
{
  NitidorConfig config = default_config;
  config.mat_size = (gint32)state.range(0);
  for (auto _ : state)
    {
      CMat *filter = design_filter(config, 1, 15, 30);
      benchmark::DoNotOptimize(filter);
      finish_c_mat(filter);
      g_free(filter);
    }
}
BENCHMARK(design_motion)->Arg(5)->Arg(12)->Arg(25)->Unit(benchmark::kMillisecond);

static void design_user_kernel(benchmark::State &state)
{
  NitidorConfig config = default_config;
  config.mat_size = (gint32)state.range(0);
  // A hooked streak of 3 x 5 pixels.
  const std::vector<double> image = {1, 2, 3, 0, 0, 0, 0, 4, 0, 0, 0, 0, 5, 6, 7};
  UserKernel kernel;
  user_kernel_from_values(image, 5, 3, &kernel);
  for (auto _ : state)
    {
      CMat *filter = design_filter(config, 1, 0, 0, &kernel);
      benchmark::DoNotOptimize(filter);
      finish_c_mat(filter);
      g_free(filter);
    }
}
BENCHMARK(design_user_kernel)->Arg(5)->Arg(12)->Arg(25)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
