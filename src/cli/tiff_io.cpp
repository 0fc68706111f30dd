// TIFF files through libtiff, strips or tiles, contiguous or separate planes.
#include <tiffio.h>

#include <unistd.h>

#include <algorithm>
#include <cstdarg>
#include <cstring>
#include <utility>
#include <vector>

#include <glib.h>

#include "cli/codec.h"

namespace
{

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

}  // namespace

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
