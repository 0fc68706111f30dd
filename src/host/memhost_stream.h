// A streamed drawable's rows: a window of the source's rows, decoded as the
// plug-in's tile reads reach them, and of the shadow's, handed to the sink
// as soon as they are final; private to memhost.
#pragma once

#include <glib.h>

#include <deque>
#include <map>
#include <set>
#include <vector>

#include "host/memhost.h"

namespace memhost_state
{

// The part of the drawable a merge takes from the shadow.
struct Box
{
  int x1, y1, x2, y2;
};

class RowStream
{
public:
  RowStream(int width, int height, int bpp, int tile_size, memhost::RowSource *source,
            memhost::RowSink *sink, Box box);

  // Row y of the drawable, decoded with the rows above it first; zeros once
  // the source or the sink failed. A row released before is fatal: the
  // plug-in read the image in an order the stream does not serve.
  const guchar *input_row(int y) noexcept;
  // Row y of the shadow, zeros until written (a scratch row for a row
  // handed out already, which lies beside the box).
  guchar *shadow_row(int y) noexcept;
  // A shadow tile of the tile row at ty, tile column col, was written back.
  void shadow_tile_put(int ty, int col) noexcept;
  // The plug-in wrote the rectangle of a shadow buffer, whose rows are in
  // shadow_row already: rows the plug-in writes whole across the box, top to
  // bottom, are final once written.
  void shadow_rows_written(int x, int y, int width, int height) noexcept;
  // The shadow exists (a buffer was asked for), and merges even unwritten.
  void shadow_touch() { shadow_used_ = true; }
  // The merge: every row not handed out yet goes to the sink, the box's part
  // from the shadow when the shadow was used.
  void finish() noexcept;

  bool failed() const { return failed_; }
  int emitted() const { return emitted_; }
  bool shadow_used() const { return shadow_used_; }
  bool done() const { return emitted_ == height_ && !failed_; }

private:
  void decode_to(int y) noexcept;
  void emit(bool final) noexcept;
  bool row_final(int y) const noexcept;
  void release() noexcept;
  // Rows are recycled: freeing and taking them anew would make malloc give
  // the memory back and fault it in again, row after row.
  std::vector<guchar> row_take() noexcept;
  void row_give(std::vector<guchar> &&row) noexcept;

  int width_, height_, bpp_, tile_;
  size_t row_bytes_;
  memhost::RowSource *source_;
  memhost::RowSink *sink_;
  Box box_;
  bool failed_ = false;
  bool shadow_used_ = false;
  std::deque<std::vector<guchar>> input_;  // rows input_first_ on, decoded
  int input_first_ = 0;
  std::deque<std::vector<guchar>> shadow_;  // rows emitted_ on, as far as touched
  int emitted_ = 0;                         // rows handed to the sink
  std::map<int, std::set<int>> puts_;       // tile row -> tile columns written back
  int written_end_ = -1;                    // rows of the box written through a buffer
  std::vector<guchar> zeros_, out_, scratch_;
  std::vector<std::vector<guchar>> spare_;
};

}  // namespace memhost_state
