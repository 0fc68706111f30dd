// The kernels with AVX2 vectors of four doubles, one element's sum per lane.
// Built with -mavx2 but never with FMA: a fused multiply-add rounds once and
// would change the bytes. Only called after the processor has been checked.
#include <immintrin.h>

#include <cstddef>

#include "kernels/kernels.h"

namespace
{

// Clamps four sums to 0 .. 255 and truncates them. max(sum, 0) answers 0 for
// NaN (its second operand wins), as the plain kernel's comparisons do.
inline void sums_store(__m256d sum, int *out)
{
  const __m256d clamped =
      _mm256_min_pd(_mm256_max_pd(sum, _mm256_setzero_pd()), _mm256_set1_pd(255.0));
  _mm_storeu_si128((__m128i *)out, _mm256_cvttpd_epi32(clamped));
}

// Keeps four sums as they are, but NaN, which becomes 0.
inline void sums_store(__m256d sum, double *out)
{
  _mm256_storeu_pd(out, _mm256_and_pd(sum, _mm256_cmp_pd(sum, sum, _CMP_ORD_Q)));
}

// Sums 4 * NV consecutive output elements of one row into out.
template <int NV, class Sum>
inline void filter_chunk(const double *plane, int stride, int ncolors, const double *filter,
                         int size, Sum *out)
{
  __m256d sum[NV];
#pragma GCC unroll 8
  for (int v = 0; v < NV; v++)
    sum[v] = _mm256_setzero_pd();
  const double *weight = filter;
  for (int i = 0; i < size; i++)
    {
      const double *p = plane + (ptrdiff_t)i * stride;
      for (int j = 0; j < size; j++, p += ncolors)
        {
          const __m256d w = _mm256_broadcast_sd(weight++);
#pragma GCC unroll 8
          for (int v = 0; v < NV; v++)
            sum[v] = _mm256_add_pd(sum[v], _mm256_mul_pd(_mm256_loadu_pd(p + 4 * v), w));
        }
    }
#pragma GCC unroll 8
  for (int v = 0; v < NV; v++)
    sums_store(sum[v], out + 4 * v);
}

// The same for two rows at once, r into out0 and r + 1 into out1: source row
// q is loaded once for both, weighted by filter row q for the upper row and
// by filter row q - 1 for the lower one. Each sum still takes its terms in
// its own order; loads, not arithmetic, limit a single row.
template <int NV, class Sum>
inline void filter_pair_chunk(const double *plane, int stride, int ncolors, const double *filter,
                              int size, Sum *out0, Sum *out1)
{
  __m256d upper[NV], lower[NV];
#pragma GCC unroll 8
  for (int v = 0; v < NV; v++)
    upper[v] = lower[v] = _mm256_setzero_pd();

  const double *p = plane;
  for (int j = 0; j < size; j++, p += ncolors)
    {
      const __m256d w = _mm256_broadcast_sd(filter + j);
#pragma GCC unroll 8
      for (int v = 0; v < NV; v++)
        upper[v] = _mm256_add_pd(upper[v], _mm256_mul_pd(_mm256_loadu_pd(p + 4 * v), w));
    }
  for (int q = 1; q < size; q++)
    {
      p = plane + (ptrdiff_t)q * stride;
      const double *wu = filter + (ptrdiff_t)q * size;
      const double *wl = wu - size;
      for (int j = 0; j < size; j++, p += ncolors)
        {
          const __m256d u = _mm256_broadcast_sd(wu + j);
          const __m256d l = _mm256_broadcast_sd(wl + j);
#pragma GCC unroll 8
          for (int v = 0; v < NV; v++)
            {
              __m256d x = _mm256_loadu_pd(p + 4 * v);
              // One load for both products; the compiler would fold it into each.
              __asm__("" : "+x"(x));
              upper[v] = _mm256_add_pd(upper[v], _mm256_mul_pd(x, u));
              lower[v] = _mm256_add_pd(lower[v], _mm256_mul_pd(x, l));
            }
        }
    }
  p = plane + (ptrdiff_t)size * stride;
  const double *wl = filter + (ptrdiff_t)(size - 1) * size;
  for (int j = 0; j < size; j++, p += ncolors)
    {
      const __m256d w = _mm256_broadcast_sd(wl + j);
#pragma GCC unroll 8
      for (int v = 0; v < NV; v++)
        lower[v] = _mm256_add_pd(lower[v], _mm256_mul_pd(_mm256_loadu_pd(p + 4 * v), w));
    }

#pragma GCC unroll 8
  for (int v = 0; v < NV; v++)
    {
      sums_store(upper[v], out0 + 4 * v);
      sums_store(lower[v], out1 + 4 * v);
    }
}

// Stores lanes values for elements e0 onwards of a row, pixels bpp values
// apart.
template <class Value, class Sum>
inline void elements_store(Value *dst, int e0, int lanes, int ncolors, int bpp, const Sum *out)
{
  if (bpp == ncolors)
    {
      for (int l = 0; l < lanes; l++)
        dst[e0 + l] = (Value)out[l];
      return;
    }
  int pixel = e0 / ncolors, k = e0 % ncolors;
  for (int l = 0; l < lanes; l++)
    {
      dst[pixel * bpp + k] = (Value)out[l];
      if (++k == ncolors)
        {
          k = 0;
          pixel++;
        }
    }
}

void widen_row(const unsigned char *src, int bpp, int ncolors, int npixels, double *dst)
{
  if (bpp == ncolors)
    {
      // No alpha: the bytes are the elements.
      const int n = npixels * ncolors;
      int e = 0;
      for (; e + 4 <= n; e += 4)
        {
          int four;
          __builtin_memcpy(&four, src + e, 4);
          _mm256_storeu_pd(dst + e, _mm256_cvtepi32_pd(_mm_cvtepu8_epi32(_mm_cvtsi32_si128(four))));
        }
      for (; e < n; e++)
        dst[e] = src[e];
      return;
    }
  for (int p = 0; p < npixels; p++, src += bpp)
    for (int k = 0; k < ncolors; k++)
      *dst++ = src[k];
}

// Two rows at a time in chunks of 24 lanes, and a last odd row in chunks of
// 32, narrowing to 16, 8 and 4 at the end of a row without reading past what
// the caller provides: each chunk starts on a multiple of 8.
// Sums go through Sum (int for bytes) on their way to a Value of dst.
template <class Value, class Sum>
void filter_rows_as(const double *plane, int stride, int nelems, int height, int ncolors, int bpp,
                    const double *filter, int size, Value *dst, int dst_rowstride)
{
  Sum out0[32], out1[32];
  int r = 0;
  for (; r + 1 < height; r += 2)
    {
      const double *rows = plane + (ptrdiff_t)r * stride;
      Value *upper = dst + (ptrdiff_t)r * dst_rowstride;
      for (int e0 = 0; e0 < nelems;)
        {
          const int left = nelems - e0;
          int lanes;
          if (left >= 24)
            {
              filter_pair_chunk<6>(rows + e0, stride, ncolors, filter, size, out0, out1);
              lanes = 24;
            }
          else if (left >= 16)
            {
              filter_pair_chunk<4>(rows + e0, stride, ncolors, filter, size, out0, out1);
              lanes = 16;
            }
          else if (left > 4)
            {
              filter_pair_chunk<2>(rows + e0, stride, ncolors, filter, size, out0, out1);
              lanes = left < 8 ? left : 8;
            }
          else
            {
              filter_pair_chunk<1>(rows + e0, stride, ncolors, filter, size, out0, out1);
              lanes = left;
            }
          elements_store(upper, e0, lanes, ncolors, bpp, out0);
          elements_store(upper + dst_rowstride, e0, lanes, ncolors, bpp, out1);
          e0 += lanes;
        }
    }
  if (r < height)
    {
      const double *row = plane + (ptrdiff_t)r * stride;
      Value *out = dst + (ptrdiff_t)r * dst_rowstride;
      for (int e0 = 0; e0 < nelems;)
        {
          const int left = nelems - e0;
          int lanes;
          if (left >= 32)
            {
              filter_chunk<8>(row + e0, stride, ncolors, filter, size, out0);
              lanes = 32;
            }
          else if (left >= 16)
            {
              filter_chunk<4>(row + e0, stride, ncolors, filter, size, out0);
              lanes = 16;
            }
          else if (left > 4)
            {
              filter_chunk<2>(row + e0, stride, ncolors, filter, size, out0);
              lanes = left < 8 ? left : 8;
            }
          else
            {
              filter_chunk<1>(row + e0, stride, ncolors, filter, size, out0);
              lanes = left;
            }
          elements_store(out, e0, lanes, ncolors, bpp, out0);
          e0 += lanes;
        }
    }
}

void filter_rows(const double *plane, int stride, int nelems, int height, int ncolors, int bpp,
                 const double *filter, int size, unsigned char *dst, int dst_rowstride)
{
  filter_rows_as<unsigned char, int>(plane, stride, nelems, height, ncolors, bpp, filter, size, dst,
                                     dst_rowstride);
}

// NV separate pixels of NR rows (one or two, the second `below` doubles
// further in the plane), one vector each: a lone pixel's single sum would wait
// on each add in turn, several of them keep the adds flowing, and the rows
// share each weight.
template <int NV, int NR>
inline void pixels_chunk(const double *plane, int stride, const int *pixels, ptrdiff_t below,
                         int ncolors, int bpp, const double *filter, int size, unsigned char *dst,
                         int dst_rowstride)
{
  __m256d sum[NR][NV];
  const double *base[NV];
#pragma GCC unroll 8
  for (int v = 0; v < NV; v++)
    {
      base[v] = plane + (ptrdiff_t)pixels[v] * ncolors;
#pragma GCC unroll 2
      for (int r = 0; r < NR; r++)
        sum[r][v] = _mm256_setzero_pd();
    }
  const double *weight = filter;
  for (int i = 0; i < size; i++)
    for (int j = 0; j < size; j++)
      {
        const ptrdiff_t at = (ptrdiff_t)i * stride + j * ncolors;
        const __m256d w = _mm256_broadcast_sd(weight++);
#pragma GCC unroll 8
        for (int v = 0; v < NV; v++)
#pragma GCC unroll 2
          for (int r = 0; r < NR; r++)
            sum[r][v] = _mm256_add_pd(sum[r][v],
                                      _mm256_mul_pd(_mm256_loadu_pd(base[v] + at + r * below), w));
      }
  int out[4];
#pragma GCC unroll 8
  for (int v = 0; v < NV; v++)
#pragma GCC unroll 2
    for (int r = 0; r < NR; r++)
      {
        sums_store(sum[r][v], out);
        unsigned char *pixel = dst + (ptrdiff_t)r * dst_rowstride + (ptrdiff_t)pixels[v] * bpp;
        for (int k = 0; k < ncolors; k++)
          pixel[k] = (unsigned char)out[k];
      }
}

template <int NR>
void pixels_rows(const double *plane, int stride, const int *pixels, int count, ptrdiff_t below,
                 int ncolors, int bpp, const double *filter, int size, unsigned char *dst,
                 int dst_rowstride)
{
  constexpr int NV = NR == 1 ? 8 : 6;
  int n = 0;
  for (; n + NV <= count; n += NV)
    pixels_chunk<NV, NR>(plane, stride, pixels + n, below, ncolors, bpp, filter, size, dst,
                         dst_rowstride);
  for (; n < count; n++)
    pixels_chunk<1, NR>(plane, stride, pixels + n, below, ncolors, bpp, filter, size, dst,
                        dst_rowstride);
}

// Rows two at a time, then a last odd one.
void filter_pixels(const double *plane, int stride, const int *pixels, int count, int height,
                   int row_step, int ncolors, int bpp, const double *filter, int size,
                   unsigned char *dst, int dst_rowstride)
{
  const ptrdiff_t below = (ptrdiff_t)row_step * stride;
  int r = 0;
  for (; r + 1 < height; r += 2)
    pixels_rows<2>(plane + r * below, stride, pixels, count, below, ncolors, bpp, filter, size,
                   dst + (ptrdiff_t)r * dst_rowstride, dst_rowstride);
  if (r < height)
    pixels_rows<1>(plane + r * below, stride, pixels, count, below, ncolors, bpp, filter, size,
                   dst + (ptrdiff_t)r * dst_rowstride, dst_rowstride);
}

void filter_rows_double(const double *plane, int stride, int nelems, int height, int ncolors,
                        int nchannels, const double *filter, int size, double *dst,
                        int dst_rowstride)
{
  filter_rows_as<double, double>(plane, stride, nelems, height, ncolors, nchannels, filter, size,
                                 dst, dst_rowstride);
}

}  // namespace

const KernelPath kernel_path_avx2 = {"avx2", widen_row, filter_rows, filter_pixels,
                                     filter_rows_double};
