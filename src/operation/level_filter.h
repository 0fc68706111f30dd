// The filters of one operation: for each mipmap level GEGL renders at, the
// filter for the settings at that scale, designed once on first use and then
// shared by every chunk and thread until the settings change.
#pragma once

#include <map>
#include <memory>
#include <mutex>

#include "filter/matrix.h"
#include "settings/config.h"

// What the level's reduced pixels get, so that the result agrees with the
// full-size result reduced the same way: the blur and the filter's reach
// shrink with the pixels, neighbours 2^level pixels apart correlate as
// distant ones do, and the noise relative to the blurred signal keeps its
// strength (GEGL's box reduction averages noise away as it averages the
// picture). The filter's half-size stays within margin / 2^level.
NitidorConfig level_settings(const NitidorConfig &settings, int level, int margin);

// The margin around an output area that any level's filter reads, in
// full-size pixels.
int level_margin(const NitidorConfig &settings);

class LevelFilters
{
public:
  // The filter for the settings at the level; settings that give no usable
  // filter leave the picture as it is, as mat_size 0 does. Filters of earlier settings are forgotten (those in use stay
  // alive with their users).
  std::shared_ptr<const CMat> at(const NitidorConfig &settings, int level);

private:
  std::mutex lock_;
  NitidorConfig settings_ = {};
  std::map<int, std::shared_ptr<const CMat>> filters_;
};
