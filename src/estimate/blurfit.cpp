#include "estimate/blurfit.h"

#include <cmath>
#include <limits>

#include "common/threadpool.h"
#include "filter/matrix.h"

namespace
{

// The lowest bins carry the window's leakage of the picture's large-scale
// structure, which says nothing about the blur.
const int first_bin = 3;
const double beta_min = 0.5, beta_step = 0.25;
const int nbetas = 15;

// Tenths from first to last, and 0 first when with_zero.
std::vector<double> grid_in_tenths(int first, int last, bool with_zero)
{
  std::vector<double> values;
  if (with_zero)
    values.push_back(0);
  for (int tenths = first; tenths <= last; tenths++)
    values.push_back(tenths / 10.0);
  return values;
}

// cos(2 pi k / patch_size) for k = 0 .. patch_size - 1.
const std::vector<double> cosines = [] {
  std::vector<double> table(patch_size);
  for (int k = 0; k < patch_size; k++)
    table[k] = std::cos(2 * M_PI * k / patch_size);
  return table;
}();

double cosine(int u, int x) { return cosines[(size_t)((long)u * x % patch_size)]; }

// The transfer function of a kernel unchanged by a change of sign of x or of
// y, at 0 <= u, v < spectrum_bins, row v first.
std::vector<double> transfer(CMat *kernel)
{
  const int r = kernel->half_size, n = spectrum_bins;
  double sum = 0;
  for (int y = -r; y <= r; y++)
    for (int x = -r; x <= r; x++)
      sum += c_mat_elt(kernel, x, y);
  // Rows first: rows[y][u] = sum over x of k(x, y) cos(2 pi u x / N).
  std::vector<double> rows((size_t)(r + 1) * n), h((size_t)n * n);
  for (int y = 0; y <= r; y++)
    for (int u = 0; u < n; u++)
      {
        double s = c_mat_elt(kernel, 0, y);
        for (int x = 1; x <= r; x++)
          s += 2 * c_mat_elt(kernel, x, y) * cosine(u, x);
        rows[(size_t)y * n + u] = s;
      }
  for (int v = 0; v < n; v++)
    for (int u = 0; u < n; u++)
      {
        double s = rows[u];
        for (int y = 1; y <= r; y++)
          s += 2 * rows[(size_t)y * n + u] * cosine(v, y);
        h[(size_t)v * n + u] = s / sum;
      }
  return h;
}

std::vector<double> disc_transfer(double radius)
{
  CMat disc;
  make_circle_convolution(radius, &disc, (int)std::ceil(radius + 0.5));
  std::vector<double> h = transfer(&disc);
  finish_c_mat(&disc);
  return h;
}

std::vector<double> gauss_transfer(double gauss)
{
  CMat kernel;
  // Out to where the kernel is below 2^-25 of its centre.
  make_gaussian_convolution(gauss, &kernel, (int)std::ceil(5 * std::abs(gauss)) + 1);
  std::vector<double> h = transfer(&kernel);
  finish_c_mat(&kernel);
  return h;
}

std::vector<double> binned(const std::vector<double> &disc, const std::vector<double> &gauss)
{
  const int n = spectrum_bins;
  std::vector<double> sums(n, 0.0);
  std::vector<int> counts(n, 0);
  for (int v = 0; v < n; v++)
    for (int u = 0; u < n; u++)
      {
        const int k = spectrum_bin(u, v);
        if (k < 0)
          continue;
        const double h = disc[(size_t)v * n + u] * gauss[(size_t)v * n + u];
        sums[k] += h * h;
        counts[k]++;
      }
  for (int k = 0; k < n; k++)
    sums[k] = counts[k] ? sums[k] / counts[k] : 0;
  return sums;
}

// A and N for one shape a_k = k^-beta |H|^2 by least squares in relative error:
// minimise the sum of (A a_k + N - P_k)^2 / P_k^2 with A, N >= 0.
BlurFit fit_shape(const std::vector<double> &power, const std::vector<double> &shape)
{
  double sxx = 0, sxy = 0, syy = 0, sx = 0, sy = 0;
  int count = 0;
  for (int k = first_bin; k < spectrum_bins; k++)
    {
      if (!(power[k] > 0))
        continue;
      const double x = shape[k] / power[k], y = 1 / power[k];
      sxx += x * x, sxy += x * y, syy += y * y, sx += x, sy += y;
      count++;
    }
  // The error of A, N is count - 2 (A sx + N sy) + A^2 sxx + 2 A N sxy + N^2 syy.
  auto error = [&](double a, double n) {
    return (count - 2 * (a * sx + n * sy) + a * a * sxx + 2 * a * n * sxy + n * n * syy) /
           std::max(count, 1);
  };
  BlurFit fit = {0, 0, 0, 0, 0, std::numeric_limits<double>::infinity()};
  const double det = sxx * syy - sxy * sxy;
  if (det > 0)
    {
      const double a = (sx * syy - sy * sxy) / det, n = (sy * sxx - sx * sxy) / det;
      if (a >= 0 && n >= 0)
        {
          fit.amplitude = a, fit.floor = n, fit.error = error(a, n);
          return fit;
        }
    }
  // The optimum lies on an edge: only A, or only N.
  const double a = sxx > 0 ? std::max(sx / sxx, 0.0) : 0, n = syy > 0 ? std::max(sy / syy, 0.0) : 0;
  if (error(a, 0) <= error(0, n))
    fit.amplitude = a, fit.error = error(a, 0);
  else
    fit.floor = n, fit.error = error(0, n);
  return fit;
}

struct FitJob
{
  const RadialSpectrum *spectrum;
  std::vector<std::vector<double>> gausses;  // transfer per Gaussian width
  std::vector<BlurFit> fits;                 // per radius, then width
};

void fit_radius(void *data, int task)
{
  FitJob *job = (FitJob *)data;
  const std::vector<double> disc = disc_transfer(fit_radii[task]);
  for (size_t g = 0; g < fit_gausses.size(); g++)
    {
      const std::vector<double> h2 = binned(disc, job->gausses[g]);
      BlurFit best = {0, 0, 0, 0, 0, std::numeric_limits<double>::infinity()};
      std::vector<double> shape(spectrum_bins, 0.0);
      for (int b = 0; b < nbetas; b++)
        {
          const double beta = beta_min + b * beta_step;
          for (int k = first_bin; k < spectrum_bins; k++)
            shape[k] = std::pow((double)k, -beta) * h2[k];
          BlurFit fit = fit_shape(job->spectrum->power, shape);
          if (fit.error < best.error)
            {
              best = fit;
              best.beta = beta;
            }
        }
      best.radius = fit_radii[task];
      best.gauss = fit_gausses[g];
      job->fits[task * fit_gausses.size() + g] = best;
    }
}

}  // namespace

const std::vector<double> fit_radii = grid_in_tenths(6, 80, true);
const std::vector<double> fit_gausses = grid_in_tenths(4, 30, true);

BlurFits blur_fit(const RadialSpectrum &spectrum)
{
  FitJob job;
  job.spectrum = &spectrum;
  for (double g : fit_gausses)
    job.gausses.push_back(gauss_transfer(g));
  job.fits.resize(fit_radii.size() * fit_gausses.size());
  pool_run_first(fit_radius, &job, (int)fit_radii.size());

  BlurFits fits;
  fits.best = fits.disc = fits.gauss = fits.none = job.fits[0];
  for (const BlurFit &fit : job.fits)
    {
      if (fit.error < fits.best.error)
        fits.best = fit;
      if (fit.gauss == 0 && fit.error < fits.disc.error)
        fits.disc = fit;
      if (fit.radius == 0 && fit.error < fits.gauss.error)
        fits.gauss = fit;
    }
  return fits;
}
