#include "operation/level_filter.h"

#include <glib.h>

#include <cmath>
#include <algorithm>

namespace
{

// The largest level whose filter reaches as far as at full size plus one
// reduced pixel; beyond it the reach is cut to the margin.
constexpr int ROUNDED_LEVELS = 3;

// The Gaussian part of the blur model is not normalised: its sum, which
// shrinks with the pixels, scales how the design weighs the noise.
double gaussian_sum(double gauss, int m)
{
  CMat kernel;
  make_gaussian_convolution(gauss, &kernel, m);
  double sum = 0;
  for (int y = -m; y <= m; y++)
    for (int x = -m; x <= m; x++)
      sum += c_mat_elt(&kernel, x, y);
  finish_c_mat(&kernel);
  return sum;
}

struct FilterRelease
{
  void operator()(CMat *filter) const
  {
    finish_c_mat(filter);
    g_free(filter);
  }
};

bool same_settings(const NitidorConfig &a, const NitidorConfig &b)
{
  return a.mat_size == b.mat_size && a.radius == b.radius && a.gauss == b.gauss &&
         a.correlation == b.correlation && a.noise == b.noise;
}

}  // namespace

int level_margin(const NitidorConfig &settings)
{
  return settings.mat_size + (1 << ROUNDED_LEVELS);
}

NitidorConfig level_settings(const NitidorConfig &settings, int level, int margin)
{
  if (level <= 0)
    return settings;
  const double scale = std::ldexp(1.0, -level);
  NitidorConfig reduced = settings;
  reduced.mat_size = std::min((int)std::ceil(settings.mat_size * scale), margin >> level);
  reduced.radius = settings.radius * scale;
  reduced.gauss = settings.gauss * scale;
  reduced.correlation = std::pow(settings.correlation, 1.0 / scale);
  const double sums = gaussian_sum(reduced.gauss, reduced.mat_size) /
                      gaussian_sum(settings.gauss, settings.mat_size);
  reduced.noise = settings.noise * scale * scale * sums * sums;
  return reduced;
}

std::shared_ptr<const CMat> LevelFilters::at(const NitidorConfig &settings, int level)
{
  std::lock_guard<std::mutex> hold(lock_);
  if (!same_settings(settings, settings_))
    {
      filters_.clear();
      settings_ = settings;
    }
  auto found = filters_.find(level);
  if (found != filters_.end())
    return found->second;
  // Designed under the lock: the other chunks of the level wait for this
  // one design instead of each making its own.
  CMat *designed = design_filter(level_settings(settings, level, level_margin(settings)), TRUE);
  if (!designed)
    {
      designed = allocate_c_mat(0);
      *designed->center = 1;
    }
  std::shared_ptr<const CMat> filter(designed, FilterRelease());
  filters_[level] = filter;
  return filter;
}
