// The radially averaged power spectrum of the patches' colour channels
// (Welch's average of Hann-windowed patches, channels pooled).
#pragma once

#include <complex>
#include <vector>

#include "estimate/patches.h"

// Radial bins k = 0 .. patch_size / 2 hold the frequencies whose distance
// from zero, in steps of 1 / patch_size cycles per pixel, rounds to k.
const int spectrum_bins = patch_size / 2 + 1;

// Frequency (u, v), 0 <= u, v <= patch_size / 2, enters bin
// spectrum_bin(u, v), or no bin (-1): beyond the last bin, or on a multiple of
// 1 / 8 along either axis, where JPEG's block grid puts its own peaks.
int spectrum_bin(int u, int v);

// In-place radix-2 Fourier transform of patch_size values spaced stride
// apart.
void spectrum_fft(std::complex<double> *data, int stride);

// The Hann window the spectra are measured through, patch_size values.
std::vector<double> spectrum_window();

struct RadialSpectrum
{
  std::vector<double> power;  // mean power per bin
  double white;               // the power of white noise of unit variance
  // The same of two halves of the pooled patches, taken alternately.
  std::vector<double> halves[2];
};

// A colour channel of a patch with more than max_clipped of its pixels
// clipped is left out (a clipped edge is sharp whatever the blur), and of
// the patches left those with at least a quarter of the most detailed one's
// detail are pooled; empty power when
// no channel of any patch is left.
RadialSpectrum spectrum_measure(const PatchSet &set, double max_clipped);
