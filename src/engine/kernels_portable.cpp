// The kernels in plain C++: the meaning of every other path.
#include <cstddef>

#include "engine/kernels.h"

namespace
{

// NaN fails both comparisons and stores 0; the cast truncates toward zero.
inline unsigned char clamp_to_byte(double sum)
{
  if (sum > 255.0)
    return 255;
  if (sum >= 0.0)
    return (unsigned char)sum;
  return 0;
}

void widen_row(const unsigned char *src, int bpp, int ncolors, int npixels, double *dst)
{
  for (int p = 0; p < npixels; p++, src += bpp)
    for (int k = 0; k < ncolors; k++)
      *dst++ = src[k];
}

// plane points at the top-left element of the first window, not its centre; output row r reads
// plane rows r to r + size - 1.
void filter_rows(const double *plane, int stride, int nelems, int height, int ncolors, int bpp,
                 const double *filter, int size, unsigned char *dst, int dst_rowstride)
{
  for (int r = 0; r < height; r++, plane += stride, dst += dst_rowstride)
    for (int e0 = 0; e0 < nelems; e0 += KERNEL_LANES)
      {
        // A short last group is still summed in full, so the plane must be readable up to
        // KERNEL_LANES - 1 doubles past the last window.
        double sum[KERNEL_LANES] = {};
        const double *weight = filter;
        for (int i = 0; i < size; i++)
          {
            const double *p = plane + (ptrdiff_t)i * stride + e0;
            for (int j = 0; j < size; j++, p += ncolors)
              {
                const double w = *weight++;
                // Terms are added in filter order; floating-point rounding depends on it, so
                // reordering could change a byte.
                for (int l = 0; l < KERNEL_LANES; l++)
                  sum[l] = sum[l] + p[l] * w;
              }
          }
        const int lanes = nelems - e0 < KERNEL_LANES ? nelems - e0 : KERNEL_LANES;
        for (int l = 0; l < lanes; l++)
          {
            const int e = e0 + l;
            // With ncolors 3 and bpp 4, element 7 lands at byte 2 * 4 + 1 = 9; byte 3 of each
            // pixel stays unwritten.
            dst[(e / ncolors) * bpp + e % ncolors] = clamp_to_byte(sum[l]);
          }
      }
}

}  // namespace

const KernelPath kernel_path_portable = {"portable", widen_row, filter_rows};
