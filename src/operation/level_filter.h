// The filters of one operation: for each mipmap level GEGL renders at, the
// filter for the settings at that scale, made once on first use and then
// shared by every chunk and thread until the settings change.
#pragma once

#include <map>
#include <memory>
#include <mutex>

#include "filter/matrix.h"
#include "settings/config.h"

// The full-size filter as it acts on GEGL's reduced copy at the level (each
// pixel the mean of a 2^level square): exact where the picture is smooth at
// that scale. Its weights sum to one; its half-size is at most max_half.
CMat *reduced_filter(const CMat *full, int level, int max_half);

// The margin around an output area that the filters of the levels up to 3
// read, in full-size pixels; beyond level 3 they are cut to it.
int level_margin(const NitidorConfig &settings);

// What a filter is designed for: the settings, and a straight motion of the
// camera (length 0: none) combined with their disc and Gaussian.
struct FilterSettings
{
  NitidorConfig settings;
  double motion_length;  // pixels
  double motion_angle;   // degrees anticlockwise as seen
};

class LevelFilters
{
public:
  // The filter for the settings at the level; settings that give no usable
  // filter leave the picture as it is, as mat_size 0 does. Filters of
  // earlier settings are forgotten (those in use stay alive with their
  // users).
  std::shared_ptr<const CMat> at(const FilterSettings &settings, int level);

private:
  std::shared_ptr<const CMat> made(int level);  // with lock_ held

  std::mutex lock_;
  FilterSettings settings_ = {};
  std::map<int, std::shared_ptr<const CMat>> filters_;
};
