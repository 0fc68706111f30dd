// TIFF files through libtiff, strips or tiles, contiguous or separate planes.
#include <tiffio.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include <glib.h>
#include <zlib.h>

#include "cli/codec.h"
#include "common/threadpool.h"

namespace
{

// A strip is read straight into the image only up to this size.
const guint64 STRIP_BYTES_READ_MAX = 16 << 20;
// Strips are written of about this size: each is a task worth sharing out.
const size_t STRIP_BYTES_WRITTEN = 1 << 20;
// Strips gathered before they are written, so that enough of them are
// compressed at once to share out, in at most this many bytes (but one
// strip).
const size_t STRIP_BATCH = 32;
const size_t STRIP_BATCH_BYTES = 32 << 20;
// zlib's default, as libtiff uses it.
const int DEFLATE_LEVEL = 6;

struct TiffFile
{
  char message[256] = "";
  // A warning about the image's own layout: libtiff goes on with a guess
  // (a strip read from offset 0, say) that would pass garbage for pixels.
  bool layout_guessed = false;
  TIFF *tif = nullptr;
  ~TiffFile()
  {
    if (tif)
      TIFFClose(tif);
  }
};

// Keeps the first error, which names the cause; libtiff's global handlers,
// which print, are not called.
int tiff_error_handler(TIFF *, void *user_data, const char *, const char *format, va_list args)
{
  char *message = static_cast<TiffFile *>(user_data)->message;
  if (!*message)
    g_vsnprintf(message, 256, format, args);
  return 1;
}

// The tags that say where the pixels are and how they are stored.
const char *const LAYOUT_TAGS[] = {
    "StripOffsets", "StripByteCounts", "TileOffsets",     "TileByteCounts", "ImageWidth",
    "ImageLength",  "BitsPerSample",   "SamplesPerPixel", "SampleFormat",   "Compression",
    "Photometric",  "PlanarConfig",    "RowsPerStrip",    "TileWidth",      "TileLength",
    "ExtraSamples", "Predictor",       "YCbCrSubsampling"};

// libjpeg's warnings inside a JPEG-compressed TIFF mean corrupt data, as in
// a JPEG file, and so do libtiff's about a layout tag; its others (an
// unknown tag, tags out of order) are harmless.
int tiff_warning_handler(TIFF *tif, void *user_data, const char *module, const char *format,
                         va_list args)
{
  TiffFile *f = static_cast<TiffFile *>(user_data);
  char text[256];
  va_list copy;
  va_copy(copy, args);
  g_vsnprintf(text, sizeof text, format, copy);
  va_end(copy);
  bool layout = false;
  for (const char *tag : LAYOUT_TAGS)
    layout = layout || std::strstr(text, tag);
  if (layout && !f->layout_guessed)
    {
      f->layout_guessed = true;
      g_strlcpy(f->message, text, sizeof f->message);
    }
  if (module && !std::strcmp(module, "JPEGLib"))
    return tiff_error_handler(tif, user_data, module, format, args);
  return 1;
}

TIFFOpenOptions *tiff_options(TiffFile *f)
{
  TIFFOpenOptions *options = TIFFOpenOptionsAlloc();
  TIFFOpenOptionsSetErrorHandlerExtR(options, tiff_error_handler, f);
  TIFFOpenOptionsSetWarningHandlerExtR(options, tiff_warning_handler, f);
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

// Copies a block of pixels read at (bx, by) into the band of rows from
// band_y, clipped to the image: a contiguous block holds every channel, a
// separate one only channel `plane`.
void block_put(const Image &image, guchar *band, int band_y, const guchar *block, int bx, int by,
               int bw, int bh, bool separate, int plane)
{
  const int bpp = image_bpp(image), sample = image_sample_bytes(image);
  const int block_bpp = separate ? sample : bpp;
  const int w = std::min(bw, image.width - bx);
  const int h = std::min(bh, image.height - by);
  for (int y = 0; y < h; y++)
    {
      const guchar *src = block + (size_t)y * bw * block_bpp;
      guchar *dst = band + ((size_t)(by - band_y + y) * image.width + bx) * bpp;
      if (!separate)
        std::memcpy(dst, src, (size_t)w * bpp);
      else
        for (int x = 0; x < w; x++)
          std::memcpy(dst + (size_t)x * bpp + plane * sample, src + (size_t)x * sample, sample);
    }
}

// A tile may be wider or taller than the image, but not by more than a
// writer's usual rounding: beyond that its buffer would be bounded by nothing
// the file really holds.
bool tile_side_fits(uint32_t tile, uint32_t side)
{
  return tile <= ((guint64)std::max<uint32_t>(side, 1024) + 15) / 16 * 16;
}

// The most bytes of pixels one byte of a compressed tile can give: bounds
// for None, PackBits and Deflate, and for the others a generous one.
guint64 expansion_max(uint16_t compression)
{
  switch (compression)
    {
    case COMPRESSION_NONE:
      return 1;
    case COMPRESSION_PACKBITS:
      return 64;
    case COMPRESSION_ADOBE_DEFLATE:
    case COMPRESSION_DEFLATE:
      return 1032;
    default:
      return 1 << 16;
    }
}

// A tile's buffer is sized by the header; beyond what a strip may take, each
// tile's data in the file must be able to fill it, so that a few hundred
// bytes cannot cost gigabytes before the decoder finds them short.
bool tiles_hold(TIFF *tif, tmsize_t size, char *message)
{
  if ((guint64)size <= STRIP_BYTES_READ_MAX)
    return true;
  struct stat st;
  if (fstat(TIFFFileno(tif), &st) != 0)
    return true;
  uint16_t compression = COMPRESSION_NONE;
  TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &compression);
  const guint64 file_size = st.st_size;
  for (uint32_t tile = 0; tile < TIFFNumberOfTiles(tif); tile++)
    {
      const guint64 at = TIFFGetStrileOffset(tif, tile);
      guint64 bytes = TIFFGetStrileByteCount(tif, tile);
      bytes = at >= file_size ? 0 : std::min(bytes, file_size - at);
      if (bytes * expansion_max(compression) < (guint64)size)
        {
          g_snprintf(message, 256, "tile %u holds %" G_GUINT64_FORMAT
                     " bytes for %" G_GUINT64_FORMAT " bytes of pixels",
                     tile, bytes, (guint64)size);
          return false;
        }
    }
  return true;
}

// Straight alpha from premultiplied colour, rounding integers to nearest.
template <typename T> void alpha_unpremultiply_as(guchar *pixels, size_t n, int channels, guint64 max)
{
  T *values = reinterpret_cast<T *>(pixels);
  for (size_t i = 0; i < n * channels; i += channels)
    {
      const T alpha = values[i + channels - 1];
      if (alpha == 0)
        continue;
      for (int c = 0; c < channels - 1; c++)
        values[i + c] = max ? (T)std::min<guint64>(max, (values[i + c] * max + alpha / 2) / alpha)
                            : (T)(values[i + c] / alpha);
    }
}

// n pixels of the image's layout and depth.
void alpha_unpremultiply(const Image &image, guchar *pixels, size_t n)
{
  const int channels = layout_bpp(image.type);
  if (image.depth == IMAGE_U8)
    alpha_unpremultiply_as<guchar>(pixels, n, channels, 255);
  else if (image.depth == IMAGE_U16)
    alpha_unpremultiply_as<guint16>(pixels, n, channels, 65535);
  else
    alpha_unpremultiply_as<float>(pixels, n, channels, 0);
}

// How the pixels are read: a band of rows at a time, each band a row of
// tiles, a strip, or one row.
enum class Bands
{
  tiles,
  strips,
  rows
};

// Strips of whole rows decode in one call, straight into the band when
// their planes are contiguous; only strips small enough that a band costs
// little before its data is seen. Others (and YCbCr, which libtiff's strip
// calls leave subsampled) are read row by row.
uint32_t strip_rows(TIFF *tif, const Image &image, bool separate)
{
  uint32_t rows_per_strip = 0;
  TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &rows_per_strip);
  uint16_t photometric = 0;
  TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric);
  const size_t rowbytes = (size_t)image.width * (separate ? image_sample_bytes(image)
                                                          : image_bpp(image));
  rows_per_strip = std::min<uint32_t>(rows_per_strip, image.height);
  if (rows_per_strip == 0 || photometric == PHOTOMETRIC_YCBCR ||
      TIFFScanlineSize(tif) != (tmsize_t)rowbytes ||
      (guint64)rows_per_strip * rowbytes > STRIP_BYTES_READ_MAX ||
      TIFFStripSize(tif) != (tmsize_t)(rows_per_strip * rowbytes))
    return 0;
  return rows_per_strip;
}

// A failure leaves libtiff's message in message.
class TiffRowReader : public RowReader
{
public:
  TiffFile f;
  Image image;  // the header
  std::string damaged;
  bool separate = false;
  bool premultiplied = false;
  Bands bands = Bands::rows;
  uint32_t tw = 0, th = 0;  // tiles; th is the rows per strip for strips
  std::vector<guchar> block, band;
  int band_y = 0, band_rows = 0, next = 0;

  // The size of a tile, strip or row read at once; false for a layout the
  // image's size cannot have.
  bool prepare()
  {
    const size_t block_bpp = separate ? image_sample_bytes(image) : image_bpp(image);
    if (TIFFIsTiled(f.tif))
      {
        TIFFGetField(f.tif, TIFFTAG_TILEWIDTH, &tw);
        TIFFGetField(f.tif, TIFFTAG_TILELENGTH, &th);
        if (tw == 0 || th == 0 || !tile_side_fits(tw, image.width) ||
            !tile_side_fits(th, image.height))
          {
            g_snprintf(f.message, sizeof f.message, "tiles of %u x %u pixels for a %d x %d image",
                       tw, th, image.width, image.height);
            return false;
          }
        const tmsize_t size = TIFFTileSize(f.tif);
        if (size < (tmsize_t)tw * th * (tmsize_t)block_bpp || !tiles_hold(f.tif, size, f.message))
          return false;
        bands = Bands::tiles;
        block.resize(size);
        return true;
      }
    th = strip_rows(f.tif, image, separate);
    if (th > 0)
      {
        bands = Bands::strips;
        if (separate)
          block.resize(TIFFStripSize(f.tif));
        return true;
      }
    const tmsize_t size = TIFFScanlineSize(f.tif);
    if (size < (tmsize_t)image.width * (tmsize_t)block_bpp)
      return false;
    block.resize(size);
    th = 1;
    return true;
  }

  bool band_fill()
  {
    const int planes = separate ? layout_bpp(image.type) : 1;
    const size_t rowbytes = (size_t)image.width * image_bpp(image);
    band_y = next;
    band_rows = std::min<int>(th, image.height - band_y);
    if (band.size() < band_rows * rowbytes)
      band.resize(band_rows * rowbytes);
    for (int plane = 0; plane < planes; plane++)
      if (bands == Bands::tiles)
        for (uint32_t x = 0; x < (uint32_t)image.width; x += tw)
          {
            if (TIFFReadTile(f.tif, block.data(), x, band_y, 0, plane) < 0 || *f.message)
              return false;
            block_put(image, band.data(), band_y, block.data(), x, band_y, tw, th, separate,
                      plane);
          }
      else if (bands == Bands::strips)
        {
          const uint32_t strip = TIFFComputeStrip(f.tif, band_y, plane);
          guchar *to = separate ? block.data() : band.data();
          const tmsize_t want =
              (tmsize_t)band_rows * image.width * (separate ? image_sample_bytes(image)
                                                            : image_bpp(image));
          if (TIFFReadEncodedStrip(f.tif, strip, to, want) != want || *f.message)
            {
              if (!*f.message)
                g_strlcpy(f.message, "a strip holds fewer rows than the image", sizeof f.message);
              return false;
            }
          if (separate)
            block_put(image, band.data(), band_y, to, 0, band_y, image.width, band_rows, true,
                      plane);
        }
      else
        {
          if (TIFFReadScanline(f.tif, block.data(), band_y, plane) < 0 || *f.message)
            return false;
          block_put(image, band.data(), band_y, block.data(), 0, band_y, image.width, 1, separate,
                    plane);
        }
    return true;
  }

  bool read(guchar *dst, int n) override
  {
    const size_t rowbytes = (size_t)image.width * image_bpp(image);
    for (int done = 0; done < n;)
      {
        if (next == band_y + band_rows && !band_fill())
          {
            error = damaged + (*f.message ? f.message : "unreadable pixel data") + ")";
            return false;
          }
        const int rows = std::min(n - done, band_y + band_rows - next);
        guchar *to = dst + done * rowbytes;
        std::memcpy(to, band.data() + (size_t)(next - band_y) * rowbytes, rows * rowbytes);
        if (premultiplied)
          alpha_unpremultiply(image, to, (size_t)rows * image.width);
        done += rows;
        next += rows;
      }
    return true;
  }
};

void blob_get(TIFF *tif, uint32_t tag, std::vector<guchar> *to)
{
  uint32_t count = 0;
  const guchar *data = nullptr;
  if (TIFFGetField(tif, tag, &count, &data) && data && count)
    to->assign(data, data + count);
}

// IFD0's text fields that EXIF and TIFF share.
const uint32_t SHARED_TEXT_TAGS[] = {TIFFTAG_IMAGEDESCRIPTION, TIFFTAG_MAKE,     TIFFTAG_MODEL,
                                     TIFFTAG_SOFTWARE,         TIFFTAG_DATETIME, TIFFTAG_ARTIST,
                                     TIFFTAG_COPYRIGHT};

bool shared_text_tag(uint32_t tag)
{
  return std::find(std::begin(SHARED_TEXT_TAGS), std::end(SHARED_TEXT_TAGS), tag) !=
         std::end(SHARED_TEXT_TAGS);
}

// The EXIF block of the file's shared text fields, orientation, EXIF and GPS
// IFDs (left out of a BigTIFF, whose IFDs EXIF blocks cannot hold).
void tiff_exif_get(TIFF *tif, ImageMetadata *m, std::vector<std::string> *lost)
{
  ExifParts parts;
  for (uint32_t tag : SHARED_TEXT_TAGS)
    {
      const char *text = nullptr;
      if (TIFFGetField(tif, tag, &text) && text)
        parts.ifd0.push_back({(guint16)tag, 2, (guint32)std::strlen(text) + 1,
                              std::vector<guchar>(text, text + std::strlen(text) + 1)});
    }
  uint64_t exif_at = 0, gps_at = 0;
  TIFFGetField(tif, TIFFTAG_EXIFIFD, &exif_at);
  TIFFGetField(tif, TIFFTAG_GPSIFD, &gps_at);
  const int fd = TIFFFileno(tif);
  const ExifSource source = [fd](guint64 at, size_t n, guchar *to) {
    return at <= G_MAXINT64 && pread(fd, to, n, (off_t)at) == (ssize_t)n;
  };
  if (!TIFFIsBigTIFF(tif))
    exif_sub_ifds_read(source, TIFFIsBigEndian(tif), exif_at, gps_at, &parts);
  exif_lost(parts, lost);
  if (parts.ifd0.empty() && parts.exif.empty() && parts.gps.empty())
    return;
  if (m->orientation)
    parts.ifd0.push_back({0x0112, 3, 1, {0, (guchar)m->orientation}});
  m->exif = exif_build(parts);
}

void tiff_metadata_get(TIFF *tif, ImageMetadata *m, std::vector<std::string> *lost)
{
  blob_get(tif, TIFFTAG_ICCPROFILE, &m->icc);
  blob_get(tif, TIFFTAG_XMLPACKET, &m->xmp);
  blob_get(tif, TIFFTAG_PHOTOSHOP, &m->iptc);
  // libtiff counts the record in the elements of the tag's type as it
  // defines it, which has been bytes and longs.
  uint32_t count = 0;
  const guchar *record = nullptr;
  const TIFFField *field = TIFFFieldWithTag(tif, TIFFTAG_RICHTIFFIPTC);
  if (m->iptc.empty() && field && TIFFGetField(tif, TIFFTAG_RICHTIFFIPTC, &count, &record) &&
      record)
    m->iptc = iptc_resource(record, (size_t)count * TIFFFieldSetGetSize(field));
  uint16_t orientation = 0, unit = RESUNIT_INCH, compression = COMPRESSION_NONE;
  if (TIFFGetField(tif, TIFFTAG_ORIENTATION, &orientation) && orientation >= 1 && orientation <= 8)
    m->orientation = orientation;
  float x = 0, y = 0;
  TIFFGetFieldDefaulted(tif, TIFFTAG_RESOLUTIONUNIT, &unit);
  if (TIFFGetField(tif, TIFFTAG_XRESOLUTION, &x) && TIFFGetField(tif, TIFFTAG_YRESOLUTION, &y) &&
      x > 0 && y > 0 && std::isfinite(x) && std::isfinite(y))
    {
      m->x_resolution = x;
      m->y_resolution = y;
      m->resolution_unit = unit == RESUNIT_CENTIMETER ? 2 : unit == RESUNIT_INCH ? 1 : 0;
    }
  TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &compression);
  m->tiff_compression = compression;
  uint16_t photometric = 0, h = 2, v = 2;
  if (compression == COMPRESSION_JPEG && TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric) &&
      photometric == PHOTOMETRIC_YCBCR)
    {
      TIFFGetFieldDefaulted(tif, TIFFTAG_YCBCRSUBSAMPLING, &h, &v);
      m->tiff_ycbcr = true;
      m->jpeg_h_sampling = h;
      m->jpeg_v_sampling = v;
    }
  tiff_exif_get(tif, m, lost);
}

// The compressions an output keeps from its input; others become Deflate.
bool compression_kept(int compression)
{
  switch (compression)
    {
    case COMPRESSION_NONE:
    case COMPRESSION_LZW:
    case COMPRESSION_ADOBE_DEFLATE:
    case COMPRESSION_DEFLATE:
    case COMPRESSION_PACKBITS:
    case COMPRESSION_JPEG:
    case COMPRESSION_LZMA:
    case COMPRESSION_ZSTD:
    case COMPRESSION_WEBP:
      return TIFFIsCODECConfigured((uint16_t)compression);
    default:
      return false;
    }
}

// IFD0 fields a TIFF keeps in its own way: the orientation and resolution
// (from the metadata), and the YCbCr positioning of a JPEG's pixels.
bool tiff_own_field(guint16 tag)
{
  return tag == TIFFTAG_ORIENTATION || tag == TIFFTAG_XRESOLUTION ||
         tag == TIFFTAG_YRESOLUTION || tag == TIFFTAG_RESOLUTIONUNIT ||
         tag == TIFFTAG_YCBCRPOSITIONING;
}

// The shared text fields of the EXIF parts as TIFF tags, and placeholders
// for the pointers to the sub-IFDs, which exif_tiff_append fills in. Other
// IFD0 fields are named in *lost.
void tiff_exif_set(TIFF *tif, const ExifParts &parts, bool sub_ifds,
                   std::vector<std::string> *lost)
{
  std::string others;
  for (const ExifField &f : parts.ifd0)
    if (f.type == 2 && shared_text_tag(f.tag))
      TIFFSetField(tif, f.tag, std::string(f.value.begin(), f.value.end()).c_str());
    else if (!tiff_own_field(f.tag))
      {
        char tag[16];
        g_snprintf(tag, sizeof tag, "%s0x%04x", others.empty() ? "" : ", ", f.tag);
        others += tag;
      }
  if (!others.empty())
    lost->push_back("EXIF IFD0 fields a TIFF does not carry (" + others + "), left out");
  if (sub_ifds && !parts.exif.empty())
    TIFFSetField(tif, TIFFTAG_EXIFIFD, (uint64_t)0);
  if (sub_ifds && !parts.gps.empty())
    TIFFSetField(tif, TIFFTAG_GPSIFD, (uint64_t)0);
}

void tiff_metadata_set(TIFF *tif, const ImageMetadata &m)
{
  if (!m.icc.empty())
    TIFFSetField(tif, TIFFTAG_ICCPROFILE, (uint32_t)m.icc.size(), m.icc.data());
  if (!m.xmp.empty())
    TIFFSetField(tif, TIFFTAG_XMLPACKET, (uint32_t)m.xmp.size(), m.xmp.data());
  if (!m.iptc.empty())
    TIFFSetField(tif, TIFFTAG_PHOTOSHOP, (uint32_t)m.iptc.size(), m.iptc.data());
  TIFFSetField(tif, TIFFTAG_ORIENTATION,
               m.orientation ? (uint16_t)m.orientation : (uint16_t)ORIENTATION_TOPLEFT);
  if (m.x_resolution > 0 && m.y_resolution > 0)
    {
      TIFFSetField(tif, TIFFTAG_XRESOLUTION, (float)m.x_resolution);
      TIFFSetField(tif, TIFFTAG_YRESOLUTION, (float)m.y_resolution);
      TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT,
                   (uint16_t)(m.resolution_unit == 2   ? RESUNIT_CENTIMETER
                              : m.resolution_unit == 1 ? RESUNIT_INCH
                                                       : RESUNIT_NONE));
    }
}

// JPEG as the input stored it: YCbCr with its subsampling (libjpeg converts
// the rows from RGB), or else RGB without subsampling, where what is lost is
// only the quantisation.
void tiff_jpeg_set(TIFF *tif, const Image &image)
{
  TIFFSetField(tif, TIFFTAG_JPEGQUALITY, 95);
  const ImageMetadata &m = image.metadata;
  if (!m.tiff_ycbcr || image.type != GIMP_RGB_IMAGE)
    return;
  auto factor = [](int f) { return f == 1 || f == 2 || f == 4; };
  const bool given = factor(m.jpeg_h_sampling) && factor(m.jpeg_v_sampling) &&
                     m.jpeg_v_sampling <= m.jpeg_h_sampling;
  TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_YCBCR);
  TIFFSetField(tif, TIFFTAG_YCBCRSUBSAMPLING, (uint16_t)(given ? m.jpeg_h_sampling : 2),
               (uint16_t)(given ? m.jpeg_v_sampling : 2));
  TIFFSetField(tif, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
}

// The horizontal predictor's differences and zlib's stream, for each strip
// of a batch on its own, as libtiff's Deflate would make them.
struct StripDeflate
{
  const guchar *pixels;  // the batch's rows
  size_t rows, rowbytes, channels;
  ImageDepth depth;
  uint32_t rows_per_strip;
  std::vector<std::vector<guchar>> strips;
};

// Each sample less the one a pixel before, as whole words of its size (a
// float's bits as an integer, as libtiff's predictor takes them).
template <typename T> void row_differences(guchar *row, size_t samples, size_t channels)
{
  T *values = reinterpret_cast<T *>(row);
  for (size_t i = samples - 1; i >= channels; i--)
    values[i] -= values[i - channels];
}

void strip_deflate(void *data, int strip)
{
  StripDeflate *job = static_cast<StripDeflate *>(data);
  const size_t rowbytes = job->rowbytes;
  const size_t y = (size_t)strip * job->rows_per_strip;
  const size_t rows = std::min<size_t>(job->rows_per_strip, job->rows - y);
  std::vector<guchar> raw(job->pixels + y * rowbytes, job->pixels + (y + rows) * rowbytes);
  const size_t samples = rowbytes / (job->depth == IMAGE_U8 ? 1 : job->depth == IMAGE_U16 ? 2 : 4);
  for (size_t r = 0; r < rows; r++)
    {
      guchar *row = raw.data() + r * rowbytes;
      if (job->depth == IMAGE_U8)
        row_differences<guchar>(row, samples, job->channels);
      else if (job->depth == IMAGE_U16)
        row_differences<guint16>(row, samples, job->channels);
      else
        row_differences<guint32>(row, samples, job->channels);
    }
  std::vector<guchar> &out = job->strips[strip];
  uLongf size = compressBound(raw.size());
  out.resize(size);
  compress2(out.data(), &size, raw.data(), raw.size(), DEFLATE_LEVEL);
  out.resize(size);
}

// Rows are gathered into a batch of strips. Uncompressed strips go out as
// they are, Deflate strips are compressed by the engine's threads while they
// are written in order, and the others go through libtiff's codec one strip
// after another.
class TiffRowWriter : public RowWriter
{
public:
  TiffFile f;
  size_t channels = 1;
  ImageDepth depth = IMAGE_U8;
  uint16_t compression = COMPRESSION_NONE;
  uint32_t rows_per_strip = 1;
  size_t rowbytes = 0;
  std::vector<guchar> batch;
  size_t batch_rows = 0;  // rows in the batch
  uint32_t strip = 0;     // the batch's first strip
  int exif_fd = -1;
  ExifParts exif;

  ~TiffRowWriter()
  {
    if (exif_fd >= 0)
      close(exif_fd);
  }

  bool batch_write()
  {
    const uint32_t nstrips = (uint32_t)((batch_rows + rows_per_strip - 1) / rows_per_strip);
    auto bytes = [&](uint32_t s) {
      return std::min<size_t>(rows_per_strip, batch_rows - (size_t)s * rows_per_strip) * rowbytes;
    };
    bool ok = true;
    if (compression == COMPRESSION_NONE)
      for (uint32_t s = 0; ok && s < nstrips; s++)
        ok = TIFFWriteRawStrip(f.tif, strip + s, batch.data() + s * rows_per_strip * rowbytes,
                               (tmsize_t)bytes(s)) >= 0;
    else if (compression == COMPRESSION_ADOBE_DEFLATE || compression == COMPRESSION_DEFLATE)
      {
        StripDeflate job = {batch.data(), batch_rows, rowbytes, channels, depth, rows_per_strip,
                            std::vector<std::vector<guchar>>(nstrips)};
        PoolBatch pool;
        pool_batch_start(&pool, strip_deflate, &job, (int)nstrips);
        for (uint32_t s = 0; s < nstrips; s++)
          {
            pool_batch_wait(&pool, (int)s + 1);
            ok = ok && TIFFWriteRawStrip(f.tif, strip + s, job.strips[s].data(),
                                         (tmsize_t)job.strips[s].size()) >= 0;
            std::vector<guchar>().swap(job.strips[s]);
          }
        pool_batch_finish(&pool);
      }
    else
      // The predictor and the codecs may work in place, on the batch.
      for (uint32_t s = 0; ok && s < nstrips; s++)
        ok = TIFFWriteEncodedStrip(f.tif, strip + s, batch.data() + s * rows_per_strip * rowbytes,
                                   (tmsize_t)bytes(s)) >= 0;
    strip += nstrips;
    batch_rows = 0;
    if (!ok)
      why = *f.message ? f.message : "write error";
    return ok;
  }

  bool write(const guchar *src, int n) override
  {
    const size_t capacity = batch.size() / rowbytes;
    for (int done = 0; done < n;)
      {
        const size_t rows = std::min<size_t>(n - done, capacity - batch_rows);
        std::memcpy(batch.data() + batch_rows * rowbytes, src + done * rowbytes, rows * rowbytes);
        batch_rows += rows;
        done += (int)rows;
        if (batch_rows == capacity && !batch_write())
          return false;
      }
    return true;
  }

  bool end() override
  {
    bool ok = (batch_rows == 0 || batch_write()) && TIFFFlush(f.tif);
    if (!ok && why.empty())
      why = *f.message ? f.message : "write error";
    TIFFClose(f.tif);
    f.tif = nullptr;
    if (exif_fd >= 0)
      {
        ok = ok && exif_tiff_append(exif_fd, exif, &why);
        close(exif_fd);
        exif_fd = -1;
      }
    return ok;
  }
};

}  // namespace

std::unique_ptr<RowReader> tiff_open(const std::string &path, guint64 max_pixels, Image *header,
                                     std::string *error)
{
  auto reader = std::make_unique<TiffRowReader>();
  TiffFile &f = reader->f;
  TIFFOpenOptions *options = tiff_options(&f);
  // Not mapped: a mapping would count the whole file against the memory
  // the reader keeps bounded.
  f.tif = TIFFOpenExt(path.c_str(), "rm", options);
  TIFFOpenOptionsFree(options);
  const std::string damaged = quoted(path) + " is a damaged TIFF file (";
  if (!f.tif || f.layout_guessed)
    {
      *error = damaged + f.message + ")";
      return nullptr;
    }

  uint32_t width = 0, height = 0;
  uint16_t spp = 1, bps = 1, planar = PLANARCONFIG_CONTIG, format = SAMPLEFORMAT_UINT;
  uint16_t photometric = 0xFFFF, nextra = 0, compression = COMPRESSION_NONE;
  uint16_t *extra = nullptr;
  TIFFGetField(f.tif, TIFFTAG_IMAGEWIDTH, &width);
  TIFFGetField(f.tif, TIFFTAG_IMAGELENGTH, &height);
  TIFFGetField(f.tif, TIFFTAG_PHOTOMETRIC, &photometric);
  TIFFGetFieldDefaulted(f.tif, TIFFTAG_SAMPLESPERPIXEL, &spp);
  TIFFGetFieldDefaulted(f.tif, TIFFTAG_BITSPERSAMPLE, &bps);
  TIFFGetFieldDefaulted(f.tif, TIFFTAG_PLANARCONFIG, &planar);
  TIFFGetFieldDefaulted(f.tif, TIFFTAG_SAMPLEFORMAT, &format);
  TIFFGetFieldDefaulted(f.tif, TIFFTAG_EXTRASAMPLES, &nextra, &extra);
  TIFFGetFieldDefaulted(f.tif, TIFFTAG_COMPRESSION, &compression);

  ImageDepth depth;
  if (format == SAMPLEFORMAT_UINT && (bps == 8 || bps == 16))
    depth = bps == 8 ? IMAGE_U8 : IMAGE_U16;
  else if (format == SAMPLEFORMAT_IEEEFP && bps == 32)
    depth = IMAGE_FLOAT;
  else
    {
      *error = depth_refusal(path, std::to_string(bps) + "-bit " +
                                       (format == SAMPLEFORMAT_UINT     ? "integer"
                                        : format == SAMPLEFORMAT_IEEEFP ? "floating-point"
                                                                        : "signed or complex"));
      return nullptr;
    }
  int colours;
  if (photometric == PHOTOMETRIC_MINISBLACK)
    colours = 1;
  else if (photometric == PHOTOMETRIC_RGB)
    colours = 3;
  else if (photometric == PHOTOMETRIC_YCBCR && compression == COMPRESSION_JPEG &&
           planar == PLANARCONFIG_CONTIG && depth == IMAGE_U8)
    {
      // libjpeg turns the YCbCr into RGB as it decodes.
      TIFFSetField(f.tif, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
      colours = 3;
    }
  else
    {
      *error = quoted(path) + " uses " + photometric_name(photometric) +
               "; only grey and RGB images are supported";
      return nullptr;
    }
  if (spp < colours)
    {
      *error = damaged + "fewer channels than its colour model needs)";
      return nullptr;
    }
  const bool alpha = spp == colours + 1 && nextra == 1 &&
                     (extra[0] == EXTRASAMPLE_ASSOCALPHA || extra[0] == EXTRASAMPLE_UNASSALPHA);
  if (spp != colours && !alpha)
    {
      *error = quoted(path) + " has extra channels that are not alpha; only grey, grey with "
                              "alpha, RGB and RGBA images are supported";
      return nullptr;
    }
  if (!size_check(path, width, height, spp * bps / 8, max_pixels, error))
    return nullptr;

  Image out = {(int)width, (int)height, layout_for_channels(spp), {}};
  out.depth = depth;
  tiff_metadata_get(f.tif, &out.metadata, &reader->lost);
  reader->image = out;
  reader->damaged = damaged;
  reader->separate = planar == PLANARCONFIG_SEPARATE;
  reader->premultiplied = alpha && extra[0] == EXTRASAMPLE_ASSOCALPHA;
  // Only what goes wrong with the pixels counts from here.
  f.message[0] = 0;
  if (!reader->prepare())
    {
      *error = damaged + (*f.message ? f.message : "unreadable pixel data") + ")";
      return nullptr;
    }
  *header = std::move(out);
  return reader;
}

bool tiff_load(const std::string &path, guint64 max_pixels, Image *image, std::string *error,
               std::vector<std::string> *lost)
{
  Image out;
  std::unique_ptr<RowReader> reader = tiff_open(path, max_pixels, &out, error);
  if (!reader || !rows_load(reader.get(), &out, error, lost))
    return false;
  *image = std::move(out);
  return true;
}

bool tiff_needs_big(guint64 pixel_bytes)
{
  // A margin for the metadata and for strips that compress badly.
  return pixel_bytes > ((guint64)1 << 32) - ((guint64)1 << 26);
}

std::unique_ptr<RowWriter> tiff_create(int fd, const std::string &path, const Image &image,
                                       std::string *why, std::vector<std::string> *lost)
{
  auto writer = std::make_unique<TiffRowWriter>();
  TiffFile &f = writer->f;
  TIFFOpenOptions *options = tiff_options(&f);
  // BigTIFF only where the classic format's 4 GB offsets cannot reach.
  const bool big = tiff_needs_big((guint64)image.width * image.height * image_bpp(image));
  ExifParts &exif = writer->exif;
  const bool parsed = exif_parse(image.metadata.exif, &exif);
  if (parsed)
    exif_lost(exif, lost);
  const bool sub_ifds = !big && parsed && (!exif.exif.empty() || !exif.gps.empty());
  if (big && (!exif.exif.empty() || !exif.gps.empty()))
    lost->push_back("the EXIF and GPS directories, which a BigTIFF does not take, left out");
  if (!image.metadata.exif.empty() && !parsed)
    lost->push_back("the EXIF block, which cannot be read, left out");
  if (!image.metadata.xmp_extension.empty())
    lost->push_back("the extended XMP, which only a JPEG holds, left out");
  // The sub-IFDs go in after libtiff has closed the file.
  writer->exif_fd = sub_ifds ? dup(fd) : -1;
  f.tif = TIFFFdOpenExt(fd, path.c_str(), big ? "w8" : "w", options);
  TIFFOpenOptionsFree(options);
  if (!f.tif)
    {
      close(fd);
      *why = f.message;
      return nullptr;
    }
  const ImageMetadata &m = image.metadata;
  const int bpp = image_bpp(image);
  const bool grey = image.type == GIMP_GRAY_IMAGE || image.type == GIMP_GRAYA_IMAGE;
  // JPEG and WebP hold 8-bit samples only.
  const bool kept = compression_kept(m.tiff_compression) &&
                    (image.depth == IMAGE_U8 || (m.tiff_compression != COMPRESSION_JPEG &&
                                                 m.tiff_compression != COMPRESSION_WEBP));
  const uint16_t compression =
      kept ? (uint16_t)m.tiff_compression : (uint16_t)COMPRESSION_ADOBE_DEFLATE;
  TIFFSetField(f.tif, TIFFTAG_IMAGEWIDTH, (uint32_t)image.width);
  TIFFSetField(f.tif, TIFFTAG_IMAGELENGTH, (uint32_t)image.height);
  TIFFSetField(f.tif, TIFFTAG_SAMPLESPERPIXEL, (uint16_t)layout_bpp(image.type));
  TIFFSetField(f.tif, TIFFTAG_BITSPERSAMPLE, (uint16_t)(8 * image_sample_bytes(image)));
  TIFFSetField(f.tif, TIFFTAG_SAMPLEFORMAT,
               image.depth == IMAGE_FLOAT ? SAMPLEFORMAT_IEEEFP : SAMPLEFORMAT_UINT);
  TIFFSetField(f.tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(f.tif, TIFFTAG_COMPRESSION, compression);
  TIFFSetField(f.tif, TIFFTAG_PHOTOMETRIC, grey ? PHOTOMETRIC_MINISBLACK : PHOTOMETRIC_RGB);
  if (compression == COMPRESSION_JPEG)
    tiff_jpeg_set(f.tif, image);
  if (compression == COMPRESSION_LZW || compression == COMPRESSION_ADOBE_DEFLATE ||
      compression == COMPRESSION_DEFLATE || compression == COMPRESSION_LZMA ||
      compression == COMPRESSION_ZSTD)
    TIFFSetField(f.tif, TIFFTAG_PREDICTOR, PREDICTOR_HORIZONTAL);
  // Strips of whole JPEG blocks of rows, subsampled ones included.
  const size_t rowbytes = (size_t)image.width * bpp;
  uint32_t rows_per_strip = (uint32_t)std::max<size_t>(1, STRIP_BYTES_WRITTEN / rowbytes);
  if (compression == COMPRESSION_JPEG)
    rows_per_strip = (rows_per_strip + 31) / 32 * 32;
  TIFFSetField(f.tif, TIFFTAG_ROWSPERSTRIP, rows_per_strip);
  if (layout_has_alpha(image.type))
    {
      const uint16_t extra = EXTRASAMPLE_UNASSALPHA;
      TIFFSetField(f.tif, TIFFTAG_EXTRASAMPLES, 1, &extra);
    }
  tiff_metadata_set(f.tif, m);
  tiff_exif_set(f.tif, exif, sub_ifds, lost);
  writer->channels = layout_bpp(image.type);
  writer->depth = image.depth;
  writer->compression = compression;
  writer->rows_per_strip = rows_per_strip;
  writer->rowbytes = rowbytes;
  const size_t strip_bytes = rows_per_strip * rowbytes;
  writer->batch.resize(std::clamp<size_t>(STRIP_BATCH_BYTES / strip_bytes, 1, STRIP_BATCH) *
                       strip_bytes);
  return writer;
}
