#include "kernels/floatconv.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

#include "kernels/kernels.h"
#include "common/threadpool.h"
#include "common/util.h"
#include "kernels/transfer.h"

namespace
{

// Rows of the area per band: tall enough that the filter's margin above and
// below is a small part of what a band reads, low enough to stay a few
// megabytes across a wide image.
constexpr int BAND_ROWS = 64;

// Work per task worth the pool's own cost of handing it out.
constexpr double TASK_TERMS = 2.5e5;

int round_up(int a, int m) { return (a + m - 1) / m * m; }

// What every task of a run reads.
struct Run
{
  const double *matrix;
  int size;
  int ncolors;
  int nchannels;
  int width;   // of the area
  int stride;  // of a plane row, in doubles
  int task_rows;
  const PostFilter *post;  // nullptr: none
};

// The rows y .. y + height - 1 of the area: their source rows widened to
// colour values with the mirrored margins, as the kernels read them, and
// the band's result pixels.
struct Band
{
  const Run *run;
  int y;
  int height;
  std::vector<double> plane;
  std::vector<double> decoded;  // the plane in linear light, when the filter reads that
  std::vector<double> out;
  PoolBatch batch;
};

void band_task(void *data, int task)
{
  const Band *band = static_cast<const Band *>(data);
  const Run *run = band->run;
  const int r0 = task * run->task_rows;
  const int rows = std::min(run->task_rows, band->height - r0);
  const double *plane = band->plane.data() + (size_t)r0 * run->stride;
  double *out = const_cast<double *>(band->out.data()) + (size_t)r0 * run->width * run->nchannels;
  const bool linear = run->post && run->post->linear_light;
  kernel_path()->filter_rows_double(
      linear ? band->decoded.data() + (size_t)r0 * run->stride : plane, run->stride,
      run->width * run->ncolors, rows, run->ncolors, run->nchannels, run->matrix, run->size, out,
      run->width * run->nchannels);
  if (run->post)
    post_filter_rows(*run->post, plane, run->stride, run->size / 2, run->ncolors, run->width, rows,
                     1.0, out, run->nchannels, run->width * run->nchannels);
}

// The image's pixels a band needs, on the calling thread: the rows and
// columns its mirrored window reaches, read as one rectangle.
class BandReader
{
public:
  BandReader(FloatImage *image, int x, int width, int m) : image_(image), m_(m)
  {
    columns_.resize((size_t)width + 2 * m);
    for (size_t c = 0; c < columns_.size(); c++)
      columns_[c] = mirror_position(x - m + (int)c, image->width);
    first_column_ = *std::min_element(columns_.begin(), columns_.end());
    ncolumns_ = *std::max_element(columns_.begin(), columns_.end()) - first_column_ + 1;
    x_ = x;
  }

  void fill(Band *band)
  {
    const Run *run = band->run;
    const int nch = image_->nchannels;
    const int nrows = band->height + 2 * m_;
    rows_.resize(nrows);
    for (int k = 0; k < nrows; k++)
      rows_[k] = mirror_position(band->y - m_ + k, image_->height);
    const int first_row = *std::min_element(rows_.begin(), rows_.end());
    const int read_rows = *std::max_element(rows_.begin(), rows_.end()) - first_row + 1;
    pixels_.resize((size_t)read_rows * ncolumns_ * nch);
    image_->read(image_->data, first_column_, first_row, ncolumns_, read_rows, pixels_.data());

    band->plane.assign((size_t)nrows * run->stride, 0.0);
    for (int k = 0; k < nrows; k++)
      {
        const double *src = pixels_.data() + (size_t)(rows_[k] - first_row) * ncolumns_ * nch;
        double *dst = band->plane.data() + (size_t)k * run->stride;
        for (int column : columns_)
          {
            const double *p = src + (size_t)(column - first_column_) * nch;
            for (int ch = 0; ch < run->ncolors; ch++)
              *dst++ = p[ch];
          }
      }

    if (run->post && run->post->linear_light)
      {
        band->decoded.resize(band->plane.size());
        std::transform(band->plane.begin(), band->plane.end(), band->decoded.begin(),
                       transfer_decode);
      }

    band->out.resize((size_t)band->height * run->width * nch);
    // Alpha is copied from the centre pixel, neither filtered nor a weight.
    if (nch > run->ncolors)
      for (int r = 0; r < band->height; r++)
        {
          const size_t centre = (size_t)(band->y + r - first_row) * ncolumns_ + x_ - first_column_;
          const double *src = pixels_.data() + centre * nch;
          double *dst = band->out.data() + (size_t)r * run->width * nch;
          for (int c = 0; c < run->width; c++)
            dst[(size_t)c * nch + run->ncolors] = src[(size_t)c * nch + run->ncolors];
        }
  }

private:
  FloatImage *image_;
  int m_;
  int x_;
  std::vector<int> columns_;  // the image column of each plane column
  int first_column_;
  int ncolumns_;
  std::vector<int> rows_;
  std::vector<double> pixels_;
};

}  // namespace

// While the pool computes one band, this thread reads the next one, so the
// host's conversions overlap the arithmetic; every host call stays on this
// thread, and a stop leaves nothing in flight.
void convolve_float_image(FloatImage *image, int x, int y, int width, int height,
                          const CMat *matrix, int size, BdClosure *closure,
                          const PostFilter &post)
{
  if (width <= 0 || height <= 0)
    return;
  const int m = size / 2;
  Run run;
  run.matrix = matrix->data;
  run.size = size;
  run.ncolors = image->ncolors;
  run.nchannels = image->nchannels;
  run.width = width;
  run.stride = round_up(width * image->ncolors, KERNEL_LANES) + (size - 1) * image->ncolors;
  // Even counts suit the kernels, which compute rows in pairs.
  const double row_terms = (double)width * image->ncolors * size * size;
  run.task_rows = std::max(2, 2 * (int)std::ceil(TASK_TERMS / row_terms / 2));
  run.post = post_filter_is_off(post) ? nullptr : &post;

  BandReader reader(image, x, width, m);
  Band bands[2];
  const int nbands = (height + BAND_ROWS - 1) / BAND_ROWS;
  auto band_at = [&](int b) -> Band * {
    Band *band = &bands[b % 2];
    band->run = &run;
    band->y = y + b * BAND_ROWS;
    band->height = std::min(BAND_ROWS, height - b * BAND_ROWS);
    reader.fill(band);
    return band;
  };

  Band *band = band_at(0);
  for (int b = 0; b < nbands; b++)
    {
      const int ntasks = (band->height + run.task_rows - 1) / run.task_rows;
      pool_batch_start(&band->batch, band_task, band, ntasks);
      Band *next = b + 1 < nbands ? band_at(b + 1) : nullptr;
      pool_batch_wait(&band->batch, ntasks);
      pool_batch_finish(&band->batch);
      image->write(image->data, x, band->y, width, band->height, band->out.data());
      if (!bd_closure_invoke(closure, (double)(band->y + band->height - y) / height))
        break;
      band = next;
    }
}
