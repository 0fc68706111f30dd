#include "engine/conv.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <vector>

#include "kernels/kernels.h"
#include "engine/rowring.h"
#include "common/threadpool.h"
#include "engine/tilebuf.h"
#include "common/util.h"
#include "kernels/post_filter.h"
#include "kernels/transfer.h"

namespace
{

// Rows of destination pixels per task, at least: enough tasks per tile row to
// keep every thread busy, few enough that widening each task's source window
// (its rows plus the filter's margin) stays a small part of the work.
constexpr int BAND_ROWS = 16;

// Work per task worth the pool's own cost of handing it out.
constexpr double TASK_TERMS = 2.5e5;

int round_up(int a, int m) { return (a + m - 1) / m * m; }

// The stages after the filter need its sums before they become bytes. With
// linear light the filter reads the decoded bytes (full light 255) and the
// result is rounded, so that an area the filter leaves alone keeps its
// bytes; otherwise sums are stored as the plain path stores them.
void filter_rows_post(const double *plane, int stride, int npixels, int nrows, int ncolors,
                      const double *matrix, int size, const PostFilter &post,
                      const guchar *const *rows, int bpp, guchar *dst, int dst_rowstride,
                      int width, int height)
{
  thread_local std::vector<double> decoded, sums;
  const double *filtered = plane;
  if (post.linear_light)
    {
      const double *table = transfer_decode_bytes();
      decoded.assign(plane, plane + (size_t)stride * nrows);
      for (int r = 0; r < nrows; r++)
        for (int p = 0; p < npixels; p++)
          for (int c = 0; c < ncolors; c++)
            decoded[(size_t)r * stride + p * ncolors + c] =
                255.0 * table[rows[r][(ptrdiff_t)p * bpp + c]];
      filtered = decoded.data();
    }
  const int nelems = width * ncolors;
  sums.resize((size_t)nelems * height);
  kernel_path()->filter_rows_double(filtered, stride, nelems, height, ncolors, ncolors, matrix,
                                    size, sums.data(), nelems);
  // A byte holds no light below black; encoded, such a sum would leave far
  // below 0 where the curve is steep, beyond what the halo limit takes back.
  if (post.linear_light)
    for (double &sum : sums)
      sum = std::max(sum, 0.0);
  post_filter_rows(post, plane, stride, size / 2, ncolors, width, height, 255.0, sums.data(),
                   ncolors, nelems);
  const double rounding = post.linear_light ? 0.5 : 0.0;
  for (int r = 0; r < height; r++)
    for (int x = 0; x < width; x++)
      for (int c = 0; c < ncolors; c++)
        dst[(ptrdiff_t)r * dst_rowstride + (ptrdiff_t)x * bpp + c] =
            clamp_to_byte(sums[(size_t)r * nelems + x * ncolors + c] + rounding);
}

// The one computation of destination pixels, for convolve_image's bands and
// the per-tile kernels alike. Computes width x height destination pixels.
// rows[k] points at the source pixel size / 2 columns left of the block in
// source row k, for the height + size - 1 rows from size / 2 above the block
// to size / 2 below it. The source window is widened to doubles once, on this
// thread's scratch, instead of once per term. post, when not nullptr, names
// stages after the filter.
void convolve_block(const guchar *const *rows, int ncolors, int bpp, const double *matrix, int size,
                    guchar *dst, int dst_rowstride, int width, int height,
                    const PostFilter *post = nullptr)
{
  thread_local std::vector<double> plane;
  const KernelPath *path = kernel_path();
  const int m = size / 2;
  const int npixels = width + size - 1;
  const int nrows = height + size - 1;
  const int nelems = width * ncolors;
  const int used = npixels * ncolors;
  const int stride = round_up(nelems, KERNEL_LANES) + (size - 1) * ncolors;
  if (plane.size() < (size_t)stride * nrows)
    plane.resize((size_t)stride * nrows);

  for (int r = 0; r < nrows; r++)
    {
      double *p = plane.data() + (size_t)r * stride;
      path->widen_row(rows[r], bpp, ncolors, npixels, p);
      std::fill(p + used, p + stride, 0.0);
    }
  if (post)
    filter_rows_post(plane.data(), stride, npixels, nrows, ncolors, matrix, size, *post, rows, bpp,
                     dst, dst_rowstride, width, height);
  else
    path->filter_rows(plane.data(), stride, nelems, height, ncolors, bpp, matrix, size, dst,
                      dst_rowstride);

  // Alpha is copied from the centre pixel, neither filtered nor a weight.
  if (bpp > ncolors)
    for (int r = 0; r < height; r++)
      {
        const guchar *centre = rows[m + r] + (ptrdiff_t)m * bpp + ncolors;
        guchar *out = dst + (ptrdiff_t)r * dst_rowstride + ncolors;
        for (int c = 0; c < width; c++)
          out[(ptrdiff_t)c * bpp] = centre[(ptrdiff_t)c * bpp];
      }
}

// The row pointers of a block, on this thread's scratch.
std::vector<const guchar *> &window_rows(int count)
{
  thread_local std::vector<const guchar *> rows;
  rows.resize(count);
  return rows;
}

void convolve_tile_as(GimpTile *tile, const guchar *src, int rowstride, int ncolors, int bpp,
                      const double *matrix, int size)
{
  const int m = size / 2;
  std::vector<const guchar *> &rows = window_rows(tile->eheight + size - 1);
  for (size_t k = 0; k < rows.size(); k++)
    rows[k] = src + ((ptrdiff_t)k - m) * rowstride - (ptrdiff_t)m * bpp;
  convolve_block(rows.data(), ncolors, bpp, matrix, size, tile->data, tile->ewidth * bpp,
                 tile->ewidth, tile->eheight);
}

// What every task of a run reads. The strip buffer's rows as the tasks read
// them are in a ring holding as many rows as the buffer.
struct Engine
{
  RowRing ring;
  int strip_x;
  int ncolors;
  int bpp;
  const double *matrix;
  int size;
  int cell_width;
  int cell_height;
  const PostFilter *post;  // nullptr: none

  // The cell of tile column c among a tile row's cells.
  guchar *cell(guchar *cells, int c) const
  {
    return cells + (size_t)c * cell_width * cell_height * bpp;
  }
};

// Part of a tile's pixels, in the tile's own coordinates.
struct Band
{
  int cell;
  int x;
  int y;
  int width;
  int height;
};

// Some rows of the destination pixels of one tile row, one batch of tasks
// for the pool. They go into one cell of tile size per tile column, from
// which the tiles are then stored in order.
struct RowPart
{
  const Engine *engine = nullptr;
  int row_y = 0;
  guchar *cells = nullptr;
  std::vector<Band> bands;     // in tile order, top to bottom within a tile
  std::vector<int> cell_ends;  // the bands of cells 0 .. c end at cell_ends[c]
  PoolBatch batch;
  bool running = false;
};

void band_run(void *data, int task)
{
  const RowPart *part = static_cast<const RowPart *>(data);
  const Engine *e = part->engine;
  const Band &band = part->bands[task];
  const int y = part->row_y + band.y - e->size / 2;
  const size_t offset = (size_t)(band.cell * e->cell_width + band.x) * e->bpp;
  std::vector<const guchar *> &rows = window_rows(band.height + e->size - 1);
  for (size_t k = 0; k < rows.size(); k++)
    rows[k] = e->ring.row(y + (int)k) + offset;
  convolve_block(rows.data(), e->ncolors, e->bpp, e->matrix, e->size,
                 e->cell(part->cells, band.cell) +
                     ((size_t)band.y * e->cell_width + band.x) * e->bpp,
                 e->cell_width * e->bpp, band.width, band.height, e->post);
}

// Starts rows from .. to - 1 of the tile row at row_y. Only what the sink
// keeps is computed: the part of each tile inside its rectangle, which for a
// drawable is the whole drawable (tiles at its right and bottom edges are
// partial) and for a preview the area it shows.
void row_part_start(RowPart *part, const Engine *e, const TileSink *sink, int row_y, int ncells,
                    guchar *cells, int from, int to)
{
  const int tw = e->cell_width;
  const int y0 = std::max(row_y + from, sink->y) - row_y;
  const int y1 = std::min(row_y + to, sink->y + sink->height) - row_y;
  part->engine = e;
  part->row_y = row_y;
  part->cells = cells;
  part->bands.clear();
  part->cell_ends.clear();
  for (int c = 0; c < ncells; c++)
    {
      const int tx = e->strip_x + c * tw;
      const int x0 = std::max(tx, sink->x) - tx;
      const int x1 = std::min(tx + tw, sink->x + sink->width) - tx;
      if (x0 >= x1)
        {
          part->cell_ends.push_back((int)part->bands.size());
          continue;
        }
      // Small filters get taller bands.
      const double row_terms = (double)(x1 - x0) * e->ncolors * e->size * e->size;
      const int rows = std::max(BAND_ROWS, 2 * (int)std::ceil(TASK_TERMS / row_terms / 2));
      for (int y = y0; y < y1; y += rows)
        part->bands.push_back({c, x0, y, x1 - x0, std::min(rows, y1 - y)});
      part->cell_ends.push_back((int)part->bands.size());
    }
  pool_batch_start(&part->batch, band_run, part, (int)part->bands.size());
  part->running = true;
}

void row_part_wait(RowPart *part, int cell)
{
  if (part->running)
    pool_batch_wait(&part->batch, part->cell_ends[cell]);
}

void row_part_finish(RowPart *part)
{
  if (part->running)
    pool_batch_finish(&part->batch);
  part->running = false;
}

void tile_fill_from_cell(GimpTile *tile, const guchar *cell, int cell_width, int bpp)
{
  const size_t nbytes = (size_t)tile->ewidth * bpp;
  for (guint r = 0; r < tile->eheight; r++)
    std::memcpy(tile->data + r * nbytes, cell + (size_t)r * cell_width * bpp, nbytes);
}

}  // namespace

// The per-format kernels of the documented per-tile interface. Production
// goes through convolve_image's bands instead; these serve the tests (and any
// caller that has one tile and a strip buffer).
void convolve_tile_grey(GimpTile *tile, guchar *src, int rowstride, double *matrix, int size)
{
  convolve_tile_as(tile, src, rowstride, 1, 1, matrix, size);
}

void convolve_tile_grey_alpha(GimpTile *tile, guchar *src, int rowstride, double *matrix, int size)
{
  convolve_tile_as(tile, src, rowstride, 1, 2, matrix, size);
}

void convolve_tile_rgb(GimpTile *tile, guchar *src, int rowstride, double *matrix, int size)
{
  convolve_tile_as(tile, src, rowstride, 3, 3, matrix, size);
}

void convolve_tile_rgb_alpha(GimpTile *tile, guchar *src, int rowstride, double *matrix, int size)
{
  convolve_tile_as(tile, src, rowstride, 3, 4, matrix, size);
}

void convolve_tile_general(GimpTile *tile, guchar *src, int rowstride, int ncolors, int bpp,
                           double *matrix, int size)
{
  convolve_tile_as(tile, src, rowstride, ncolors, bpp, matrix, size);
}

void convolve_tile(GimpTile *tile, guchar *src, int rowstride, int ncolors, int bpp, double *matrix,
                   int size)
{
  if (ncolors == 3 && bpp == 4)
    convolve_tile_rgb_alpha(tile, src, rowstride, matrix, size);
  else if (ncolors == 3 && bpp == 3)
    convolve_tile_rgb(tile, src, rowstride, matrix, size);
  else if (ncolors == 1 && bpp == 2)
    convolve_tile_grey_alpha(tile, src, rowstride, matrix, size);
  else if (ncolors == 1 && bpp == 1)
    convolve_tile_grey(tile, src, rowstride, matrix, size);
  else
    convolve_tile_general(tile, src, rowstride, ncolors, bpp, matrix, size);
}

// The tile rows go through a pipeline. While this thread fetches, fills,
// stores and reports the tiles of a row one at a time, left to right, as soon
// as each is ready, the pool computes the rest of the row and then the top of
// the next one: the rows of it that need nothing of the tile row below it.
// This thread moves the strip buffer on (reading the next tile row) only
// after the row's last report, exactly as a plain run would, so the host sees
// the same calls in the same order.
//
// The progress closure thus runs while tasks are in flight; it may start a
// convolution of its own (the preview's does, from the GUI's main loop),
// which the pool serves after the tasks queued before it. Once the closure
// says stop, the tasks not yet begun are dropped and nothing is touched again.
void convolve_image(TileSource *source, TileSink *sink, int x, int y, int width, int height,
                    int boundary_mode, CMat *matrix, int size, BdClosure *closure)
{
  convolve_image_post(source, sink, x, y, width, height, boundary_mode, matrix, size, closure,
                      post_filter_off);
}

void convolve_image_post(TileSource *source, TileSink *sink, int x, int y, int width, int height,
                         int boundary_mode, CMat *matrix, int size, BdClosure *closure,
                         const PostFilter &post)
{
  // An empty area touches nothing: not even the first tile row.
  if (width <= 0 || height <= 0)
    return;

  const int tw = tile_width();
  const int th = tile_height();

  TileStripBuffer buffer;
  initialize_buf(&buffer, source, size / 2, x, y, width, height, boundary_mode);

  Engine engine;
  engine.ring = row_ring_new(&buffer, buffer.height);
  engine.strip_x = buffer.strip_x;
  engine.ncolors = source->has_alpha ? source->bpp - 1 : source->bpp;
  engine.bpp = sink->bpp;
  engine.matrix = matrix->data;
  engine.size = size;
  engine.cell_width = tw;
  engine.cell_height = th;
  engine.post = post_filter_is_off(post) ? nullptr : &post;
  const gsize cells_size = (gsize)buffer.strip_width * th * engine.bpp;
  guchar *cells[2] = {(guchar *)g_malloc0(cells_size), (guchar *)g_malloc0(cells_size)};

  // The rows of a tile row that need no row of the tile row below it.
  const int top_rows = th - size / 2;
  const int ncells = buffer.strip_width / tw;
  const int total = ncells * ((buffer.y_end - 1) / th - buffer.row_y / th + 1);
  RowPart top[2], rest[2];
  int done = 0;
  bool go_on = true;
  bool next_top_started = false;
  for (int n = 0; go_on && shift_buf(&buffer, source); n++)
    {
      const int now = n % 2, next = 1 - now;
      const bool top_started = next_top_started;
      // When this row's top was started from the rows held before the shift,
      // the shift left them as they were: only the tile row it read is new.
      ring_store(&engine.ring, &buffer, top_started ? buffer.row_y + th : buffer.y,
                 buffer.y + buffer.height);
      row_part_start(&rest[now], &engine, sink, buffer.row_y, ncells, cells[now],
                     top_started ? top_rows : 0, th);

      // The next shift leaves the rows the next row's top reads as they are
      // when the next tile row lies wholly in the image: the edge extensions
      // then only touch the rows that shift reads.
      const int next_y = buffer.row_y + th;
      next_top_started = next_y < buffer.y_end && next_y + th <= source->y + source->height;
      if (next_top_started)
        row_part_start(&top[next], &engine, sink, next_y, ncells, cells[next], 0, top_rows);

      for (int c = 0; go_on && c < ncells; c++)
        {
          GimpTile *tile = tile_sink_get_tile(sink, buffer.strip_x + c * tw, buffer.row_y);
          row_part_wait(&top[now], c);
          row_part_wait(&rest[now], c);
          tile_fill_from_cell(tile, engine.cell(cells[now], c), tw, engine.bpp);
          tile_sink_tile_unref(sink, tile);
          done++;
          go_on = bd_closure_invoke(closure, (double)done / total);
        }
      row_part_finish(&top[now]);
      row_part_finish(&rest[now]);
    }
  for (RowPart &part : top)
    row_part_finish(&part);

  g_free(cells[0]);
  g_free(cells[1]);
  g_free(engine.ring.data);
  finalize_buf(&buffer);
}
