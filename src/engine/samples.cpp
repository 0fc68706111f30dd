#include "engine/samples.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "engine/kernels.h"
#include "engine/threadpool.h"
#include "engine/tilebuf.h"
#include "engine/util.h"

namespace
{

int round_up(int a, int m) { return (a + m - 1) / m * m; }

// Sampled columns xs[first] .. xs[end - 1], filtered as one stretch of
// consecutive pixels, those between them included.
struct Run
{
  int first;
  int end;
};

// Groups the columns into stretches: one more column joins a stretch while
// the kernels' lanes for the longer stretch cost no more than a stretch of
// its own would. Dense columns (zoom 1/2) thus go in long stretches, sparse
// ones (1/6 and a small filter, or grey) one by one.
std::vector<Run> runs_of(const int *xs, int ncols, int ncolors)
{
  std::vector<Run> runs;
  const int alone = round_up(ncolors, KERNEL_LANES);
  for (int c = 0; c < ncols; c++)
    {
      if (!runs.empty())
        {
          Run &last = runs.back();
          const int joined = (xs[c] - xs[last.first] + 1) * ncolors;
          const int apart = (xs[c - 1] - xs[last.first] + 1) * ncolors;
          if (round_up(joined, KERNEL_LANES) <= round_up(apart, KERNEL_LANES) + alone)
            {
              last.end = c + 1;
              continue;
            }
        }
      runs.push_back({c, c + 1});
    }
  return runs;
}

// What the tasks of one tile row read: each task filters one sampled row.
struct SampleRows
{
  TileStripBuffer *buffer;
  const int *xs;
  int ncols;
  const std::vector<Run> *runs;
  const int *ys;  // the tile row's sampled rows
  int ncolors;
  int bpp;
  const double *matrix;
  int size;
  guchar *out;  // their output rows
};

void sample_row(void *data, int task)
{
  const SampleRows *s = static_cast<const SampleRows *>(data);
  thread_local std::vector<double> plane;
  thread_local std::vector<guchar> row;
  const KernelPath *path = kernel_path();
  const int m = s->size / 2;
  const int y = s->ys[task];
  const int x0 = s->xs[0];
  const int span = s->xs[s->ncols - 1] - x0 + 1;
  const int npixels = span + s->size - 1;
  const int used = npixels * s->ncolors;
  // Room for the lanes a stretch ending at the last column reads beyond it.
  const int stride = round_up(used, KERNEL_LANES) + KERNEL_LANES;
  if (plane.size() < (size_t)stride * s->size)
    plane.resize((size_t)stride * s->size);
  if (row.size() < (size_t)span * s->bpp)
    row.resize((size_t)span * s->bpp);

  for (int i = 0; i < s->size; i++)
    {
      double *p = plane.data() + (size_t)i * stride;
      path->widen_row(pixpos_in_buf(s->buffer, x0 - m, y - m + i), s->bpp, s->ncolors, npixels, p);
      std::fill(p + used, p + stride, 0.0);
    }
  for (const Run &run : *s->runs)
    {
      const int offset = s->xs[run.first] - x0;
      const int nelems = (s->xs[run.end - 1] - s->xs[run.first] + 1) * s->ncolors;
      path->filter_rows(plane.data() + (size_t)offset * s->ncolors, stride, nelems, 1, s->ncolors,
                        s->bpp, s->matrix, s->size, row.data() + (size_t)offset * s->bpp, 0);
    }

  guchar *out = s->out + (size_t)task * s->ncols * s->bpp;
  for (int c = 0; c < s->ncols; c++)
    {
      guchar *pixel = out + (size_t)c * s->bpp;
      std::memcpy(pixel, row.data() + (size_t)(s->xs[c] - x0) * s->bpp, s->ncolors);
      // Alpha is copied from the centre pixel, as convolve_image does.
      if (s->bpp > s->ncolors)
        pixel[s->ncolors] = pixpos_in_buf(s->buffer, s->xs[c], y)[s->ncolors];
    }
}

}  // namespace

// The strip buffer moves down the area as in convolve_image, reading the same
// tiles, so every pixel sees the same extended source; only the sampled rows
// of each tile row are filtered, by the pool, before the buffer moves on.
void convolve_samples(TileSource *source, int x, int y, int width, int height, const int *xs,
                      int ncols, const int *ys, int nrows, int boundary_mode, CMat *matrix,
                      int size, BdClosure *closure, guchar *out)
{
  if (ncols <= 0 || nrows <= 0)
    return;

  const int th = tile_height();
  TileStripBuffer buffer;
  initialize_buf(&buffer, source, size / 2, x, y, width, height, boundary_mode);
  const int ncolors = source->has_alpha ? source->bpp - 1 : source->bpp;
  const std::vector<Run> runs = runs_of(xs, ncols, ncolors);
  SampleRows rows = {&buffer, xs, ncols, &runs, ys, ncolors, source->bpp, matrix->data, size, out};

  const int ntile_rows = (buffer.y_end - 1) / th - buffer.row_y / th + 1;
  int done = 0;
  for (int n = 1; done < nrows && shift_buf(&buffer, source); n++)
    {
      int end = done;
      while (end < nrows && ys[end] < buffer.row_y + th)
        end++;
      rows.ys = ys + done;
      rows.out = out + (size_t)done * ncols * source->bpp;
      pool_run_first(sample_row, &rows, end - done);
      done = end;
      if (!bd_closure_invoke(closure, done == nrows ? 1.0 : (double)n / ntile_rows))
        break;
    }
  finalize_buf(&buffer);
}
