// An independent, per-pixel model of what a convolution run writes, for
// judging the engine, the plug-in's run and the preview bit for bit.
//
// Every pixel is computed on its own from the definition
//   out(px, py) = sum over dy = -m..m, then dx = -m..m, of
//                 in(px + dx, py + dy) * weights[(dy + m) * size + (dx + m)]
// (that order of terms, in doubles), stored as 255 above 255, 0 below 0 or for
// NaN, else truncated toward zero; an alpha byte is copied from in(px, py).
// Positions beyond the drawable are mirrored about the edge pixel: a column
// c < 0 reads -c, c >= W reads 2(W - 1) - c, and rows alike; a mirror that
// lands beyond the opposite edge (a drawable narrower or shorter than m + 1)
// is reflected there again, until it reads a pixel of the drawable.
//
// Runs cover whole tiles: every pixel of every tile that the area touches is
// computed, including the ones outside the area. Pixels beyond the drawable
// are never stored, so the results here are clipped to the drawable.
#pragma once

#include <glib.h>

#include <vector>

namespace reference
{

// A packed 8-bit image: height rows of width * bpp bytes, no gaps. The first
// ncolors bytes of a pixel are colour channels; a byte after them is alpha.
struct Image
{
  int width = 0;
  int height = 0;
  int bpp = 0;
  int ncolors = 0;
  std::vector<guchar> pixels;

  guchar *at(int x, int y) { return &pixels[((size_t)y * width + x) * bpp]; }
  const guchar *at(int x, int y) const { return &pixels[((size_t)y * width + x) * bpp]; }
};

// A square filter of side size = 2m + 1, row by row from offset (-m, -m).
struct Filter
{
  int size = 1;
  std::vector<double> weights;
};

struct Rect
{
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
};

// The position in 0 .. n - 1 that position p reads: mirrored about the edge
// pixel and reflected again at the far edge as often as it takes.
int reflect(int p, int n);

// The drawable pixels a run over area stores: the tiles the area touches,
// clipped to the drawable. Empty for an empty area.
Rect touched_rect(const Image &src, const Rect &area, int tile_width, int tile_height);

// The bytes a run stores at (px, py), a pixel it computes; writes src.bpp
// bytes to out.
void expected_pixel(const Image &src, const Filter &filter, int px, int py, guchar *out);

// The drawable after a complete run over area: src with every pixel of
// touched_rect replaced by expected_pixel.
Image expected_drawable(const Image &src, const Filter &filter, const Rect &area, int tile_width,
                        int tile_height);

// The buffer of a preview sink on rect after a complete run over the same
// rect (rect inside the drawable): the rect's pixels, packed.
Image expected_preview(const Image &src, const Filter &filter, const Rect &rect);

// Fixtures with a fixed seed, the same on every machine: uniform random bytes,
// and a filter of weights uniform in [-spread, spread] plus 1 at the centre,
// so that sums go both below 0 and above 255.
Image random_image(int width, int height, int bpp, int ncolors, unsigned seed);
Filter random_filter(int size, double spread, unsigned seed);

}  // namespace reference
