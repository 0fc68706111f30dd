// A fixed, photo-like test picture for the benchmarks: smooth gradients,
// soft shapes and fine texture with fixed-seed noise, the same on every run.
#pragma once

#include <glib.h>

#include <vector>

std::vector<guchar> photo_pixels(int width, int height, int bpp);
