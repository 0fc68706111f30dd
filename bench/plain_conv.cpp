/*
 * Convolves a rectangle of a picture by the direct sum, one tile after another on the calling
 * thread. plain_convolve_image has the strip buffer hold one row of tiles at a time with a margin
 * of half the matrix, and hands each sink tile to plain_convolve_tile. That picks a pixel loop by
 * layout, which reads the strip and writes the tile, so results never feed back into the sums. The
 * closure hears of progress after each tile and can stop the run.
 */
#include "plain_conv.h"

#include <cstddef>
#include <type_traits>

#include <libgimp/gimp.h>

#include "engine/tilebuf.h"
#include "common/util.h"

// NaN fails both comparisons and stores 0; the cast truncates toward zero.
static inline guchar clamp_to_byte(double sum)
{
  if (sum > 255.0)
    return 255;
  if (sum >= 0.0)
    return (guchar)sum;
  return 0;
}

// One body for every layout. The fixed layouts pass their sizes as
// compile-time constants (std::integral_constant), so their inner loops step
// through memory by constants; the general kernel passes plain ints.
template <typename Colors, typename Bytes>
static void convolve_pixels(GimpTile *tile, const guchar *src, int rowstride, Colors ncolors,
                            Bytes bpp, const double *matrix, int size)
{
  // The size must be odd for the window to centre on its pixel: size 5 gives m = 2, two pixels
  // either side.
  const int m = size / 2;
  const int width = tile->ewidth;
  const int height = tile->eheight;
  guchar *dst = tile->data;

  for (int r = 0; r < height; r++)
    for (int c = 0; c < width; c++)
      {
        const guchar *centre = src + (ptrdiff_t)r * rowstride + (ptrdiff_t)c * bpp;
        // Reaches m rows up and m pixels left of the centre, so src needs that margin around the
        // tile's area.
        const guchar *window = centre - (ptrdiff_t)m * rowstride - (ptrdiff_t)m * bpp;
        for (int k = 0; k < ncolors; k++)
          {
            double sum = 0.0;
            // Weights are taken in the same row order as the pixels, so the matrix is applied
            // unflipped.
            const double *weight = matrix;
            for (int i = 0; i < size; i++)
              {
                const guchar *p = window + (ptrdiff_t)i * rowstride + k;
                for (int j = 0; j < size; j++)
                  sum = sum + (double)p[j * bpp] * *weight++;
              }
            dst[k] = clamp_to_byte(sum);
          }
        // Alpha is copied from the centre pixel and does not weight the colours.
        if (bpp > ncolors)
          dst[ncolors] = centre[ncolors];
        dst += bpp;
      }
}

template <int N> using Fixed = std::integral_constant<int, N>;

static void plain_convolve_tile(GimpTile *tile, guchar *src, int rowstride, int ncolors, int bpp,
                                double *matrix, int size)
{
  if (ncolors == 3 && bpp == 4)
    convolve_pixels(tile, src, rowstride, Fixed<3>(), Fixed<4>(), matrix, size);
  else if (ncolors == 3 && bpp == 3)
    convolve_pixels(tile, src, rowstride, Fixed<3>(), Fixed<3>(), matrix, size);
  else if (ncolors == 1 && bpp == 2)
    convolve_pixels(tile, src, rowstride, Fixed<1>(), Fixed<2>(), matrix, size);
  else if (ncolors == 1 && bpp == 1)
    convolve_pixels(tile, src, rowstride, Fixed<1>(), Fixed<1>(), matrix, size);
  else
    convolve_pixels(tile, src, rowstride, ncolors, bpp, matrix, size);
}

void plain_convolve_image(TileSource *source, TileSink *sink, int x, int y, int width, int height,
                          int boundary_mode, CMat *matrix, int size, BdClosure *closure)
{
  // An empty area touches nothing: not even the first tile row.
  if (width <= 0 || height <= 0)
    return;

  const int tw = tile_width();
  const int th = tile_height();
  const int ncolors = source->has_alpha ? source->bpp - 1 : source->bpp;

  TileStripBuffer buffer;
  initialize_buf(&buffer, source, size / 2, x, y, width, height, boundary_mode);

  // y_end is exclusive, hence the - 1: with th = 64 and row_y = 0, a y_end of 128 gives 2 tile
  // rows and 129 gives 3.
  const int total = (buffer.strip_width / tw) * ((buffer.y_end - 1) / th - buffer.row_y / th + 1);
  int done = 0;
  bool go_on = true;
  while (go_on && shift_buf(&buffer, source))
    for (int tx = buffer.strip_x; go_on && tx < buffer.strip_x + buffer.strip_width; tx += tw)
      {
        GimpTile *tile = tile_sink_get_tile(sink, tx, buffer.row_y);
        // The sink's bpp also steps through the source strip, so both must have the same pixel
        // layout.
        plain_convolve_tile(tile, pixpos_in_buf(&buffer, tx, buffer.row_y), buffer.rowstride,
                            ncolors, sink->bpp, matrix->data, size);
        tile_sink_tile_unref(sink, tile);
        done++;
        go_on = bd_closure_invoke(closure, (double)done / total);
      }
  // Reached after a stop as well, since go_on only ends the loops.
  finalize_buf(&buffer);
}
