#include "estimate/motion.h"

#include <algorithm>
#include <cmath>

#include "common/threadpool.h"
#include "estimate/spectrum.h"

namespace
{

// Chosen by leave-one-photograph-out cross-validation on bench/motion's
// development set (shaken, defocused and sharp copies of 33 photographs).
const double min_confidence = 0.1;
const double min_length = 2.5;
// A best length this close to the search's end found no minimum there: the
// fall-off of a picture's own layers (skies, horizons) rather than a motion.
const double end_margin = 1.0;
// Sharp or defocused photographs with straight edges, grass or ripples are
// anisotropic too; a motion's zeros must explain their spectrum better than
// a smooth fall-off along the same direction does (none of the development
// set's sharp or defocused copies measured above 0).
const double min_zeros = 0.02;
// A spectrum floor this much above the mask's noise is fine detail, except
// on a JPEG, whose quantisation removes the noise the mask sees.
const double max_floor_ratio = 2.0;
// Where the floor cannot tell detail from noise (a JPEG, or a sharp picture
// whose pixel grid reads as one, as synthetic text at 1.17), a clearer fit.
const double jpeg_min_confidence = 0.3;
const double jpeg_blocks = 1.1;

// The settings: noise = noise_scale * (sigma / signal)^noise_power, at most
// the dialog's 1; a smooth picture's correlation.
const double noise_scale = 0.45, noise_power = 1.66, jpeg_noise_factor = 1.5, max_noise = 1;
const double motion_correlation = 0.9;

// The search: a coarse grid, then a finer one around its best.
const double coarse_lengths[] = {2.0, 40.0, 0.5};
const double coarse_angle_step = 2.0;
const double fine_length_span = 0.5, fine_length_step = 0.05;
const double fine_angle_span = 2.0, fine_angle_step = 0.2;
// The smooth fall-offs' widths, and angles around the motion's.
const double smooth_lengths[] = {0.5, 80.0, 0.5};
const double smooth_angle_span = 6.0, smooth_angle_step = 1.0;

// A picture's own anisotropy (straight edges, grass) scales its spectrum by a
// factor of the direction alone; a motion's zeros lie at distances that
// change with it. Each of these sectors of directions keeps its own level.
const int sectors = 36;

// Rings from this one on are used: lower ones hold too few frequencies.
const int first_ring = 3;

struct Bin
{
  double fx, fy;  // cycles per pixel
  int ring;
  int sector;  // of the direction of (fx, fy), 0 to sectors - 1
  double log_power;
};

struct Spectrum2d
{
  std::vector<Bin> bins;
  std::vector<double> ring_power;  // mean power per ring
  std::vector<int> ring_count;
  std::vector<int> sector_count;
  double floor;
};

struct PowerJob
{
  const PatchSet *set;
  double max_clipped;
  std::vector<const Patch *> patches;
  std::vector<std::vector<double>> power;  // per patch, n x n
};

void patch_power(void *data, int task)
{
  PowerJob *job = (PowerJob *)data;
  job->power[task] = spectrum_patch_power(*job->patches[task], job->set->ncolors,
                                          job->max_clipped, patch_size);
}

// The half plane of frequencies (the other half mirrors it), in the radial
// spectrum's bins.
Spectrum2d spectrum_2d(const PatchSet &set, double max_clipped, double floor)
{
  PowerJob job;
  job.set = &set;
  job.max_clipped = max_clipped;
  for (const Patch &patch : set.patches)
    if (*std::min_element(patch.clipped.begin(), patch.clipped.end()) <= max_clipped)
      job.patches.push_back(&patch);
  Spectrum2d s;
  s.floor = floor;
  if (job.patches.empty())
    return s;
  job.power.resize(job.patches.size());
  pool_run_first(patch_power, &job, (int)job.patches.size());

  const int n = patch_size;
  s.ring_power.assign(spectrum_bins, 0.0);
  s.ring_count.assign(spectrum_bins, 0);
  s.sector_count.assign(sectors, 0);
  for (int v = 0; v <= n / 2; v++)
    for (int u = -n / 2 + 1; u <= n / 2; u++)
      {
        if (v == 0 && u <= 0)
          continue;
        const int ring = spectrum_bin(std::abs(u), v);
        if (ring < first_ring)
          continue;
        double power = 0;
        const int row = (n - v) % n, col = (u + n) % n;
        for (const std::vector<double> &p : job.power)
          power += p[(size_t)row * n + col];
        power /= job.power.size();
        // Rows count downwards: frequency v of row n - v is -v cycles per
        // pixel along y, so that fy is upwards on screen, as the angle.
        const double direction = std::atan2((double)v, (double)u);  // 0 to pi
        const int sector = std::min(sectors - 1, (int)(direction / M_PI * sectors));
        s.bins.push_back(
            {(double)u / n, (double)v / n, ring, sector, std::log(std::max(power, 1e-300))});
        s.sector_count[sector]++;
        s.ring_power[ring] += power;
        s.ring_count[ring]++;
      }
  for (int k = 0; k < spectrum_bins; k++)
    if (s.ring_count[k])
      s.ring_power[k] /= s.ring_count[k];
  return s;
}

double sinc2(double x)
{
  if (std::abs(x) < 1e-9)
    return 1;
  const double s = std::sin(M_PI * x) / (M_PI * x);
  return s * s;
}

// The kind of directional gain: the motion's, or a smooth fall-off along
// the direction without its zeros (natural anisotropy, as of a picture's own
// straight edges).
enum Shape
{
  SINC2,
  GAUSSIAN,
  LORENTZIAN
};

double gain_of(Shape shape, double x)
{
  switch (shape)
    {
    case GAUSSIAN:
      return std::exp(-M_PI * M_PI * x * x / 3);
    case LORENTZIAN:
      return 1 / (1 + M_PI * M_PI * x * x / 3);
    default:
      return sinc2(x);
    }
}

struct Candidate
{
  double length, angle, error;
  Shape shape;
};

// Squared log error of the spectrum against its ring averages reshaped by the
// motion's sinc^2, floor kept flat; length 0 is no motion.
double motion_error(const Spectrum2d &s, double length, double angle, Shape shape = SINC2)
{
  const double a = angle * M_PI / 180, dx = std::cos(a), dy = std::sin(a);
  std::vector<double> gains(s.bins.size());
  std::vector<double> ring(spectrum_bins, 0.0);
  for (size_t i = 0; i < s.bins.size(); i++)
    {
      const Bin &b = s.bins[i];
      gains[i] = length > 0 ? gain_of(shape, length * (b.fx * dx + b.fy * dy)) : 1;
      ring[b.ring] += gains[i];
    }
  for (int k = 0; k < spectrum_bins; k++)
    if (s.ring_count[k])
      ring[k] /= s.ring_count[k];
  std::vector<double> misfit(s.bins.size()), sector_mean(sectors, 0.0);
  for (size_t i = 0; i < s.bins.size(); i++)
    {
      const Bin &b = s.bins[i];
      const double signal = std::max(s.ring_power[b.ring] - s.floor, 1e-12 * s.ring_power[b.ring]);
      const double model = signal * gains[i] / std::max(ring[b.ring], 1e-12) + s.floor;
      misfit[i] = b.log_power - std::log(model);
      sector_mean[b.sector] += misfit[i];
    }
  for (int k = 0; k < sectors; k++)
    if (s.sector_count[k])
      sector_mean[k] /= s.sector_count[k];
  double error = 0;
  for (size_t i = 0; i < s.bins.size(); i++)
    {
      const double d = misfit[i] - sector_mean[s.bins[i].sector];
      error += d * d;
    }
  return error;
}

struct SearchJob
{
  const Spectrum2d *spectrum;
  std::vector<Candidate> candidates;
};

void search_task(void *data, int task)
{
  SearchJob *job = (SearchJob *)data;
  Candidate &c = job->candidates[task];
  c.error = motion_error(*job->spectrum, c.length, c.angle, c.shape);
}

Candidate best_of(const Spectrum2d &s, std::vector<Candidate> candidates)
{
  SearchJob job = {&s, std::move(candidates)};
  pool_run_first(search_task, &job, (int)job.candidates.size());
  return *std::min_element(
      job.candidates.begin(), job.candidates.end(),
      [](const Candidate &a, const Candidate &b) { return a.error < b.error; });
}

}  // namespace

MotionFit motion_fit(const PatchSet &set, double max_clipped, double floor)
{
  MotionFit fit = {0, 0, 0, 0};
  const Spectrum2d s = spectrum_2d(set, max_clipped, floor);
  if (s.bins.empty())
    return fit;

  std::vector<Candidate> coarse;
  for (double l = coarse_lengths[0]; l <= coarse_lengths[1] + 1e-9; l += coarse_lengths[2])
    for (double a = 0; a < 180; a += coarse_angle_step)
      coarse.push_back({l, a, 0, SINC2});
  const Candidate rough = best_of(s, coarse);
  std::vector<Candidate> fine;
  for (double l = rough.length - fine_length_span; l <= rough.length + fine_length_span + 1e-9;
       l += fine_length_step)
    for (double a = rough.angle - fine_angle_span; a <= rough.angle + fine_angle_span + 1e-9;
         a += fine_angle_step)
      if (l > 0)
        fine.push_back({l, a, 0, SINC2});
  const Candidate best = best_of(s, fine);

  const double none = motion_error(s, 0, 0);
  // The same direction's anisotropy without zeros, at any width.
  std::vector<Candidate> smooth;
  for (Shape shape : {GAUSSIAN, LORENTZIAN})
    for (double l = smooth_lengths[0]; l <= smooth_lengths[1] + 1e-9; l += smooth_lengths[2])
      for (double a = best.angle - smooth_angle_span; a <= best.angle + smooth_angle_span + 1e-9;
           a += smooth_angle_step)
        smooth.push_back({l, a, 0, shape});
  const Candidate plain = best_of(s, smooth);
  fit.length = best.length;
  fit.angle = std::fmod(best.angle + 180, 180.0);
  fit.confidence = none > 0 ? std::clamp(1 - best.error / none, 0.0, 1.0) : 0;
  fit.zeros = plain.error > 0 ? 1 - best.error / plain.error : 0;
  return fit;
}

bool motion_chosen(const MotionFit &fit, const Estimate &estimate)
{
  if (!(fit.length >= min_length) || fit.length > coarse_lengths[1] - end_margin ||
      fit.zeros < min_zeros)
    return false;
  if (estimate.blockiness > jpeg_blocks)
    return fit.confidence >= jpeg_min_confidence;
  return fit.confidence >= min_confidence &&
         estimate.floor_sigma <= max_floor_ratio * estimate.noise_sigma;
}

NitidorConfig motion_settings(const MotionFit &fit, const Estimate &estimate)
{
  // The noise the spectrum's floor shows; a JPEG's quantisation removes the
  // fine noise the mask sees, so there the larger, raised for the
  // compression's own error. Without a floor, the mask's noise.
  const double sigma = estimate.blockiness > jpeg_blocks
                           ? jpeg_noise_factor * std::max(estimate.noise_sigma, estimate.floor_sigma)
                       : estimate.floor_sigma > 0 ? estimate.floor_sigma
                                                  : estimate.noise_sigma;
  const double ratio = sigma / std::max(estimate.signal, 1e-3);
  const double noise = std::min(max_noise, noise_scale * std::pow(ratio, noise_power));
  return {std::clamp((int)std::ceil(fit.length) + 8, 12, 25), 0.0, 0.0, motion_correlation, noise};
}
