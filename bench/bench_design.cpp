// Time to design the filter for the default blur at a few half-sizes, folded
// scheme, as the plug-in does on every change of settings.
#include <benchmark/benchmark.h>

#include <glib.h>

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

BENCHMARK_MAIN();
