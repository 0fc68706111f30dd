// PNG files through libpng. libpng reports fatal errors by longjmp: every
// setjmp sits in a small function that holds no C++ object, so a jump never
// skips a destructor; the callers own the library state and the buffers.
#include <png.h>

#include <utility>
#include <vector>

#include <glib.h>

#include "cli/codec.h"

namespace
{

struct PngError
{
  char message[256];
};

void png_error_handler(png_structp png, png_const_charp message)
{
  PngError *e = static_cast<PngError *>(png_get_error_ptr(png));
  g_strlcpy(e->message, message, sizeof e->message);
  png_longjmp(png, 1);
}

void png_warning_handler(png_structp, png_const_charp) {}

struct PngReader
{
  PngError error = {};
  png_structp png = nullptr;
  png_infop info = nullptr;
  ~PngReader() { png_destroy_read_struct(&png, &info, nullptr); }
};

struct PngWriter
{
  PngError error = {};
  png_structp png = nullptr;
  png_infop info = nullptr;
  ~PngWriter() { png_destroy_write_struct(&png, &info); }
};

// Reads the header and asks for 8-bit channels; a 16-bit file is left for the
// caller to refuse.
bool png_header_read(PngReader *r, FILE *file, png_uint_32 *width, png_uint_32 *height,
                     int *bit_depth, int *channels, size_t *rowbytes)
{
  if (setjmp(png_jmpbuf(r->png)))
    return false;
  png_init_io(r->png, file);
  png_read_info(r->png, r->info);
  *width = png_get_image_width(r->png, r->info);
  *height = png_get_image_height(r->png, r->info);
  *bit_depth = png_get_bit_depth(r->png, r->info);
  if (*bit_depth == 16)
    return true;
  const int color_type = png_get_color_type(r->png, r->info);
  if (color_type == PNG_COLOR_TYPE_PALETTE)
    png_set_palette_to_rgb(r->png);
  if (color_type == PNG_COLOR_TYPE_GRAY && *bit_depth < 8)
    png_set_expand_gray_1_2_4_to_8(r->png);
  if (png_get_valid(r->png, r->info, PNG_INFO_tRNS))
    png_set_tRNS_to_alpha(r->png);
  png_set_interlace_handling(r->png);
  png_read_update_info(r->png, r->info);
  *channels = png_get_channels(r->png, r->info);
  *rowbytes = png_get_rowbytes(r->png, r->info);
  return true;
}

bool png_pixels_read(PngReader *r, png_bytepp rows)
{
  if (setjmp(png_jmpbuf(r->png)))
    return false;
  png_read_image(r->png, rows);
  return true;
}

bool png_pixels_write(PngWriter *w, FILE *file, const Image *image, int color_type,
                      png_bytepp rows)
{
  if (setjmp(png_jmpbuf(w->png)))
    return false;
  png_init_io(w->png, file);
  png_set_IHDR(w->png, w->info, image->width, image->height, 8, color_type, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(w->png, w->info);
  png_write_image(w->png, rows);
  png_write_end(w->png, nullptr);
  return true;
}

}  // namespace

bool png_load(FILE *file, const std::string &path, Image *image, std::string *error)
{
  PngReader r;
  r.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &r.error, png_error_handler,
                                 png_warning_handler);
  if (r.png)
    r.info = png_create_info_struct(r.png);
  if (!r.info)
    {
      *error = "cannot read " + quoted(path) + ": out of memory";
      return false;
    }
  png_uint_32 width = 0, height = 0;
  int bit_depth = 0, channels = 0;
  size_t rowbytes = 0;
  if (!png_header_read(&r, file, &width, &height, &bit_depth, &channels, &rowbytes))
    {
      *error = quoted(path) + " is a damaged or truncated PNG file (" + r.error.message + ")";
      return false;
    }
  if (bit_depth == 16)
    {
      *error = depth_refusal(path, 16);
      return false;
    }
  if (!size_check(path, width, height, channels, error))
    return false;
  if (rowbytes != (size_t)width * channels)
    {
      *error = quoted(path) + " has a PNG layout that cannot be read";
      return false;
    }

  Image out = {(int)width, (int)height, layout_for_channels(channels), {}};
  out.pixels.resize(rowbytes * height);
  std::vector<png_bytep> rows(height);
  for (png_uint_32 y = 0; y < height; y++)
    rows[y] = out.pixels.data() + y * rowbytes;
  if (!png_pixels_read(&r, rows.data()))
    {
      *error = quoted(path) + " is a damaged or truncated PNG file (" + r.error.message + ")";
      return false;
    }
  *image = std::move(out);
  return true;
}

bool png_save(FILE *file, const Image &image, std::string *why)
{
  PngWriter w;
  w.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &w.error, png_error_handler,
                                  png_warning_handler);
  if (w.png)
    w.info = png_create_info_struct(w.png);
  if (!w.info)
    {
      *why = "out of memory";
      return false;
    }
  static const int color_types[] = {PNG_COLOR_TYPE_GRAY, PNG_COLOR_TYPE_GRAY_ALPHA,
                                    PNG_COLOR_TYPE_RGB, PNG_COLOR_TYPE_RGB_ALPHA};
  const size_t rowbytes = (size_t)image.width * image_bpp(image);
  std::vector<png_bytep> rows(image.height);
  for (int y = 0; y < image.height; y++)
    rows[y] = const_cast<guchar *>(image.pixels.data()) + y * rowbytes;
  if (!png_pixels_write(&w, file, &image, color_types[image_bpp(image) - 1], rows.data()))
    {
      *why = w.error.message;
      return false;
    }
  return true;
}
