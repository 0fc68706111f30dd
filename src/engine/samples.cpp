#include "engine/samples.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "kernels/kernels.h"
#include "engine/rowring.h"
#include "common/threadpool.h"
#include "engine/tilebuf.h"
#include "common/util.h"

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

// A piece of a sampled row, one task for the pool, ends once it holds work
// worth the pool's own cost of handing it out and is wide enough that the
// filter's margin, widened for each piece, stays a small part of that work.
constexpr double TASK_TERMS = 2.5e5;
constexpr int PIECE_FILTER_WIDTHS = 8;

// Whether columns first .. last - 1 fill a piece.
bool piece_full(const int *xs, int first, int last, int ncolors, int size)
{
  return (double)(last - first) * size * size * ncolors >= TASK_TERMS &&
         xs[last - 1] - xs[first] >= PIECE_FILTER_WIDTHS * size;
}

// Groups the columns into stretches: a column joins the one before it while
// the pixels between them cost fewer lanes than it would alone (one vector
// of KERNEL_PIXEL_LANES), and the stretch does not fill a piece. Close grey
// columns thus go in stretches, the others one by one.
std::vector<Run> runs_of(const int *xs, int ncols, int ncolors, int size)
{
  std::vector<Run> runs;
  for (int c = 0; c < ncols; c++)
    {
      if (!runs.empty() && (xs[c] - xs[c - 1]) * ncolors < KERNEL_PIXEL_LANES &&
          !piece_full(xs, runs.back().first, c, ncolors, size))
        runs.back().end = c + 1;
      else
        runs.push_back({c, c + 1});
    }
  return runs;
}

// Splits the stretches into pieces of consecutive stretches: piece k holds
// stretches pieces[k] .. pieces[k + 1] - 1.
std::vector<int> pieces_of(const std::vector<Run> &runs, const int *xs, int ncolors, int size)
{
  std::vector<int> pieces = {0};
  for (int k = 1; k < (int)runs.size(); k++)
    if (piece_full(xs, runs[pieces.back()].first, runs[k].first, ncolors, size))
      pieces.push_back(k);
  pieces.push_back((int)runs.size());
  return pieces;
}

// What the tasks of one tile row read: each task filters one piece of two
// sampled rows (of one, the last one of an odd count), which share the
// widening of the source rows between them and each weight of the filter.
struct SampleRows
{
  const RowRing *ring;
  int buffer_x;  // image column of the ring's first
  const int *xs;
  const std::vector<Run> *runs;
  const std::vector<int> *pieces;
  const int *ys;  // the tile row's sampled rows
  int nrows;      // how many
  int ncols;
  int ncolors;
  int bpp;
  const double *matrix;
  int size;
  guchar *out;  // their output rows
};

void sample_piece(void *data, int task)
{
  const SampleRows *s = static_cast<const SampleRows *>(data);
  thread_local std::vector<double> plane;
  thread_local std::vector<guchar> rows;
  thread_local std::vector<int> lone;
  const KernelPath *path = kernel_path();
  const int npieces = (int)s->pieces->size() - 1;
  const int r0 = task / npieces * 2;
  const int height = std::min(2, s->nrows - r0);
  const int y = s->ys[r0];
  const int step = height == 2 ? s->ys[r0 + 1] - y : 0;
  const int piece = task % npieces;
  const Run *runs = s->runs->data();
  const int first = runs[(*s->pieces)[piece]].first;
  const int end = runs[(*s->pieces)[piece + 1] - 1].end;

  const int m = s->size / 2;
  const int x0 = s->xs[first];
  const int span = s->xs[end - 1] - x0 + 1;
  const int npixels = span + s->size - 1;
  const int used = npixels * s->ncolors;
  const int nplane = step + s->size;
  // Room for the lanes a stretch ending at the last column reads beyond it.
  const int stride = round_up(used, KERNEL_LANES) + KERNEL_LANES;
  const int rowstride = span * s->bpp;
  if (plane.size() < (size_t)stride * nplane)
    plane.resize((size_t)stride * nplane);
  if (rows.size() < (size_t)2 * rowstride)
    rows.resize((size_t)2 * rowstride);

  for (int i = 0; i < nplane; i++)
    {
      double *p = plane.data() + (size_t)i * stride;
      path->widen_row(s->ring->row(y - m + i) + (size_t)(x0 - m - s->buffer_x) * s->bpp, s->bpp,
                      s->ncolors, npixels, p);
      std::fill(p + used, p + stride, 0.0);
    }
  lone.clear();
  for (int k = (*s->pieces)[piece]; k < (*s->pieces)[piece + 1]; k++)
    {
      const Run &run = runs[k];
      const int offset = s->xs[run.first] - x0;
      if (run.end - run.first == 1)
        {
          lone.push_back(offset);
          continue;
        }
      const int nelems = (s->xs[run.end - 1] - s->xs[run.first] + 1) * s->ncolors;
      for (int r = 0; r < height; r++)
        path->filter_rows(plane.data() + (size_t)r * step * stride + (size_t)offset * s->ncolors,
                          stride, nelems, 1, s->ncolors, s->bpp, s->matrix, s->size,
                          rows.data() + (size_t)r * rowstride + (size_t)offset * s->bpp, 0);
    }
  path->filter_pixels(plane.data(), stride, lone.data(), (int)lone.size(), height, step, s->ncolors,
                      s->bpp, s->matrix, s->size, rows.data(), rowstride);

  for (int r = 0; r < height; r++)
    {
      const guchar *row = rows.data() + (size_t)r * rowstride;
      guchar *out = s->out + ((size_t)(r0 + r) * s->ncols + first) * s->bpp;
      for (int c = first; c < end; c++)
        {
          guchar *pixel = out + (size_t)(c - first) * s->bpp;
          std::memcpy(pixel, row + (size_t)(s->xs[c] - x0) * s->bpp, s->ncolors);
          // Alpha is copied from the centre pixel, as convolve_image does.
          if (s->bpp > s->ncolors)
            pixel[s->ncolors] =
                s->ring->row(s->ys[r0 + r])[(size_t)(s->xs[c] - s->buffer_x) * s->bpp + s->ncolors];
        }
    }
}

// Most bytes of source rows a cache keeps: every row of an RGB picture of
// about 85 megapixels, which a view of the whole of it at a small zoom reads.
constexpr gsize CACHE_BYTES = (gsize)256 << 20;

gint32 drawable_id_of(const TileSource *source)
{
  return source->storage_type == STORAGE_DRAWABLE ? source->un.drw.drawable->drawable_id : -1;
}

bool cache_serves(const SampleCache *cache, const TileSource *source, int x, int y, int width,
                  int height, int border, int boundary_mode)
{
  return cache && cache->valid && !cache->filling && drawable_id_of(source) >= 0 &&
         cache->drawable_id == drawable_id_of(source) && cache->x == x && cache->y == y &&
         cache->width == width && cache->height == height && border <= cache->border &&
         cache->boundary_mode == boundary_mode && cache->tile_height == tile_height();
}

// Makes the cache's rows a ring of nrows rows like the buffer's, which never
// wraps, when it may be refilled and they fit in its budget.
bool cache_fill_start(SampleCache *cache, const TileSource *source, const TileStripBuffer *buffer,
                      int x, int y, int width, int height, int boundary_mode, int nrows)
{
  const gsize bytes = (gsize)nrows * buffer->rowstride;
  if (!cache || cache->filling || cache->users > 0 || drawable_id_of(source) < 0 ||
      bytes > CACHE_BYTES)
    return false;
  if (cache->capacity < bytes)
    {
      // Room for any area of the drawable, with any border: its pages are
      // only taken as they are written, and zooming out or a wider filter
      // then reuses those written so far instead of new ones.
      const int tw = tile_width(), th = tile_height();
      const gsize room = (gsize)(ceilm(source->height, th) + 3 * th) *
                         (ceilm(source->width, tw) + 2 * tw) * buffer->bpp;
      g_free(cache->rows.data);
      cache->capacity = std::max(bytes, std::min(room, CACHE_BYTES));
      cache->rows.data = (guchar *)g_malloc(cache->capacity);
    }
  cache->rows.nrows = nrows;
  cache->rows.rowstride = buffer->rowstride;
  cache->rows.first_y = buffer->y;
  cache->valid = false;
  cache->filling = true;
  cache->drawable_id = drawable_id_of(source);
  cache->x = x;
  cache->y = y;
  cache->width = width;
  cache->height = height;
  cache->border = buffer->border;
  cache->boundary_mode = boundary_mode;
  cache->tile_height = tile_height();
  cache->buffer_x = buffer->x;
  return true;
}

}  // namespace

void sample_cache_init(SampleCache *cache) { *cache = SampleCache(); }

void sample_cache_finish(SampleCache *cache)
{
  g_free(cache->rows.data);
  sample_cache_init(cache);
}

// The strip buffer moves down the area as in convolve_image, reading the same
// tiles, so every pixel sees the same extended source. The pool filters the
// sampled rows of each tile row from a ring of the buffer's rows, which holds
// one tile row more than the buffer: while it does, this thread reads the
// next tile row, and its rows go into the ring's slots of those that the
// tasks of the tile row before have done with. A cache that keeps the rows
// holds all of them instead; when it holds them already, nothing is read.
void convolve_samples(TileSource *source, int x, int y, int width, int height, const int *xs,
                      int ncols, const int *ys, int nrows, int boundary_mode, CMat *matrix,
                      int size, BdClosure *closure, guchar *out, SampleCache *cache)
{
  if (ncols <= 0 || nrows <= 0)
    return;

  const int th = tile_height();
  const int first_row_y = floorm(y, th);
  const int ntile_rows = (y + height - 1) / th - first_row_y / th + 1;
  const bool kept = cache_serves(cache, source, x, y, width, height, size / 2, boundary_mode);
  TileStripBuffer buffer;
  RowRing ring;
  bool filling = false;
  if (kept)
    {
      ring = cache->rows;
      cache->users++;
    }
  else
    {
      initialize_buf(&buffer, source, size / 2, x, y, width, height, boundary_mode);
      // The buffer's first rows, then the tile row each shift reads.
      filling = cache_fill_start(cache, source, &buffer, x, y, width, height, boundary_mode,
                                 buffer.height + (ntile_rows - 1) * th);
      ring = filling ? cache->rows : row_ring_new(&buffer, buffer.height + th);
      ring_store(&ring, &buffer, buffer.y, buffer.y + buffer.height);
    }
  const int ncolors = source->has_alpha ? source->bpp - 1 : source->bpp;
  const std::vector<Run> runs = runs_of(xs, ncols, ncolors, size);
  const std::vector<int> pieces = pieces_of(runs, xs, ncolors, size);
  const int npieces = (int)pieces.size() - 1;
  SampleRows rows[2];
  for (SampleRows &r : rows)
    {
      r.ring = &ring;
      r.buffer_x = kept ? cache->buffer_x : buffer.x;
      r.xs = xs;
      r.runs = &runs;
      r.pieces = &pieces;
      r.ncols = ncols;
      r.ncolors = ncolors;
      r.bpp = source->bpp;
      r.matrix = matrix->data;
      r.size = size;
    }
  PoolBatch batches[2];
  int ntasks[2] = {0, 0};

  // A tile row is reported once its tasks are done, after those of the next
  // one have started, so that the pool goes on with them meanwhile.
  int started = 0;
  int pending = -1;  // the batch not yet reported
  int n = 1;
  for (int row_y = first_row_y; started < nrows && n <= ntile_rows; n++, row_y += th)
    {
      // A shift changes no row of the buffer but those of the tile row it
      // read; the first only marks the buffer as started.
      if (!kept && shift_buf(&buffer, source) && n > 1)
        ring_store(&ring, &buffer, buffer.row_y + th, buffer.y + buffer.height);
      const int now = n % 2;
      int end = started;
      while (end < nrows && ys[end] < row_y + th)
        end++;
      rows[now].ys = ys + started;
      rows[now].nrows = end - started;
      rows[now].out = out + (size_t)started * ncols * source->bpp;
      ntasks[now] = (rows[now].nrows + 1) / 2 * npieces;
      pool_batch_start(&batches[now], sample_piece, &rows[now], ntasks[now]);
      started = end;
      const int before = pending;
      pending = now;
      if (before >= 0)
        {
          pool_batch_wait(&batches[before], ntasks[before]);
          pool_batch_finish(&batches[before]);
          if (!bd_closure_invoke(closure, (double)(n - 1) / ntile_rows))
            {
              pool_batch_finish(&batches[now]);
              pending = -1;
              break;
            }
        }
    }
  if (pending >= 0)
    {
      pool_batch_wait(&batches[pending], ntasks[pending]);
      pool_batch_finish(&batches[pending]);
      bd_closure_invoke(closure, 1.0);
    }

  if (kept)
    cache->users--;
  else
    {
      if (filling)
        {
          // Rows a later rendering may read were not all read when it stopped
          // early, or when the last tile rows held no sampled row.
          cache->filling = false;
          cache->valid = pending >= 0 && n > ntile_rows;
        }
      else
        g_free(ring.data);
      finalize_buf(&buffer);
    }
}
