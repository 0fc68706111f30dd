/*
 * Lets code that works on doubles read one GEGL buffer and write another through the callbacks of
 * a FloatImage. gegl_image_init chooses a babl format and a matching read and write pair from the
 * drawable's component type, and stores the GeglImage as the data pointer the callbacks get back.
 * Most of the callbacks pass their samples through the one scratch buffer, so calls on the same
 * GeglImage must not overlap. Each write also raises written_end, from which
 * gegl_image_keep_unreached later finds the rows still to be copied from the source.
 */
#include "gegl/geglimage.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>

#include "kernels/kernels.h"

namespace
{

// Returns its argument so that the rectangle can be filled inside the GEGL call; r has to live
// until that call returns.
const GeglRectangle *rect_of(GeglRectangle *r, int x, int y, int width, int height)
{
  *r = {x, y, width, height};
  return r;
}

// Integer values convert here rather than in babl, which goes through single
// precision on the way to doubles.
template <typename T>
void rect_read(GeglImage *image, int x, int y, int width, int height, double *dst)
{
  GeglRectangle r;
  // n counts samples, not pixels, while scratch is sized in bytes: 10 x 2 pixels of four 16-bit
  // components are 80 samples and 160 bytes.
  const size_t n = (size_t)width * height * babl_format_get_n_components(image->format);
  image->scratch.resize(n * sizeof(T));
  // The automatic stride packs the rows without gaps, which lets the loop below run straight
  // through n samples. Pixels outside the buffer's extent come back as zeros.
  gegl_buffer_get(image->source, rect_of(&r, x, y, width, height), 1.0, image->format,
                  image->scratch.data(), GEGL_AUTO_ROWSTRIDE, GEGL_ABYSS_NONE);
  const T *values = reinterpret_cast<const T *>(image->scratch.data());
  for (size_t i = 0; i < n; i++)
    dst[i] = values[i] / (double)image->type_max;
}

// The inverse of rect_read: scales 0..1 back to the integer range, rounds to the nearest step and
// cuts what lies outside.
template <typename T>
void rect_write(GeglImage *image, int x, int y, int width, int height, const double *src)
{
  GeglRectangle r;
  const size_t n = (size_t)width * height * babl_format_get_n_components(image->format);
  image->scratch.resize(n * sizeof(T));
  T *values = reinterpret_cast<T *>(image->scratch.data());
  for (size_t i = 0; i < n; i++)
    {
      // NaN fails both tests and stores 0.
      const double v = src[i];
      // Testing against 1 first keeps the cast within T's range. With 16 bits, 0.5 gives 32767.5 +
      // 0.5, stored as 32768.
      values[i] = v >= 1.0  ? (T)image->type_max
                  : v > 0.0 ? (T)std::floor(v * image->type_max + 0.5)
                            : 0;
    }
  gegl_buffer_set(image->sink, rect_of(&r, x, y, width, height), 0, image->format,
                  image->scratch.data(), GEGL_AUTO_ROWSTRIDE);
  // Holds one past the lowest row written, so the order of writes does not matter to it, but a gap
  // left higher up goes unnoticed.
  image->written_end = std::max(image->written_end, y + height);
}

// 8-bit values are the bytes themselves, and results are cut to bytes as the
// 8-bit engine cuts them, so both engines give the same bytes.
void read_u8(void *data, int x, int y, int width, int height, double *dst)
{
  GeglImage *image = static_cast<GeglImage *>(data);
  GeglRectangle r;
  const size_t n = (size_t)width * height * babl_format_get_n_components(image->format);
  image->scratch.resize(n);
  gegl_buffer_get(image->source, rect_of(&r, x, y, width, height), 1.0, image->format,
                  image->scratch.data(), GEGL_AUTO_ROWSTRIDE, GEGL_ABYSS_NONE);
  // Widened without scaling: these samples run from 0 to 255, where the wider integer types give 0
  // to 1.
  std::copy(image->scratch.begin(), image->scratch.end(), dst);
}

void write_u8(void *data, int x, int y, int width, int height, const double *src)
{
  GeglImage *image = static_cast<GeglImage *>(data);
  GeglRectangle r;
  const size_t n = (size_t)width * height * babl_format_get_n_components(image->format);
  image->scratch.resize(n);
  std::transform(src, src + n, image->scratch.begin(), clamp_to_byte);
  gegl_buffer_set(image->sink, rect_of(&r, x, y, width, height), 0, image->format,
                  image->scratch.data(), GEGL_AUTO_ROWSTRIDE);
  image->written_end = std::max(image->written_end, y + height);
}

void read_u16(void *data, int x, int y, int width, int height, double *dst)
{
  rect_read<uint16_t>(static_cast<GeglImage *>(data), x, y, width, height, dst);
}

void write_u16(void *data, int x, int y, int width, int height, const double *src)
{
  rect_write<uint16_t>(static_cast<GeglImage *>(data), x, y, width, height, src);
}

void read_u32(void *data, int x, int y, int width, int height, double *dst)
{
  rect_read<uint32_t>(static_cast<GeglImage *>(data), x, y, width, height, dst);
}

void write_u32(void *data, int x, int y, int width, int height, const double *src)
{
  rect_write<uint32_t>(static_cast<GeglImage *>(data), x, y, width, height, src);
}

// Single precision is read and written in the drawable's own format and
// converted here: babl picks among its conversion paths by their measured
// speed, and some are a unit in the last place off, so its doubles would
// differ from run to run.
void read_float(void *data, int x, int y, int width, int height, double *dst)
{
  GeglImage *image = static_cast<GeglImage *>(data);
  GeglRectangle r;
  const size_t n = (size_t)width * height * babl_format_get_n_components(image->format);
  image->scratch.resize(n * sizeof(float));
  gegl_buffer_get(image->source, rect_of(&r, x, y, width, height), 1.0, image->format,
                  image->scratch.data(), GEGL_AUTO_ROWSTRIDE, GEGL_ABYSS_NONE);
  const float *values = reinterpret_cast<const float *>(image->scratch.data());
  // Nothing is scaled or cut, so values below 0 or above 1 reach the caller as they are.
  std::copy(values, values + n, dst);
}

void write_float(void *data, int x, int y, int width, int height, const double *src)
{
  GeglImage *image = static_cast<GeglImage *>(data);
  GeglRectangle r;
  const size_t n = (size_t)width * height * babl_format_get_n_components(image->format);
  image->scratch.resize(n * sizeof(float));
  std::copy(src, src + n, reinterpret_cast<float *>(image->scratch.data()));
  gegl_buffer_set(image->sink, rect_of(&r, x, y, width, height), 0, image->format,
                  image->scratch.data(), GEGL_AUTO_ROWSTRIDE);
  image->written_end = std::max(image->written_end, y + height);
}

// Half precision widens to doubles exactly; babl rounds on the way back.
void read_double(void *data, int x, int y, int width, int height, double *dst)
{
  GeglImage *image = static_cast<GeglImage *>(data);
  GeglRectangle r;
  // The format already has double components here, so GEGL fills dst directly and scratch is not
  // needed.
  gegl_buffer_get(image->source, rect_of(&r, x, y, width, height), 1.0, image->format, dst,
                  GEGL_AUTO_ROWSTRIDE, GEGL_ABYSS_NONE);
}

void write_double(void *data, int x, int y, int width, int height, const double *src)
{
  GeglImage *image = static_cast<GeglImage *>(data);
  GeglRectangle r;
  gegl_buffer_set(image->sink, rect_of(&r, x, y, width, height), 0, image->format, src,
                  GEGL_AUTO_ROWSTRIDE);
  image->written_end = std::max(image->written_end, y + height);
}

}  // namespace

// Sets up both structures for one source and sink. No reference is taken on the buffers and
// float_image keeps a pointer to image, so all of them must outlive the callbacks' use.
void gegl_image_init(GeglImage *image, FloatImage *float_image, GeglBuffer *source,
                     GeglBuffer *sink, const Babl *drawable_format)
{
  const BablModelFlag flags = babl_get_model_flags(babl_format_get_model(drawable_format));
  const bool alpha = babl_format_has_alpha(drawable_format);
  const bool linear = flags & BABL_MODEL_FLAG_LINEAR;
  const Babl *type = babl_format_get_type(drawable_format, 0);
  // Builds a babl format name from model, alpha and type: linear colour with alpha in 16 bits
  // gives "RGBA u16", non-linear grey in single precision "Y' float". The drawable's format is
  // passed as the space below, so its colour space is kept.
  std::string encoding =
      flags & BABL_MODEL_FLAG_GRAY ? (linear ? "Y" : "Y'") : (linear ? "RGB" : "R'G'B'");
  if (alpha)
    encoding += "A";

  image->source = source;
  image->sink = sink;
  // Stays 0 for the floating-point types, whose callbacks never divide or multiply by it.
  image->type_max = 0;
  image->written_end = 0;
  // The double pair is the default, serving any component type not matched below, such as half.
  float_image->read = read_double;
  float_image->write = write_double;
  float_image->bytes = false;
  // babl keeps one object per type, so comparing pointers is enough.
  if (type == babl_type("u8"))
    {
      image->type_max = 255;
      // The values are the stored bytes: the stages after the filter then
      // give the 8-bit engine's bytes.
      float_image->bytes = true;
      float_image->read = read_u8;
      float_image->write = write_u8;
    }
  else if (type == babl_type("u16"))
    {
      encoding += " u16";
      image->type_max = 65535;
      float_image->read = read_u16;
      float_image->write = write_u16;
    }
  else if (type == babl_type("u32"))
    {
      encoding += " u32";
      image->type_max = 4294967295u;
      float_image->read = read_u32;
      float_image->write = write_u32;
    }
  else if (type == babl_type("float"))
    {
      encoding += " float";
      float_image->read = read_float;
      float_image->write = write_float;
    }
  else
    encoding += " double";
  // Bytes are read in the format given, whatever its tone curve.
  image->format = type == babl_type("u8")
                      ? drawable_format
                      : babl_format_with_space(encoding.c_str(), drawable_format);

  const GeglRectangle *extent = gegl_buffer_get_extent(source);
  float_image->width = extent->width;
  float_image->height = extent->height;
  float_image->nchannels = babl_format_get_n_components(image->format);
  // Alpha is counted in nchannels but not here: an RGBA drawable has 4 channels and 3 colours.
  float_image->ncolors = float_image->nchannels - (alpha ? 1 : 0);
  float_image->data = image;
}

// Fills the rows of the rectangle below the last one written with the source's pixels, for a run
// that ended early. With y = 0, height = 100 and written_end = 60, rows 60 to 99 are copied. Call
// it after the last write, since it relies on the final written_end.
void gegl_image_keep_unreached(GeglImage *image, int x, int y, int width, int height)
{
  // written_end starts at 0 and may lie above the rectangle, so the copy never begins before y.
  const int top = std::max(y, image->written_end);
  if (top >= y + height)
    return;
  const GeglRectangle rest = {x, top, width, y + height - top};
  gegl_buffer_copy(image->source, &rest, GEGL_ABYSS_NONE, image->sink, &rest);
}
