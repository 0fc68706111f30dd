// The kernels in portable C++: pairs of doubles with the compiler's generic
// vector types, which every target lowers to what it has (two-lane SSE2 on
// any x86-64). The same structure as the AVX2 path at half its width.
#include <cstddef>
#include <cstring>

#include "kernels/kernels.h"

// NaN fails both comparisons and stores 0; the cast truncates toward zero.
unsigned char clamp_to_byte(double sum)
{
  if (sum > 255.0)
    return 255;
  if (sum >= 0.0)
    return (unsigned char)sum;
  return 0;
}

namespace
{

typedef double Pair __attribute__((vector_size(16)));

inline Pair pair_load(const double *p)
{
  Pair v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

inline Pair pair_of(double w) { return Pair{w, w}; }

// Sums 2 * NV consecutive output elements of one row.
template <int NV>
inline void filter_chunk(const double *plane, int stride, int ncolors, const double *filter,
                         int size, double *out)
{
  Pair sum[NV] = {};
  const double *weight = filter;
  for (int i = 0; i < size; i++)
    {
      const double *p = plane + (ptrdiff_t)i * stride;
      for (int j = 0; j < size; j++, p += ncolors)
        {
          const Pair w = pair_of(*weight++);
#pragma GCC unroll 8
          for (int v = 0; v < NV; v++)
            sum[v] = sum[v] + pair_load(p + 2 * v) * w;
        }
    }
  std::memcpy(out, sum, sizeof sum);
}

// Two rows at once, r into out0 and r + 1 into out1: source row q is loaded
// once for both, weighted by filter row q for the upper row and by filter
// row q - 1 for the lower one. Each sum still takes its terms in its order.
template <int NV>
inline void filter_pair_chunk(const double *plane, int stride, int ncolors, const double *filter,
                              int size, double *out0, double *out1)
{
  Pair upper[NV] = {}, lower[NV] = {};
  for (int q = 0; q <= size; q++)
    {
      const double *p = plane + (ptrdiff_t)q * stride;
      const double *wu = filter + (ptrdiff_t)q * size;
      const double *wl = wu - size;
      for (int j = 0; j < size; j++, p += ncolors)
        {
          if (q == 0)
            {
              const Pair u = pair_of(wu[j]);
#pragma GCC unroll 8
              for (int v = 0; v < NV; v++)
                upper[v] = upper[v] + pair_load(p + 2 * v) * u;
            }
          else if (q == size)
            {
              const Pair l = pair_of(wl[j]);
#pragma GCC unroll 8
              for (int v = 0; v < NV; v++)
                lower[v] = lower[v] + pair_load(p + 2 * v) * l;
            }
          else
            {
              const Pair u = pair_of(wu[j]), l = pair_of(wl[j]);
#pragma GCC unroll 8
              for (int v = 0; v < NV; v++)
                {
                  const Pair x = pair_load(p + 2 * v);
                  upper[v] = upper[v] + x * u;
                  lower[v] = lower[v] + x * l;
                }
            }
        }
    }
  std::memcpy(out0, upper, sizeof upper);
  std::memcpy(out1, lower, sizeof lower);
}

// NaN, which fails the comparison, becomes 0; nothing else changes.
inline double not_nan(double sum) { return sum == sum ? sum : 0.0; }

template <class Value, Value (*convert)(double)>
void elements_store(Value *dst, int e0, int lanes, int ncolors, int bpp, const double *sums)
{
  for (int l = 0; l < lanes; l++)
    {
      const int e = e0 + l;
      dst[(e / ncolors) * bpp + e % ncolors] = convert(sums[l]);
    }
}

void widen_row(const unsigned char *src, int bpp, int ncolors, int npixels, double *dst)
{
  for (int p = 0; p < npixels; p++, src += bpp)
    for (int k = 0; k < ncolors; k++)
      *dst++ = src[k];
}

// Chunks of 8 elements, the last one reading into the row's padding; each
// sum is stored as convert makes it.
template <class Value, Value (*convert)(double)>
void filter_rows_as(const double *plane, int stride, int nelems, int height, int ncolors, int bpp,
                    const double *filter, int size, Value *dst, int dst_rowstride)
{
  double out0[KERNEL_LANES], out1[KERNEL_LANES];
  int r = 0;
  for (; r + 1 < height; r += 2)
    for (int e0 = 0; e0 < nelems; e0 += KERNEL_LANES)
      {
        const int lanes = nelems - e0 < KERNEL_LANES ? nelems - e0 : KERNEL_LANES;
        filter_pair_chunk<KERNEL_LANES / 2>(plane + (ptrdiff_t)r * stride + e0, stride, ncolors,
                                            filter, size, out0, out1);
        elements_store<Value, convert>(dst + (ptrdiff_t)r * dst_rowstride, e0, lanes, ncolors, bpp,
                                       out0);
        elements_store<Value, convert>(dst + (ptrdiff_t)(r + 1) * dst_rowstride, e0, lanes, ncolors,
                                       bpp, out1);
      }
  if (r < height)
    for (int e0 = 0; e0 < nelems; e0 += KERNEL_LANES)
      {
        const int lanes = nelems - e0 < KERNEL_LANES ? nelems - e0 : KERNEL_LANES;
        filter_chunk<KERNEL_LANES / 2>(plane + (ptrdiff_t)r * stride + e0, stride, ncolors, filter,
                                       size, out0);
        elements_store<Value, convert>(dst + (ptrdiff_t)r * dst_rowstride, e0, lanes, ncolors, bpp,
                                       out0);
      }
}

void filter_rows(const double *plane, int stride, int nelems, int height, int ncolors, int bpp,
                 const double *filter, int size, unsigned char *dst, int dst_rowstride)
{
  filter_rows_as<unsigned char, clamp_to_byte>(plane, stride, nelems, height, ncolors, bpp, filter,
                                               size, dst, dst_rowstride);
}

// One pixel at a time: the portable path only has to give the same bytes.
void filter_pixels(const double *plane, int stride, const int *pixels, int count, int height,
                   int row_step, int ncolors, int bpp, const double *filter, int size,
                   unsigned char *dst, int dst_rowstride)
{
  for (int r = 0; r < height; r++)
    for (int n = 0; n < count; n++)
      filter_rows(plane + (ptrdiff_t)r * row_step * stride + (ptrdiff_t)pixels[n] * ncolors, stride,
                  ncolors, 1, ncolors, bpp, filter, size,
                  dst + (ptrdiff_t)r * dst_rowstride + (ptrdiff_t)pixels[n] * bpp, 0);
}

void filter_rows_double(const double *plane, int stride, int nelems, int height, int ncolors,
                        int nchannels, const double *filter, int size, double *dst,
                        int dst_rowstride)
{
  filter_rows_as<double, not_nan>(plane, stride, nelems, height, ncolors, nchannels, filter, size,
                                  dst, dst_rowstride);
}

}  // namespace

const KernelPath kernel_path_portable = {"portable", widen_row, filter_rows, filter_pixels,
                                         filter_rows_double};
