#include "host/memhost_stream.h"
#include "common/fatal.h"

#include <algorithm>
#include <cstring>

namespace memhost_state
{

RowStream::RowStream(int width, int height, int bpp, int tile_size, memhost::RowSource *source,
                     memhost::RowSink *sink, Box box)
    : width_(width), height_(height), bpp_(bpp), tile_(tile_size),
      row_bytes_((size_t)width * bpp), source_(source), sink_(sink), box_(box),
      zeros_(row_bytes_, 0), out_(row_bytes_), scratch_(row_bytes_)
{
}

std::vector<guchar> RowStream::row_take() noexcept
{
  if (spare_.empty())
    return std::vector<guchar>(row_bytes_);
  std::vector<guchar> row = std::move(spare_.back());
  spare_.pop_back();
  return row;
}

void RowStream::row_give(std::vector<guchar> &&row) noexcept { spare_.push_back(std::move(row)); }

void RowStream::decode_to(int y) noexcept
{
  while (!failed_ && input_first_ + (int)input_.size() <= y)
    {
      input_.push_back(row_take());
      if (!source_->read(input_.back().data(), 1))
        failed_ = true;
    }
}

const guchar *RowStream::input_row(int y) noexcept
{
  NITIDOR_ASSERT (y >= 0 && y < height_);
  decode_to(y);
  // Rows above the box are final as soon as they are read.
  emit(false);
  if (failed_)
    return zeros_.data();
  if (y < input_first_)
    g_error("memhost: row %d of a streamed drawable was read after its release", y);
  return input_[y - input_first_].data();
}

guchar *RowStream::shadow_row(int y) noexcept
{
  NITIDOR_ASSERT (y >= 0 && y < height_);
  shadow_used_ = true;
  // Beside the box the merge takes nothing from the shadow: a tile row the
  // box begins in also holds rows handed out before. After a failure
  // nothing is kept.
  if (failed_)
    return scratch_.data();
  if (y < emitted_)
    {
      if (y >= box_.y1 && y < box_.y2)
        g_error("memhost: shadow row %d of a streamed drawable was written after it was final",
                y);
      return scratch_.data();
    }
  while (emitted_ + (int)shadow_.size() <= y)
    {
      shadow_.push_back(row_take());
      std::fill(shadow_.back().begin(), shadow_.back().end(), 0);
    }
  return shadow_[y - emitted_].data();
}

void RowStream::shadow_tile_put(int ty, int col) noexcept
{
  puts_[ty].insert(col);
  emit(false);
}

void RowStream::shadow_rows_written(int x, int y, int width, int height) noexcept
{
  if (written_end_ < 0)
    written_end_ = box_.y1;
  if (x <= box_.x1 && x + width >= box_.x2 && y <= written_end_)
    written_end_ = std::max(written_end_, y + height);
  emit(false);
}

// A row is final once the merge can no longer change it: outside the box's
// rows as soon as it is read, inside them once every tile of its tile row
// that meets the box was written back, or its row of a shadow buffer.
bool RowStream::row_final(int y) const noexcept
{
  if (y >= input_first_ + (int)input_.size())
    return false;
  if (y < box_.y1 || y >= box_.y2 || box_.x1 >= box_.x2)
    return true;
  if (written_end_ >= 0)
    return y < written_end_;
  const int ty = y / tile_ * tile_;
  auto it = puts_.find(ty);
  if (it == puts_.end())
    return false;
  for (int col = box_.x1 / tile_; col * tile_ < box_.x2; col++)
    if (!it->second.count(col))
      return false;
  return true;
}

void RowStream::emit(bool final) noexcept
{
  while (!failed_ && emitted_ < height_ && (final || row_final(emitted_)))
    {
      const int y = emitted_;
      decode_to(y);
      if (failed_)
        break;
      const guchar *in = input_[y - input_first_].data();
      const guchar *row = in;
      if (shadow_used_ && y >= box_.y1 && y < box_.y2 && box_.x1 < box_.x2)
        {
          const guchar *shadow = shadow_.empty() ? zeros_.data() : shadow_.front().data();
          std::memcpy(out_.data(), in, row_bytes_);
          std::memcpy(out_.data() + (size_t)box_.x1 * bpp_, shadow + (size_t)box_.x1 * bpp_,
                      (size_t)(box_.x2 - box_.x1) * bpp_);
          row = out_.data();
        }
      if (!sink_->write(row, 1))
        failed_ = true;
      emitted_++;
      if (!shadow_.empty())
        {
          row_give(std::move(shadow_.front()));
          shadow_.pop_front();
        }
      if (y % tile_ == tile_ - 1 || y == height_ - 1)
        puts_.erase(y / tile_ * tile_);
    }
  release();
}

// The engine reads a tile row at most one tile row above the rows it is
// finishing, so input two tile rows above the first row not handed out is
// never read again.
void RowStream::release() noexcept
{
  const int keep = std::max(0, (emitted_ / tile_ - 1) * tile_);
  while (input_first_ < keep && !input_.empty())
    {
      row_give(std::move(input_.front()));
      input_.pop_front();
      input_first_++;
    }
}

void RowStream::finish() noexcept { emit(true); }

}  // namespace memhost_state
