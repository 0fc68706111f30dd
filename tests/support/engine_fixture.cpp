/*
 * Builds drawables from reference images, runs the convolution engine over a rectangle of them and
 * reports where the resulting bytes differ from the expected ones. Both runs follow the same path:
 * a tile source and a tile sink over the same rectangle, a filter wrapped as the engine's matrix,
 * and a closure that routes progress to a Progress record. They differ in the sink: one writes to
 * the drawable, the other to a preview sink whose rows are copied out before its buffers are
 * freed.
 */
#include "support/engine_fixture.h"

#include <sstream>

#include "host/memhost.h"

#pragma GCC diagnostic ignored "-Wdeprecated-declarations"

namespace engine_fixture
{

FilterMatrix::FilterMatrix(const reference::Filter &f) : weights(f.weights)
{
  // For a filter of size 5, m is 2 and the centre is element 2 * 5 + 2 = 12 of the 25.
  const int m = f.size / 2;
  mat.half_size = m;
  mat.row_stride = f.size;
  // The matrix points into this object's own copy of the weights, so the object must outlive the
  // engine run and the vector must not be resized meanwhile.
  mat.data = weights.data();
  mat.center = weights.data() + m * f.size + m;
}

gboolean Progress::report(gpointer data, gdouble fraction)
{
  Progress *p = static_cast<Progress *>(data);
  p->fractions.push_back(fraction);
  // The fraction is stored before the count is compared, so calls are numbered from 1 and the
  // default 0 matches no call.
  if (p->fractions.size() == p->nest_at)
    p->nested();
  // Only the call numbered refuse_at is refused; a later one would be answered TRUE again.
  return p->fractions.size() != p->refuse_at;
}

std::string first_difference(const reference::Image &want, const guchar *got, size_t size)
{
  if (size != want.pixels.size())
    return "size " + std::to_string(size) + " != " + std::to_string(want.pixels.size());
  for (size_t i = 0; i < size; i++)
    if (got[i] != want.pixels[i])
      {
        // With RGB and width 10, byte 47 is in pixel 15, reported as (5, 1) byte 2.
        const size_t pixel = i / want.bpp;
        std::ostringstream out;
        out << "pixel (" << pixel % want.width << ", " << pixel / want.width << ") byte "
            << i % want.bpp << ": " << int(got[i]) << " != " << int(want.pixels[i]);
        return out.str();
      }
  return "";
}

std::string first_difference(const reference::Image &want, const std::vector<guchar> &got)
{
  return first_difference(want, got.data(), got.size());
}

gint32 make_drawable(const reference::Image &img, GimpImageType type)
{
  const gint32 id = memhost::create_drawable(img.width, img.height, type);
  memhost::pixels(id) = img.pixels;
  return id;
}

void convolve_drawable(gint32 id, const reference::Filter &f, const reference::Rect &area,
                       Progress *progress, const PostFilter &post)
{
  GimpDrawable *drawable = gimp_drawable_get(id);
  TileSource source;
  TileSink sink;
  tile_source_init_from_drawable(&source, drawable, area.x, area.y, area.width, area.height);
  tile_sink_init_from_drawable(&sink, drawable, area.x, area.y, area.width, area.height);
  FilterMatrix matrix(f);
  BdClosure closure;
  bd_closure_init(&closure, Progress::report, progress);
  convolve_image_post(&source, &sink, area.x, area.y, area.width, area.height, 1, &matrix.mat,
                      f.size, &closure, post);
  gimp_drawable_flush(drawable);
  gimp_drawable_detach(drawable);
}

std::vector<guchar> run_on_preview(gint32 id, const reference::Filter &f,
                                   const reference::Rect &rect, Progress *progress,
                                   const PostFilter &post)
{
  GimpDrawable *drawable = gimp_drawable_get(id);
  TileSource source;
  TileSink sink;
  tile_source_init_from_drawable(&source, drawable, rect.x, rect.y, rect.width, rect.height);
  tile_sink_init_for_preview(&sink, drawable, rect.x, rect.y, rect.width, rect.height);
  FilterMatrix matrix(f);
  BdClosure closure;
  bd_closure_init(&closure, Progress::report, progress);
  convolve_image_post(&source, &sink, rect.x, rect.y, rect.width, rect.height, 1, &matrix.mat,
                      f.size, &closure, post);
  std::vector<guchar> out((size_t)rect.width * rect.height * sink.bpp);
  for (int row = 0; row < rect.height; row++)
    tile_sink_get_row(&sink, &out[(size_t)row * rect.width * sink.bpp], rect.x, rect.y + row,
                      rect.width);
  tile_sink_free_buffers(&sink);
  gimp_drawable_detach(drawable);
  return out;
}

}  // namespace engine_fixture
