// The median of timings sorted from fastest to slowest.
#pragma once

#include <vector>

inline double median_of_sorted(const std::vector<double> &seconds)
{
  const size_t n = seconds.size();
  return n % 2 ? seconds[n / 2] : (seconds[n / 2 - 1] + seconds[n / 2]) / 2;
}
