#include "operation/level_filter.h"

#include <glib.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace
{

// Levels up to this one get their reduced filter whole.
constexpr int WHOLE_LEVELS = 3;
// Of the interpolation kernel, each way.
constexpr int LOBES = 3;

double sinc(double x) { return x == 0 ? 1 : std::sin(M_PI * x) / (M_PI * x); }

// Lanczos' windowed sinc, in units of the reduced pixel.
double lanczos(double x) { return std::fabs(x) < LOBES ? sinc(x) * sinc(x / LOBES) : 0; }

struct FilterRelease
{
  void operator()(CMat *filter) const
  {
    finish_c_mat(filter);
    g_free(filter);
  }
};

bool same_settings(const FilterSettings &x, const FilterSettings &y)
{
  const NitidorConfig &a = x.settings, &b = y.settings;
  return a.mat_size == b.mat_size && a.radius == b.radius && a.gauss == b.gauss &&
         a.correlation == b.correlation && a.noise == b.noise &&
         x.motion_length == y.motion_length && x.motion_angle == y.motion_angle;
}

}  // namespace

int level_margin(const NitidorConfig &settings)
{
  return settings.mat_size + LOBES * (1 << WHOLE_LEVELS) - 1;
}

// GEGL's reduced copy holds the picture box-filtered and sampled every k
// pixels; a picture smooth at that scale is the sum of its samples'
// interpolation kernels. The full-size filter applied to that sum and
// sampled again is a filter on the samples: at each multiple n k, the
// full-size weights times the kernel centred there. (What the full-size
// result holds of finer detail, folded into the reduced copy, the reduced
// input no longer has.)
CMat *reduced_filter(const CMat *full, int level, int max_half)
{
  const int k = 1 << level, m = full->half_size;
  const int half = std::min((m + LOBES * k - 1) / k, max_half);
  std::vector<double> along((size_t)(2 * half + 1) * (2 * m + 1));
  for (int n = -half; n <= half; n++)
    for (int j = -m; j <= m; j++)
      along[(size_t)(n + half) * (2 * m + 1) + j + m] = lanczos((double)(n * k - j) / k);
  CMat *reduced = allocate_c_mat(half);
  double sum = 0;
  for (int y = -half; y <= half; y++)
    for (int x = -half; x <= half; x++)
      {
        const double *wx = &along[(size_t)(x + half) * (2 * m + 1)];
        const double *wy = &along[(size_t)(y + half) * (2 * m + 1)];
        double weight = 0;
        for (int j = -m; j <= m; j++)
          for (int i = -m; i <= m; i++)
            weight += wx[i + m] * wy[j + m] * c_mat_elt(const_cast<CMat *>(full), i, j);
        *c_mat_eltptr(reduced, x, y) = weight;
        sum += weight;
      }
  // Flat areas stay as they are, as with the full-size filter.
  for (int y = -half; y <= half; y++)
    for (int x = -half; x <= half; x++)
      *c_mat_eltptr(reduced, x, y) /= sum;
  return reduced;
}

std::shared_ptr<const CMat> LevelFilters::at(const FilterSettings &settings, int level)
{
  // Made under the lock: the other chunks wait for this one design instead
  // of each making its own.
  std::lock_guard<std::mutex> hold(lock_);
  if (!same_settings(settings, settings_))
    {
      filters_.clear();
      settings_ = settings;
    }
  return made(level);
}

std::shared_ptr<const CMat> LevelFilters::made(int level)
{
  std::shared_ptr<const CMat> &filter = filters_[level];
  if (filter)
    return filter;
  CMat *made;
  if (level > 0)
    made = reduced_filter(this->made(0).get(), level, level_margin(settings_.settings) >> level);
  else if (!(made = design_filter(settings_.settings, TRUE, settings_.motion_length,
                                  settings_.motion_angle)))
    {
      made = allocate_c_mat(0);
      *made->center = 1;
    }
  filter.reset(made, FilterRelease());
  return filter;
}
