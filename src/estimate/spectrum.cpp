/*
 * Turns the sampled patches into one radial power curve, plus two half curves for checking its
 * stability. Patches with a usable channel are transformed on the thread pool, each task keeping a
 * quarter of the power and a single figure for detail. The calling thread then drops the patches
 * with little detail and averages the rest bin by bin. The level of unit white noise is returned
 * beside the curve, so that powers can be read as noise variances.
 */
#include "estimate/spectrum.h"

#include <algorithm>
#include <cmath>
#include <complex>

#include "common/threadpool.h"

namespace
{

typedef std::complex<double> Complex;

// A patch with less than this share of the most detailed patch's detail is
// left out of the spectrum.
const double detail_share = 0.25;

// Shared by all pool tasks: task i reads patches[i] and writes only power[i] and detail[i], so no
// lock is needed as long as both vectors are sized beforehand.
struct SpectrumJob
{
  const PatchSet *set;
  double max_clipped;
  std::vector<const Patch *> patches;
  // Per patch, the power at frequencies 0 <= u, v <= patch_size / 2.
  std::vector<std::vector<double>> power;
  // Per patch, the power summed over the upper half of the bins: its detail.
  std::vector<double> detail;
};

bool channel_usable(const Patch &patch, int c, double max_clipped)
{
  return patch.clipped[c] <= max_clipped;
}

// In-place radix-2 Fourier transform of patch_size values spaced stride
// apart.
void fft(Complex *data, int stride)
{
  const int n = patch_size;
  // Puts the values in bit-reversed order, which needs patch_size to be a power of two. j counts
  // with the carry running down from the top bit: for 128 values, i = 1, 2, 3 give j = 64, 32, 96.
  // Swapping only where i < j keeps a pair from being swapped back.
  for (int i = 1, j = 0; i < n; i++)
    {
      int bit = n >> 1;
      for (; j & bit; bit >>= 1)
        j ^= bit;
      j ^= bit;
      if (i < j)
        std::swap(data[i * stride], data[j * stride]);
    }
  // Each pass joins transforms of len / 2 values into transforms of len. Nothing is scaled at the
  // end, so the power of noise grows with the window's squares.
  for (int len = 2; len <= n; len <<= 1)
    {
      const Complex step = std::polar(1.0, -2 * M_PI / len);
      for (int i = 0; i < n; i += len)
        {
          Complex w = 1;
          for (int k = 0; k < len / 2; k++, w *= step)
            {
              Complex &a = data[(i + k) * stride], &b = data[(i + k + len / 2) * stride];
              const Complex t = b * w;
              b = a - t;
              a += t;
            }
        }
    }
}

const std::vector<double> &window()
{
  static const std::vector<double> values = [] {
    std::vector<double> w;
    // The half-pixel shift makes the window symmetric about the patch's centre.
    for (int i = 0; i < patch_size; i++)
      w.push_back(0.5 - 0.5 * std::cos(2 * M_PI * (i + 0.5) / patch_size));
    return w;
  }();
  return values;
}

// The radial bins' quarter of a patch's power, and its detail.
void patch_power(void *data, int task)
{
  SpectrumJob *job = (SpectrumJob *)data;
  const int n = patch_size;
  // Columns past spectrum_bins are not needed, as the quarter with u and v from 0 to 64 is all
  // that is kept.
  const std::vector<double> full =
      spectrum_patch_power(*job->patches[task], job->set->ncolors, job->max_clipped,
                           spectrum_bins);
  std::vector<double> &power = job->power[task];
  power.assign((size_t)spectrum_bins * spectrum_bins, 0.0);
  for (int v = 0; v < spectrum_bins; v++)
    for (int u = 0; u < spectrum_bins; u++)
      power[v * spectrum_bins + u] = full[(size_t)v * n + u];
  // Detail is the power in bins 16 and up (65 / 4 = 16); low frequencies would let plain shading
  // pass for it.
  double detail = 0;
  for (int v = 0; v < spectrum_bins; v++)
    for (int u = 0; u < spectrum_bins; u++)
      if (spectrum_bin(u, v) >= spectrum_bins / 4)
        detail += power[v * spectrum_bins + u];
  job->detail[task] = detail;
}

}  // namespace

std::vector<double> spectrum_patch_power(const Patch &patch, int ncolors, double max_clipped,
                                         int columns)
{
  const int n = patch_size;
  std::vector<int> channels;
  for (int c = 0; c < ncolors; c++)
    if (channel_usable(patch, c, max_clipped))
      channels.push_back(c);
  // When this is 0 the loop below does not run, so nothing is divided by it.
  const int nc = (int)channels.size();
  const std::vector<double> &w = window();
  std::vector<double> power((size_t)n * n, 0.0);
  std::vector<Complex> values((size_t)n * n);
  for (int c : channels)
    {
      const float *plane = patch_plane(patch, c);
      double mean = 0;
      for (int i = 0; i < n * n; i++)
        mean += plane[i];
      // Without this the window would spread the channel's brightness over the lowest bins.
      mean /= n * n;
      for (int y = 0; y < n; y++)
        for (int x = 0; x < n; x++)
          values[y * n + x] = (plane[y * n + x] - mean) * w[x] * w[y];
      for (int y = 0; y < n; y++)
        fft(&values[(size_t)y * n], 1);
      // The rows have to be complete first, since each column takes one value from every row's
      // transform.
      for (int x = 0; x < columns; x++)
        fft(&values[x], n);
      for (int v = 0; v < n; v++)
        for (int u = 0; u < columns; u++)
          power[(size_t)v * n + u] += std::norm(values[(size_t)v * n + u]) / nc;
    }
  return power;
}

// Multiples of 16 are left out on either axis, but 0 itself stays. (3, 4) falls in bin 5, (45, 45)
// at 63.6 in bin 64, and (46, 46) at 65.05 in none.
int spectrum_bin(int u, int v)
{
  if (u % (patch_size / 8) == 0 && u)
    return -1;
  if (v % (patch_size / 8) == 0 && v)
    return -1;
  const int k = (int)std::lround(std::sqrt((double)(u * u + v * v)));
  return k < spectrum_bins ? k : -1;
}

RadialSpectrum spectrum_measure(const PatchSet &set, double max_clipped)
{
  SpectrumJob job;
  job.set = &set;
  job.max_clipped = max_clipped;
  // One usable channel is enough to admit a patch, and the break keeps it from being listed twice.
  for (const Patch &patch : set.patches)
    for (int c = 0; c < set.ncolors; c++)
      if (channel_usable(patch, c, max_clipped))
        {
          job.patches.push_back(&patch);
          break;
        }
  RadialSpectrum spectrum;
  if (job.patches.empty())
    return spectrum;

  double window_square = 0;
  for (double w : window())
    window_square += w * w;
  job.power.resize(job.patches.size());
  job.detail.resize(job.patches.size());
  pool_run_first(patch_power, &job, (int)job.patches.size());

  // Where the picture has detail its blur shows; smooth patches (sky, walls)
  // only add noise to the floor. The patches with at least a share of the
  // most power in the upper half of the bins are pooled.
  const double least = detail_share * *std::max_element(job.detail.begin(), job.detail.end());
  spectrum.power.assign(spectrum_bins, 0.0);
  std::vector<long> counts(spectrum_bins, 0), half_counts[2];
  for (int h = 0; h < 2; h++)
    {
      spectrum.halves[h].assign(spectrum_bins, 0.0);
      half_counts[h].assign(spectrum_bins, 0);
    }
  int pooled = 0;
  for (size_t i = 0; i < job.power.size(); i++)
    {
      // The most detailed patch always passes this test, even when every detail is 0.
      if (job.detail[i] < least)
        continue;
      // Only pooled patches advance the count, so the halves differ by at most one patch. With a
      // single one, the second half has no counts and stays 0.
      const int h = pooled++ % 2;
      for (int v = 0; v < spectrum_bins; v++)
        for (int u = 0; u < spectrum_bins; u++)
          {
            const int k = spectrum_bin(u, v);
            if (k < 0)
              continue;
            spectrum.power[k] += job.power[i][v * spectrum_bins + u];
            counts[k]++;
            spectrum.halves[h][k] += job.power[i][v * spectrum_bins + u];
            half_counts[h][k]++;
          }
    }
  for (int k = 0; k < spectrum_bins; k++)
    {
      spectrum.power[k] = counts[k] ? spectrum.power[k] / counts[k] : 0;
      for (int h = 0; h < 2; h++)
        spectrum.halves[h][k] = half_counts[h][k] ? spectrum.halves[h][k] / half_counts[h][k] : 0;
    }
  // White noise of unit variance has an expected power equal to the sum of the squared window
  // weights over the patch, which is the square of the sum along one side: 48 * 48 = 2304 for 128
  // pixels.
  spectrum.white = window_square * window_square;
  return spectrum;
}
