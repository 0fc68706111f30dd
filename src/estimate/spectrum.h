// The radially averaged power spectrum of the patches' colour channels
// (Welch's average of Hann-windowed patches, channels pooled).
#pragma once

#include <vector>

#include "estimate/patches.h"

// Radial bins k = 0 .. patch_size / 2 hold the frequencies whose distance
// from zero, in steps of 1 / patch_size cycles per pixel, rounds to k.
const int spectrum_bins = patch_size / 2 + 1;

// Frequency (u, v), 0 <= u, v <= patch_size / 2, enters bin
// spectrum_bin(u, v), or no bin (-1): beyond the last bin, or on a multiple of
// 1 / 8 along either axis, where JPEG's block grid puts its own peaks.
int spectrum_bin(int u, int v);

// The power spectrum of a patch, patch_size x patch_size values (row v,
// column u, frequencies in the Fourier transform's order), averaged over its
// colour channels with at most max_clipped of their pixels clipped (a clipped
// edge is sharp whatever the blur): each channel with its mean removed, seen
// through a Hann window. Only the first `columns` columns are filled, the
// others are 0. Averaging makes noise independent between the channels and
// noise shared by them the same floor. All 0 when no channel is usable.
std::vector<double> spectrum_patch_power(const Patch &patch, int ncolors, double max_clipped,
                                         int columns);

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
