// The halo limit. A deconvolution filter overshoots beside strong edges and
// rings round them; keeping each result within the range of the input around
// it, widened by a margin, keeps the steepened edge and drops the ring.
#pragma once

// plane holds the input: rows stride doubles apart of ncolors interleaved
// values per pixel, output pixel (x, y) channel c at
//   plane[(y + m) * stride + (x + m) * ncolors + c],  radius <= m.
// Each result value out[y * rowstride + x * step + c], for x < width and
// y < height, is brought into [lo - margin, hi + margin], lo and hi the
// least and greatest finite input of its channel in the (2 radius + 1)^2
// window centred on the pixel. A window that reaches white (a clipped
// highlight) gets no margin below, and one that reaches 0 (clipped shadow)
// none above: the light a clipped area held is unknown, so the filter's
// guess must not darken or lighten the area round it. A window of no finite
// input leaves the value as it is.
void halo_limit_rows(const double *plane, int stride, int m, int ncolors, int width, int height,
                     int radius, double margin, double white, double *out, int step,
                     int rowstride);
