// The halo limit. A deconvolution filter overshoots beside strong edges and
// rings round them; pulling each result back towards the range of the input
// around it, widened by a margin, keeps the steepened edge and drops most of
// the ring. Pulling all the way also flattens fine detail, whose blurred
// range is narrower than its true one, so the pull is a share.
#pragma once

// plane holds the input: rows stride doubles apart of ncolors interleaved
// values per pixel, output pixel (x, y) channel c at
//   plane[(y + m) * stride + (x + m) * ncolors + c],  radius <= m.
// Each result value out[y * rowstride + x * step + c], for x < width and
// y < height, that lies beyond [lo - margin, hi + margin] is pulled towards
// that range by the share amount (0 .. 1) of its distance from it: amount 1
// puts it on the range's end. lo and hi are the least and greatest finite
// input of its channel in the (2 radius + 1)^2 window centred on the pixel.
// Beside a clipped highlight (the window reaches white) nothing may go below
// lo, and beside a clipped shadow (it reaches 0) nothing above hi: the light
// a clipped area held is unknown, so the filter's guess must not darken or
// lighten the area round it. A window of no finite input leaves the value as
// it is.
void halo_limit_rows(const double *plane, int stride, int m, int ncolors, int width, int height,
                     int radius, double margin, double amount, double white, double *out,
                     int step, int rowstride);
