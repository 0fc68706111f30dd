// JPEG files through libjpeg. Its fatal errors reach us by longjmp from our
// error_exit: every setjmp sits in a small function that holds no C++ object,
// so a jump never skips a destructor; the callers own the library state and
// the buffers.
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <utility>

// jpeglib.h needs FILE and size_t declared first.
#include <jerror.h>
#include <jpeglib.h>

#include <glib.h>

#include "cli/codec.h"

namespace
{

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

}  // namespace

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
