// Draws the sharp test chart of the bundled sample, blurs it with the disc of
// the plug-in's own blur model and adds a little Gaussian noise from a fixed
// seed, so the sample is the same on every machine.
//
//   make_sample OUT.png [SHARP.png]
#include <png.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "filter/matrix.h"

namespace
{

// The chart's figures sit at fixed pixel coordinates made for this size, so other dimensions crop
// the chart or leave it empty at the edges instead of scaling it.
const int WIDTH = 480;
const int HEIGHT = 320;
const double DISC_RADIUS = 2.5;
const double NOISE_SIGMA = 1.5;
const int SUPERSAMPLING = 4;

// Channels run from 0 to 255 and stay unrounded until to_bytes.
struct Rgb
{
  double r, g, b;
};

struct Segment
{
  double x0, y0, x1, y1;
};

// Projects the point onto the segment and limits t to 0..1, so beyond an end the distance is taken
// to that end and strokes get round caps. A segment of zero length acts as a dot. Squared
// distances are compared, which needs no root.
bool near_segment(double x, double y, const Segment &s, double half_width)
{
  const double dx = s.x1 - s.x0, dy = s.y1 - s.y0;
  const double length2 = dx * dx + dy * dy;
  double t = length2 > 0 ? ((x - s.x0) * dx + (y - s.y0) * dy) / length2 : 0;
  t = std::fmin(1, std::fmax(0, t));
  const double ex = x - (s.x0 + t * dx), ey = y - (s.y0 + t * dy);
  return ex * ex + ey * ey <= half_width * half_width;
}

// Letter strokes in a unit box, y downwards.
const std::vector<std::vector<Segment>> &letters()
{
  static const std::vector<std::vector<Segment>> strokes = {
      {{0, 1, 0, 0}, {0, 0, 1, 1}, {1, 1, 1, 0}},              // N
      {{0.5, 0, 0.5, 1}, {0.2, 0, 0.8, 0}, {0.2, 1, 0.8, 1}},  // I
      {{0, 0, 1, 0}, {0.5, 0, 0.5, 1}},                        // T
      {{0.5, 0, 0.5, 1}, {0.2, 0, 0.8, 0}, {0.2, 1, 0.8, 1}},  // I
      {{0, 0, 0, 1},
       {0, 0, 0.6, 0},
       {0.6, 0, 1, 0.3},
       {1, 0.3, 1, 0.7},  // D
       {1, 0.7, 0.6, 1},
       {0.6, 1, 0, 1}},
      {{0.3, 0, 0.7, 0},
       {0.7, 0, 1, 0.3},
       {1, 0.3, 1, 0.7},
       {1, 0.7, 0.7, 1},  // O
       {0.7, 1, 0.3, 1},
       {0.3, 1, 0, 0.7},
       {0, 0.7, 0, 0.3},
       {0, 0.3, 0.3, 0}},
      {{0, 1, 0, 0},
       {0, 0, 0.7, 0},
       {0.7, 0, 1, 0.25},
       {1, 0.25, 0.7, 0.5},  // R
       {0.7, 0.5, 0, 0.5},
       {0.5, 0.5, 1, 1}},
  };
  return strokes;
}

// Finds the one letter cell that can hold the point and tests only that letter's strokes. Cells
// are as wide as the letters are high (0.65 + 0.35) and start 0.2 of the height early, to take in
// strokes that stick out on the left. At height 40, a point 4 px left of the word gives (-4 + 8) /
// 40, so index 0. Half a stroke must fit in the 0.15 left on the right side.
bool in_word(double x, double y, double left, double top, double height, double stroke)
{
  const double width = 0.65 * height, advance = width + 0.35 * height;
  const int index = (int)std::floor((x - left + 0.2 * height) / advance);
  if (index < 0 || index >= (int)letters().size())
    return false;
  const double x0 = left + index * advance;
  for (const Segment &s : letters()[index])
    {
      const Segment placed = {x0 + s.x0 * width, top + s.y0 * height, x0 + s.x1 * width,
                              top + s.y1 * height};
      if (near_segment(x, y, placed, stroke / 2))
        return true;
    }
  return false;
}

// Maps 0..1 once around the colour circle, from red through green and blue back to red, with
// straight ramps cut to 0..1. For h = 1/6 the raw values are 1, 1 and -1, which gives yellow.
Rgb hue(double h)
{
  const double r = std::fabs(h * 6 - 3) - 1, g = 2 - std::fabs(h * 6 - 2),
               b = 2 - std::fabs(h * 6 - 4);
  auto unit = [](double v) { return 255 * std::fmin(1, std::fmax(0, v)); };
  return {unit(r), unit(g), unit(b)};
}

// The chart's colour at a point, painted back to front.
Rgb chart_at(double x, double y)
{
  const double t = y / HEIGHT;
  Rgb c = {230 - 40 * t, 228 - 33 * t, 220 - 15 * t};
  const Rgb ink = {20, 20, 24}, paper = {245, 245, 245};

  // A star of 16 black wedges: edges at every angle and every frequency.
  {
    // Adding 4 pi keeps the angle positive, since fmod keeps the sign of its argument; the first
    // half of each sixteenth turn is ink.
    const double dx = x - 100, dy = y - 105, r = std::hypot(dx, dy);
    if (r <= 75)
      c = std::fmod(std::atan2(dy, dx) + 4 * M_PI, 2 * M_PI / 16) < M_PI / 16 ? ink : paper;
  }
  // Concentric rings, 2 px wide.
  {
    const double r = std::hypot(x - 100, y - 255);
    if (r >= 8 && r <= 56 && std::fmod(r - 8, 8) < 2)
      c = ink;
  }
  // Groups of bars 1, 2, 3, 4 and 6 px wide with equal gaps.
  {
    double left = 200;
    for (int w : {1, 2, 3, 4, 6})
      {
        if (y >= 20 && y < 95 && x >= left && x < left + 8 * w && std::fmod(x - left, 2 * w) < w)
          c = ink;
        // A group holds four bars and four gaps, 8 * w in all, so the groups start at 200, 220,
        // 248, 284 and 328.
        left += 8 * w + 12;
      }
  }
  // Text-like strokes, large and small.
  if (in_word(x, y, 205, 110, 40, 3.5))
    c = {30, 40, 110};
  if (in_word(x, y, 205, 162, 16, 1.5))
    c = {110, 30, 30};
  if (in_word(x, y, 350, 162, 10, 1.0))
    c = ink;
  // Colour patches.
  {
    const Rgb patches[] = {{200, 30, 30},  {30, 160, 40},  {30, 50, 190},
                           {230, 200, 30}, {30, 180, 190}, {180, 40, 170}};
    for (int i = 0; i < 6; ++i)
      {
        const double left = 200 + i * 45;
        if (x >= left && x < left + 40 && y >= 195 && y < 240)
          c = patches[i];
      }
  }
  // A grey ramp over a hue ramp.
  if (x >= 200 && x < 470 && y >= 255 && y < 275)
    {
      const double v = 255 * (x - 200) / 270;
      c = {v, v, v};
    }
  if (x >= 200 && x < 470 && y >= 275 && y < 295)
    c = hue((x - 200) / 270);
  // Thin diagonals across the bottom right.
  for (int i = 0; i < 5; ++i)
    if (near_segment(x, y, {200.0 + 20 * i, 315, 260.0 + 40 * i, 300}, 0.5))
      c = ink;
  return c;
}

// Averages 16 samples per pixel, which softens the chart's hard edges. The samples sit at the
// centres of a 4 x 4 grid, at offsets 0.125, 0.375, 0.625 and 0.875, so none falls on a pixel
// border.
std::vector<double> chart_draw()
{
  std::vector<double> image((size_t)WIDTH * HEIGHT * 3);
  const int n = SUPERSAMPLING;
  for (int py = 0; py < HEIGHT; ++py)
    for (int px = 0; px < WIDTH; ++px)
      {
        Rgb sum = {0, 0, 0};
        for (int sy = 0; sy < n; ++sy)
          for (int sx = 0; sx < n; ++sx)
            {
              const Rgb c = chart_at(px + (sx + 0.5) / n, py + (sy + 0.5) / n);
              sum.r += c.r;
              sum.g += c.g;
              sum.b += c.b;
            }
        double *out = &image[((size_t)py * WIDTH + px) * 3];
        out[0] = sum.r / (n * n);
        out[1] = sum.g / (n * n);
        out[2] = sum.b / (n * n);
      }
  return image;
}

// Mirrors about the edge pixel, as the plug-in extends its borders.
int mirror(int i, int n) { return i < 0 ? -i : i >= n ? 2 * (n - 1) - i : i; }

// Sums the weighted window directly for each pixel and channel. Radius 2.5 rounds up to m = 3, a 7
// x 7 window. Results go to a separate image, so blurred values never feed later sums. The sum is
// not divided by the total weight, so brightness holds only if the weights add up to 1. The mirror
// folds an index once, which is enough while m is smaller than both dimensions.
std::vector<double> disc_blur(const std::vector<double> &image)
{
  const int m = (int)std::ceil(DISC_RADIUS);
  CMat disc;
  make_circle_convolution(DISC_RADIUS, &disc, m);
  std::vector<double> out(image.size());
  for (int y = 0; y < HEIGHT; ++y)
    for (int x = 0; x < WIDTH; ++x)
      for (int ch = 0; ch < 3; ++ch)
        {
          double sum = 0;
          for (int v = -m; v <= m; ++v)
            for (int u = -m; u <= m; ++u)
              sum += c_mat_elt(&disc, u, v) *
                     image[((size_t)mirror(y + v, HEIGHT) * WIDTH + mirror(x + u, WIDTH)) * 3 + ch];
          out[((size_t)y * WIDTH + x) * 3 + ch] = sum;
        }
  finish_c_mat(&disc);
  return out;
}

// Box-Muller over a 64-bit linear congruential generator: the same numbers
// with every compiler and library.
class Noise
{
public:
  // Each value uses two draws and keeps only the cosine half of the pair. The added 1 keeps u1
  // above zero, where the logarithm would be infinite.
  double next()
  {
    const double u1 = (uniform() + 1.0) / 9007199254740993.0;
    const double u2 = uniform() / 9007199254740992.0;
    return std::sqrt(-2 * std::log(u1)) * std::cos(2 * M_PI * u2);
  }

private:
  // Returns a whole number from 0 to 2^53 - 1, not a fraction; next() does the scaling. The state
  // wraps modulo 2^64, and dropping the low 11 bits leaves 53, which a double holds exactly.
  double uniform()
  {
    state_ = state_ * 6364136223846793005ULL + 1442695040888963407ULL;
    return (double)(state_ >> 11);
  }
  // Every new object starts here and so repeats the same sequence.
  uint64_t state_ = 20240601;
};

// A null noise pointer means plain rounding. Otherwise one value is drawn per channel in storage
// order, so the loop order is part of the result. Clamping comes after the noise, because noise
// can push a value such as 254.5 past 255.
std::vector<unsigned char> to_bytes(const std::vector<double> &image, Noise *noise)
{
  std::vector<unsigned char> bytes(image.size());
  for (size_t i = 0; i < image.size(); ++i)
    {
      const double v = std::round(image[i] + (noise ? NOISE_SIGMA * noise->next() : 0));
      bytes[i] = (unsigned char)std::fmin(255, std::fmax(0, v));
    }
  return bytes;
}

bool png_write(const char *path, const std::vector<unsigned char> &rgb)
{
  FILE *file = std::fopen(path, "wb");
  if (!file)
    return false;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  // libpng reports an error by jumping back to this point with a non-zero result, so a failure in
  // any later png call is cleaned up here.
  if (setjmp(png_jmpbuf(png)))
    {
      png_destroy_write_struct(&png, &info);
      std::fclose(file);
      return false;
    }
  png_init_io(png, file);
  png_set_IHDR(png, info, WIDTH, HEIGHT, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (int y = 0; y < HEIGHT; ++y)
    png_write_row(png, &rgb[(size_t)y * WIDTH * 3]);
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  // Closing flushes the last buffered bytes, so a full disk may show up only now and must count as
  // a failure.
  return std::fclose(file) == 0;
}

}  // namespace

int main(int argc, char **argv)
{
  if (argc < 2 || argc > 3)
    {
      std::fprintf(stderr, "Usage: make_sample OUT.png [SHARP.png]\n");
      return 2;
    }
  const std::vector<double> sharp = chart_draw();
  Noise noise;
  // Noise is added after the blur, so it stays sharp from pixel to pixel. The optional second file
  // gets the chart with neither, and is not attempted if the first write fails.
  if (!png_write(argv[1], to_bytes(disc_blur(sharp), &noise)) ||
      (argc == 3 && !png_write(argv[2], to_bytes(sharp, nullptr))))
    {
      std::fprintf(stderr, "make_sample: cannot write the image\n");
      return 1;
    }
  return 0;
}
