#include "cli/imageio.h"
#include "common/fatal.h"

#include <algorithm>
#include <cerrno>
#include <csetjmp>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <utility>

#include <sys/stat.h>
#include <unistd.h>

#include <glib/gstdio.h>

// jpeglib.h needs FILE and size_t declared first.
#include <jerror.h>
#include <jpeglib.h>
#include <png.h>
#include <tiffio.h>

#include "host/memhost.h"

// The libraries report fatal errors by longjmp (libpng, and libjpeg through
// our error_exit). Every setjmp below sits in a small function that holds no
// C++ object, so a jump never skips a destructor; the callers own the library
// state and the buffers.

namespace
{

enum class Format
{
  png,
  tiff,
  jpeg,
  unknown
};

// GIMP's own limit on a side is far below this; beyond it the byte counts of
// the engine would overflow.
const guint64 MAX_PIXEL_BYTES = G_MAXINT;

std::string quoted(const std::string &path) { return "'" + path + "'"; }

GimpImageType layout_for_channels(int channels)
{
  switch (channels)
    {
    case 1:
      return GIMP_GRAY_IMAGE;
    case 2:
      return GIMP_GRAYA_IMAGE;
    case 3:
      return GIMP_RGB_IMAGE;
    default:
      return GIMP_RGBA_IMAGE;
    }
}

bool layout_has_alpha(GimpImageType type)
{
  return type == GIMP_RGBA_IMAGE || type == GIMP_GRAYA_IMAGE;
}

Format format_sniff(const guchar *head, size_t n)
{
  static const guchar png_signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  if (n >= 8 && !std::memcmp(head, png_signature, 8))
    return Format::png;
  if (n >= 4 && (!std::memcmp(head, "II*\0", 4) || !std::memcmp(head, "MM\0*", 4)))
    return Format::tiff;
  if (n >= 3 && head[0] == 0xFF && head[1] == 0xD8 && head[2] == 0xFF)
    return Format::jpeg;
  return Format::unknown;
}

Format format_from_extension(const std::string &path)
{
  const size_t dot = path.find_last_of("./");
  if (dot == std::string::npos || path[dot] != '.')
    return Format::unknown;
  gchar *lower = g_ascii_strdown(path.c_str() + dot + 1, -1);
  const std::string ext = lower;
  g_free(lower);
  if (ext == "png")
    return Format::png;
  if (ext == "tif" || ext == "tiff")
    return Format::tiff;
  if (ext == "jpg" || ext == "jpeg")
    return Format::jpeg;
  return Format::unknown;
}

bool size_check(const std::string &path, guint64 width, guint64 height, int channels,
                std::string *error)
{
  if (width == 0 || height == 0)
    {
      *error = quoted(path) + " has no pixels";
      return false;
    }
  if (width * height * channels > MAX_PIXEL_BYTES)
    {
      *error = quoted(path) + " is too large (" + std::to_string(width) + " x " +
               std::to_string(height) + " pixels)";
      return false;
    }
  return true;
}

std::string depth_refusal(const std::string &path, int bits)
{
  return quoted(path) + " has " + std::to_string(bits) +
         "-bit samples; only 8-bit images are supported";
}

// ---- PNG ------------------------------------------------------------------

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

// ---- JPEG -----------------------------------------------------------------

struct JpegError
{
  jpeg_error_mgr mgr;  // first: libjpeg hands back a pointer to it
  jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
  bool truncated;
};

void jpeg_error_exit(j_common_ptr cinfo)
{
  JpegError *e = reinterpret_cast<JpegError *>(cinfo->err);
  cinfo->err->format_message(cinfo, e->message);
  std::longjmp(e->jump, 1);
}

// Nothing is printed. A file that ends early decodes to made-up grey, which
// must not pass for the picture; other warnings are harmless.
void jpeg_emit_message(j_common_ptr cinfo, int level)
{
  JpegError *e = reinterpret_cast<JpegError *>(cinfo->err);
  if (level < 0 && cinfo->err->msg_code == JWRN_JPEG_EOF && !e->truncated)
    {
      e->truncated = true;
      cinfo->err->format_message(cinfo, e->message);
    }
}

void jpeg_error_init(JpegError *e)
{
  std::memset(e, 0, sizeof *e);
  jpeg_std_error(&e->mgr);
  e->mgr.error_exit = jpeg_error_exit;
  e->mgr.emit_message = jpeg_emit_message;
}

struct JpegReader
{
  JpegError error;
  jpeg_decompress_struct cinfo;
  // Zeroed first, so that destroying after a failed create is safe.
  JpegReader()
  {
    jpeg_error_init(&error);
    std::memset(&cinfo, 0, sizeof cinfo);
    cinfo.err = &error.mgr;
  }
  ~JpegReader() { jpeg_destroy_decompress(&cinfo); }
};

struct JpegWriter
{
  JpegError error;
  jpeg_compress_struct cinfo;
  JpegWriter()
  {
    jpeg_error_init(&error);
    std::memset(&cinfo, 0, sizeof cinfo);
    cinfo.err = &error.mgr;
  }
  ~JpegWriter() { jpeg_destroy_compress(&cinfo); }
};

bool jpeg_header_read(JpegReader *r, FILE *file)
{
  if (setjmp(r->error.jump))
    return false;
  jpeg_create_decompress(&r->cinfo);
  jpeg_stdio_src(&r->cinfo, file);
  jpeg_read_header(&r->cinfo, TRUE);
  return true;
}

bool jpeg_pixels_read(JpegReader *r, guchar *pixels, size_t rowbytes)
{
  if (setjmp(r->error.jump))
    return false;
  jpeg_start_decompress(&r->cinfo);
  if ((size_t)r->cinfo.output_width * r->cinfo.output_components != rowbytes)
    {
      g_strlcpy(r->error.message, "unexpected output size", sizeof r->error.message);
      return false;
    }
  while (r->cinfo.output_scanline < r->cinfo.output_height)
    {
      JSAMPROW row = pixels + r->cinfo.output_scanline * rowbytes;
      jpeg_read_scanlines(&r->cinfo, &row, 1);
    }
  jpeg_finish_decompress(&r->cinfo);
  return true;
}

bool jpeg_load(FILE *file, const std::string &path, Image *image, std::string *error)
{
  JpegReader r;
  if (!jpeg_header_read(&r, file))
    {
      *error = quoted(path) + " is a damaged or truncated JPEG file (" + r.error.message + ")";
      return false;
    }
  int channels;
  switch (r.cinfo.jpeg_color_space)
    {
    case JCS_GRAYSCALE:
      r.cinfo.out_color_space = JCS_GRAYSCALE;
      channels = 1;
      break;
    case JCS_YCbCr:
    case JCS_RGB:
      r.cinfo.out_color_space = JCS_RGB;
      channels = 3;
      break;
    case JCS_CMYK:
    case JCS_YCCK:
      *error = quoted(path) + " is a CMYK JPEG; only grey and RGB images are supported";
      return false;
    default:
      *error = quoted(path) + " is a JPEG in an unknown colour model; only grey and RGB "
                              "images are supported";
      return false;
    }
  if (!size_check(path, r.cinfo.image_width, r.cinfo.image_height, channels, error))
    return false;

  Image out = {(int)r.cinfo.image_width, (int)r.cinfo.image_height,
               layout_for_channels(channels), {}};
  const size_t rowbytes = (size_t)out.width * channels;
  out.pixels.resize(rowbytes * out.height);
  if (!jpeg_pixels_read(&r, out.pixels.data(), rowbytes) || r.error.truncated)
    {
      *error = quoted(path) + " is a damaged or truncated JPEG file (" + r.error.message + ")";
      return false;
    }
  *image = std::move(out);
  return true;
}

bool jpeg_pixels_write(JpegWriter *w, FILE *file, const Image *image)
{
  if (setjmp(w->error.jump))
    return false;
  jpeg_create_compress(&w->cinfo);
  jpeg_stdio_dest(&w->cinfo, file);
  w->cinfo.image_width = image->width;
  w->cinfo.image_height = image->height;
  w->cinfo.input_components = image_bpp(*image);
  w->cinfo.in_color_space = image->type == GIMP_GRAY_IMAGE ? JCS_GRAYSCALE : JCS_RGB;
  jpeg_set_defaults(&w->cinfo);
  jpeg_set_quality(&w->cinfo, 95, TRUE);
  jpeg_start_compress(&w->cinfo, TRUE);
  const size_t rowbytes = (size_t)image->width * image_bpp(*image);
  while (w->cinfo.next_scanline < w->cinfo.image_height)
    {
      JSAMPROW row =
          const_cast<guchar *>(image->pixels.data()) + w->cinfo.next_scanline * rowbytes;
      jpeg_write_scanlines(&w->cinfo, &row, 1);
    }
  jpeg_finish_compress(&w->cinfo);
  return true;
}

bool jpeg_save(FILE *file, const Image &image, std::string *why)
{
  JpegWriter w;
  if (!jpeg_pixels_write(&w, file, &image))
    {
      *why = w.error.message;
      return false;
    }
  return true;
}

// ---- TIFF -----------------------------------------------------------------

// Keeps the first error, which names the cause; libtiff's global handlers,
// which print, are not called.
int tiff_error_handler(TIFF *, void *user_data, const char *, const char *format, va_list args)
{
  char *message = static_cast<char *>(user_data);
  if (!*message)
    g_vsnprintf(message, 256, format, args);
  return 1;
}

int tiff_warning_handler(TIFF *, void *, const char *, const char *, va_list) { return 1; }

struct TiffFile
{
  char message[256] = "";
  TIFF *tif = nullptr;
  ~TiffFile()
  {
    if (tif)
      TIFFClose(tif);
  }
};

TIFFOpenOptions *tiff_options(char *message)
{
  TIFFOpenOptions *options = TIFFOpenOptionsAlloc();
  TIFFOpenOptionsSetErrorHandlerExtR(options, tiff_error_handler, message);
  TIFFOpenOptionsSetWarningHandlerExtR(options, tiff_warning_handler, nullptr);
  return options;
}

const char *photometric_name(int photometric)
{
  switch (photometric)
    {
    case PHOTOMETRIC_MINISWHITE:
      return "white-is-zero grey";
    case PHOTOMETRIC_PALETTE:
      return "palette colour";
    case PHOTOMETRIC_SEPARATED:
      return "CMYK";
    case PHOTOMETRIC_YCBCR:
      return "YCbCr";
    case PHOTOMETRIC_CIELAB:
    case PHOTOMETRIC_ICCLAB:
    case PHOTOMETRIC_ITULAB:
      return "Lab colour";
    default:
      return "an unknown colour model";
    }
}

// Copies a block of pixels read at (bx, by) into the image, clipped to it: a
// contiguous block holds every channel, a separate one only channel `plane`.
void block_put(Image *image, const guchar *block, int bx, int by, int bw, int bh, bool separate,
               int plane)
{
  const int bpp = image_bpp(*image);
  const int block_bpp = separate ? 1 : bpp;
  const int w = std::min(bw, image->width - bx);
  const int h = std::min(bh, image->height - by);
  for (int y = 0; y < h; y++)
    {
      const guchar *src = block + (size_t)y * bw * block_bpp;
      guchar *dst = image->pixels.data() + ((size_t)(by + y) * image->width + bx) * bpp;
      if (!separate)
        std::memcpy(dst, src, (size_t)w * bpp);
      else
        for (int x = 0; x < w; x++)
          dst[(size_t)x * bpp + plane] = src[x];
    }
}

bool tiff_pixels_read(TIFF *tif, Image *image, bool separate)
{
  const int planes = separate ? image_bpp(*image) : 1;
  const size_t block_bpp = separate ? 1 : image_bpp(*image);
  if (TIFFIsTiled(tif))
    {
      uint32_t tw = 0, th = 0;
      TIFFGetField(tif, TIFFTAG_TILEWIDTH, &tw);
      TIFFGetField(tif, TIFFTAG_TILELENGTH, &th);
      const tmsize_t size = TIFFTileSize(tif);
      if (tw == 0 || th == 0 || size < (tmsize_t)tw * th * (tmsize_t)block_bpp)
        return false;
      std::vector<guchar> block(size);
      for (int plane = 0; plane < planes; plane++)
        for (uint32_t y = 0; y < (uint32_t)image->height; y += th)
          for (uint32_t x = 0; x < (uint32_t)image->width; x += tw)
            {
              if (TIFFReadTile(tif, block.data(), x, y, 0, plane) < 0)
                return false;
              block_put(image, block.data(), x, y, tw, th, separate, plane);
            }
      return true;
    }
  const tmsize_t size = TIFFScanlineSize(tif);
  if (size < (tmsize_t)image->width * (tmsize_t)block_bpp)
    return false;
  std::vector<guchar> row(size);
  for (int plane = 0; plane < planes; plane++)
    for (int y = 0; y < image->height; y++)
      {
        if (TIFFReadScanline(tif, row.data(), y, plane) < 0)
          return false;
        block_put(image, row.data(), 0, y, image->width, 1, separate, plane);
      }
  return true;
}

// Straight alpha from premultiplied colour, rounding to nearest.
void alpha_unpremultiply(Image *image)
{
  const int bpp = image_bpp(*image);
  for (size_t i = 0; i < image->pixels.size(); i += bpp)
    {
      const unsigned alpha = image->pixels[i + bpp - 1];
      if (alpha == 0)
        continue;
      for (int c = 0; c < bpp - 1; c++)
        image->pixels[i + c] =
            (guchar)std::min(255u, (image->pixels[i + c] * 255u + alpha / 2) / alpha);
    }
}

bool tiff_load(const std::string &path, Image *image, std::string *error)
{
  TiffFile f;
  TIFFOpenOptions *options = tiff_options(f.message);
  f.tif = TIFFOpenExt(path.c_str(), "r", options);
  TIFFOpenOptionsFree(options);
  const std::string damaged = quoted(path) + " is a damaged TIFF file (";
  if (!f.tif)
    {
      *error = damaged + f.message + ")";
      return false;
    }

  uint32_t width = 0, height = 0;
  uint16_t spp = 1, bps = 1, planar = PLANARCONFIG_CONTIG, format = SAMPLEFORMAT_UINT;
  uint16_t photometric = 0xFFFF, nextra = 0;
  uint16_t *extra = nullptr;
  TIFFGetField(f.tif, TIFFTAG_IMAGEWIDTH, &width);
  TIFFGetField(f.tif, TIFFTAG_IMAGELENGTH, &height);
  TIFFGetField(f.tif, TIFFTAG_PHOTOMETRIC, &photometric);
  TIFFGetFieldDefaulted(f.tif, TIFFTAG_SAMPLESPERPIXEL, &spp);
  TIFFGetFieldDefaulted(f.tif, TIFFTAG_BITSPERSAMPLE, &bps);
  TIFFGetFieldDefaulted(f.tif, TIFFTAG_PLANARCONFIG, &planar);
  TIFFGetFieldDefaulted(f.tif, TIFFTAG_SAMPLEFORMAT, &format);
  TIFFGetFieldDefaulted(f.tif, TIFFTAG_EXTRASAMPLES, &nextra, &extra);

  if (format != SAMPLEFORMAT_UINT)
    {
      *error = quoted(path) + " holds " +
               (format == SAMPLEFORMAT_IEEEFP ? "floating-point" : "signed or complex") +
               " samples; only 8-bit unsigned images are supported";
      return false;
    }
  if (bps != 8)
    {
      *error = depth_refusal(path, bps);
      return false;
    }
  int colours;
  if (photometric == PHOTOMETRIC_MINISBLACK)
    colours = 1;
  else if (photometric == PHOTOMETRIC_RGB)
    colours = 3;
  else
    {
      *error = quoted(path) + " uses " + photometric_name(photometric) +
               "; only grey and RGB images are supported";
      return false;
    }
  if (spp < colours)
    {
      *error = damaged + "fewer channels than its colour model needs)";
      return false;
    }
  const bool alpha = spp == colours + 1 && nextra == 1 &&
                     (extra[0] == EXTRASAMPLE_ASSOCALPHA || extra[0] == EXTRASAMPLE_UNASSALPHA);
  if (spp != colours && !alpha)
    {
      *error = quoted(path) + " has extra channels that are not alpha; only grey, grey with "
                              "alpha, RGB and RGBA images are supported";
      return false;
    }
  if (!size_check(path, width, height, spp, error))
    return false;

  Image out = {(int)width, (int)height, layout_for_channels(spp), {}};
  out.pixels.resize((size_t)width * height * spp);
  if (!tiff_pixels_read(f.tif, &out, planar == PLANARCONFIG_SEPARATE))
    {
      *error = damaged + (*f.message ? f.message : "unreadable pixel data") + ")";
      return false;
    }
  if (alpha && extra[0] == EXTRASAMPLE_ASSOCALPHA)
    alpha_unpremultiply(&out);
  *image = std::move(out);
  return true;
}

// Writes to fd, which it closes.
bool tiff_save(int fd, const std::string &path, const Image &image, std::string *why)
{
  TiffFile f;
  TIFFOpenOptions *options = tiff_options(f.message);
  f.tif = TIFFFdOpenExt(fd, path.c_str(), "w", options);
  TIFFOpenOptionsFree(options);
  if (!f.tif)
    {
      close(fd);
      *why = f.message;
      return false;
    }
  const int bpp = image_bpp(image);
  const bool grey = image.type == GIMP_GRAY_IMAGE || image.type == GIMP_GRAYA_IMAGE;
  TIFFSetField(f.tif, TIFFTAG_IMAGEWIDTH, (uint32_t)image.width);
  TIFFSetField(f.tif, TIFFTAG_IMAGELENGTH, (uint32_t)image.height);
  TIFFSetField(f.tif, TIFFTAG_SAMPLESPERPIXEL, (uint16_t)bpp);
  TIFFSetField(f.tif, TIFFTAG_BITSPERSAMPLE, (uint16_t)8);
  TIFFSetField(f.tif, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT);
  TIFFSetField(f.tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(f.tif, TIFFTAG_PHOTOMETRIC, grey ? PHOTOMETRIC_MINISBLACK : PHOTOMETRIC_RGB);
  TIFFSetField(f.tif, TIFFTAG_COMPRESSION, COMPRESSION_ADOBE_DEFLATE);
  TIFFSetField(f.tif, TIFFTAG_PREDICTOR, PREDICTOR_HORIZONTAL);
  TIFFSetField(f.tif, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(f.tif, 0));
  if (layout_has_alpha(image.type))
    {
      const uint16_t extra = EXTRASAMPLE_UNASSALPHA;
      TIFFSetField(f.tif, TIFFTAG_EXTRASAMPLES, 1, &extra);
    }
  // The predictor works in place, so each row goes through a scratch copy.
  const size_t rowbytes = (size_t)image.width * bpp;
  std::vector<guchar> row(rowbytes);
  for (int y = 0; y < image.height; y++)
    {
      std::memcpy(row.data(), image.pixels.data() + y * rowbytes, rowbytes);
      if (TIFFWriteScanline(f.tif, row.data(), y, 0) < 0)
        {
          *why = *f.message ? f.message : "write error";
          return false;
        }
    }
  if (!TIFFFlush(f.tif))
    {
      *why = *f.message ? f.message : "write error";
      return false;
    }
  return true;
}

// Writes the image into the open temporary file fd, which it closes.
bool image_write(int fd, Format format, const std::string &path, const Image &image,
                 std::string *why)
{
  if (format == Format::tiff)
    return tiff_save(fd, path, image, why);
  FILE *file = fdopen(fd, "wb");
  if (!file)
    {
      *why = g_strerror(errno);
      close(fd);
      return false;
    }
  bool ok = format == Format::png ? png_save(file, image, why) : jpeg_save(file, image, why);
  if (std::fclose(file) != 0 && ok)
    {
      *why = g_strerror(errno);
      ok = false;
    }
  return ok;
}

}  // namespace

int image_bpp(const Image &image)
{
  switch (image.type)
    {
    case GIMP_GRAY_IMAGE:
      return 1;
    case GIMP_GRAYA_IMAGE:
      return 2;
    case GIMP_RGB_IMAGE:
      return 3;
    case GIMP_RGBA_IMAGE:
      return 4;
    default:
      NITIDOR_NOT_REACHED ();
    }
}

bool image_load(const std::string &path, Image *image, std::string *error)
{
  FILE *file = g_fopen(path.c_str(), "rb");
  if (!file)
    {
      *error = "cannot open " + quoted(path) + ": " + g_strerror(errno);
      return false;
    }
  guchar head[8];
  const size_t n = std::fread(head, 1, sizeof head, file);
  if (std::ferror(file))
    {
      *error = "cannot read " + quoted(path) + ": " + g_strerror(errno);
      std::fclose(file);
      return false;
    }
  std::rewind(file);
  bool ok = false;
  switch (format_sniff(head, n))
    {
    case Format::png:
      ok = png_load(file, path, image, error);
      break;
    case Format::jpeg:
      ok = jpeg_load(file, path, image, error);
      break;
    case Format::tiff:
      ok = tiff_load(path, image, error);
      break;
    case Format::unknown:
      *error = quoted(path) + " is not a PNG, TIFF or JPEG image";
      break;
    }
  std::fclose(file);
  return ok;
}

std::string image_save_refusal(const std::string &path, GimpImageType type)
{
  const Format format = format_from_extension(path);
  if (format == Format::unknown)
    return "cannot tell the format of " + quoted(path) +
           " from its extension; use .png, .tif, .tiff, .jpg or .jpeg";
  if (format == Format::jpeg && layout_has_alpha(type))
    return "cannot save " + quoted(path) + " as JPEG, which has no alpha channel; use .png or .tif";
  return std::string();
}

bool image_save(const std::string &path, const Image &image, std::string *error)
{
  NITIDOR_ASSERT (image.width > 0 && image.height > 0);
  NITIDOR_ASSERT (image.pixels.size() == (size_t)image.width * image.height * image_bpp(image));
  const Format format = format_from_extension(path);
  const std::string refusal = image_save_refusal(path, image.type);
  if (!refusal.empty())
    {
      *error = refusal;
      return false;
    }

  gchar *dir = g_path_get_dirname(path.c_str());
  gchar *base = g_path_get_basename(path.c_str());
  gchar *name = g_strconcat(".", base, ".XXXXXX", NULL);
  gchar *temp = g_build_filename(dir, name, NULL);
  g_free(dir);
  g_free(base);
  g_free(name);

  bool ok = false;
  std::string why;
  const int fd = g_mkstemp(temp);
  if (fd < 0)
    why = g_strerror(errno);
  else
    {
      // mkstemp makes the file private; the result gets the usual mode.
      const mode_t mask = umask(0);
      umask(mask);
      fchmod(fd, 0666 & ~mask);
      ok = image_write(fd, format, path, image, &why);
      if (ok && g_rename(temp, path.c_str()) != 0)
        {
          why = g_strerror(errno);
          ok = false;
        }
      if (!ok)
        g_unlink(temp);
    }
  g_free(temp);
  if (!ok)
    *error = "cannot write " + quoted(path) + ": " + why;
  return ok;
}

gint32 image_to_drawable(const Image &image)
{
  const gint32 id = memhost::create_drawable(image.width, image.height, image.type);
  memhost::pixels(id) = image.pixels;
  return id;
}

Image drawable_to_image(gint32 drawable_id)
{
  Image image = {memhost::drawable_width(drawable_id), memhost::drawable_height(drawable_id),
                 gimp_drawable_type(drawable_id), memhost::pixels(drawable_id)};
  NITIDOR_ASSERT (image.type == GIMP_RGB_IMAGE || image.type == GIMP_RGBA_IMAGE ||
           image.type == GIMP_GRAY_IMAGE || image.type == GIMP_GRAYA_IMAGE);
  return image;
}
