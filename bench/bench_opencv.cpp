// Times OpenCV's filter2D, a peer for the engine's figures, on the same
// picture with the same designed filter: 8-bit RGB in and out, the filter
// applied unflipped, edges mirrored without repeating the edge pixel
// (BORDER_REFLECT_101), OpenCV's default threads. Benchmark only: OpenCV is
// never linked into the product.
//
//   bench_opencv MAT_SIZE REPS
//
// Prints the median and the fastest of REPS runs, in seconds, after one
// untimed warm-up run.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <glib.h>

#include "photo.h"
#include "settings/config.h"
#include "settings/table.h"

int main(int argc, char **argv)
{
  if (argc < 3)
    {
      std::fputs("usage: bench_opencv MAT_SIZE REPS\n", stderr);
      return 2;
    }
  const int width = 6000, height = 4000;
  NitidorConfig config = default_config;
  config.mat_size = std::atoi(argv[1]);
  const int reps = std::max(1, std::atoi(argv[2]));

  std::vector<guchar> pixels = photo_pixels(width, height, 3);
  const cv::Mat src(height, width, CV_8UC3, pixels.data());
  CMat *filter = design_filter(config, 1);
  const int size = 2 * config.mat_size + 1;
  const cv::Mat kernel = cv::Mat(size, size, CV_64F, filter->data).clone();
  cv::Mat dst;

  std::vector<double> seconds;
  for (int i = 0; i <= reps; i++)
    {
      const auto start = std::chrono::steady_clock::now();
      cv::filter2D(src, dst, -1, kernel, cv::Point(-1, -1), 0, cv::BORDER_REFLECT_101);
      const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
      if (i > 0)
        seconds.push_back(took.count());
    }
  std::sort(seconds.begin(), seconds.end());
  const size_t half = seconds.size() / 2;
  const double median =
      seconds.size() % 2 ? seconds[half] : (seconds[half - 1] + seconds[half]) / 2;
  std::printf("opencv mat_size=%d threads=%d path=filter2D median=%.6f min=%.6f runs=%d\n",
              config.mat_size, cv::getNumThreads(), median, seconds.front(), reps);
  finish_c_mat(filter);
  g_free(filter);
  return 0;
}
