/*
 * Allocates a ring of image rows and fills it from the strip buffer, splitting the copy into pool
 * tasks of a few rows each.
 */
#include "engine/rowring.h"

#include <algorithm>
#include <cstring>

#include "common/threadpool.h"

namespace
{

struct RingStore
{
  RowRing *ring;
  TileStripBuffer *buffer;
  int y0;
  int y1;
};

constexpr int RING_STORE_ROWS = 8;

void ring_store_run(void *data, int task)
{
  const RingStore *store = static_cast<const RingStore *>(data);
  const int y0 = store->y0 + task * RING_STORE_ROWS;
  // Rows 0 to 19 make three tasks, the last cut to 16 .. 19. Tasks write separate slots as long as
  // y1 - y0 is at most nrows.
  const int y1 = std::min(y0 + RING_STORE_ROWS, store->y1);
  for (int y = y0; y < y1; y++)
    std::memcpy(const_cast<guchar *>(store->ring->row(y)),
                pixpos_in_buf(store->buffer, store->buffer->x, y), store->ring->rowstride);
}

}  // namespace

RowRing row_ring_new(const TileStripBuffer *buffer, int nrows)
{
  RowRing ring;
  ring.nrows = nrows;
  ring.rowstride = buffer->rowstride;
  ring.first_y = buffer->y;
  // The rows are uninitialised until ring_store fills them.
  ring.data = (guchar *)g_malloc((gsize)nrows * buffer->rowstride);
  return ring;
}

void ring_store(RowRing *ring, TileStripBuffer *buffer, int y0, int y1)
{
  RingStore store = {ring, buffer, y0, y1};
  pool_run_first(ring_store_run, &store, (y1 - y0 + RING_STORE_ROWS - 1) / RING_STORE_ROWS);
}
