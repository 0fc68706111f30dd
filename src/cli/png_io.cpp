// PNG files through libpng. libpng reports fatal errors by longjmp: every
// setjmp sits in a small function that holds no C++ object, so a jump never
// skips a destructor; the callers own the library state and the buffers.
#include <png.h>

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <glib.h>

#include "cli/codec.h"

namespace
{

// The keyword under which XMP travels in an iTXt chunk.
const char XMP_KEYWORD[] = "XML:com.adobe.xmp";
// The text chunk in which the common tools keep IPTC, as a raw profile.
const char IPTC_KEYWORD[] = "Raw profile type iptc";
const size_t RAW_PROFILE_LINE_BYTES = 36;
const double METRES_PER_INCH = 0.0254;
// The most libpng may take for one chunk (or its decompressed text or
// profile): far above any real profile or XMP, far below what a hostile
// length field would make it allocate.
const png_alloc_size_t CHUNK_BYTES_MAX = 64 << 20;

struct PngError
{
  char message[256];
  // The ancillary chunks libpng skipped for a bad CRC, by name.
  char crc_failed[64];
};

void png_error_handler(png_structp png, png_const_charp message)
{
  PngError *e = static_cast<PngError *>(png_get_error_ptr(png));
  g_strlcpy(e->message, message, sizeof e->message);
  png_longjmp(png, 1);
}

// Nothing is printed; an ancillary chunk with a bad CRC, which libpng
// skips, is noted ("tRNS: CRC error").
void png_warning_handler(png_structp png, png_const_charp message)
{
  PngError *e = static_cast<PngError *>(png_get_error_ptr(png));
  const size_t n = std::strlen(message);
  const char suffix[] = ": CRC error";
  if (n == 4 + sizeof suffix - 1 && !std::strcmp(message + 4, suffix))
    {
      if (*e->crc_failed)
        g_strlcat(e->crc_failed, " ", sizeof e->crc_failed);
      char name[5] = {message[0], message[1], message[2], message[3], 0};
      g_strlcat(e->crc_failed, name, sizeof e->crc_failed);
    }
}

// A skipped tRNS would make transparent pixels opaque: the picture itself
// is wrong, not only its metadata. Any other chunk skipped is a loss of
// metadata, noted in *lost.
bool png_crc_failures_judge(const PngError &e, std::string *why, std::vector<std::string> *lost)
{
  if (!*e.crc_failed)
    return true;
  if (std::strstr(e.crc_failed, "tRNS"))
    {
      *why = "tRNS: CRC error";
      return false;
    }
  lost->push_back(std::string("chunks with a bad CRC (") + e.crc_failed + "), left out");
  return true;
}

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

// Reads the header and asks for 8-bit channels, or 16-bit ones in the
// machine's byte order for a 16-bit file.
bool png_header_read(PngReader *r, FILE *file, png_uint_32 *width, png_uint_32 *height,
                     int *bit_depth, int *channels, size_t *rowbytes, int *passes)
{
  if (setjmp(png_jmpbuf(r->png)))
    return false;
  png_init_io(r->png, file);
  png_set_chunk_malloc_max(r->png, CHUNK_BYTES_MAX);
  png_read_info(r->png, r->info);
  *width = png_get_image_width(r->png, r->info);
  *height = png_get_image_height(r->png, r->info);
  *bit_depth = png_get_bit_depth(r->png, r->info);
  const int color_type = png_get_color_type(r->png, r->info);
  if (color_type == PNG_COLOR_TYPE_PALETTE)
    png_set_palette_to_rgb(r->png);
  if (color_type == PNG_COLOR_TYPE_GRAY && *bit_depth < 8)
    png_set_expand_gray_1_2_4_to_8(r->png);
  if (png_get_valid(r->png, r->info, PNG_INFO_tRNS))
    png_set_tRNS_to_alpha(r->png);
  if (*bit_depth == 16 && G_BYTE_ORDER == G_LITTLE_ENDIAN)
    png_set_swap(r->png);
  *passes = png_set_interlace_handling(r->png);
  png_read_update_info(r->png, r->info);
  *channels = png_get_channels(r->png, r->info);
  *rowbytes = png_get_rowbytes(r->png, r->info);
  return true;
}

// Every chunk's length against the bytes the file has left: libpng
// allocates some chunks (eXIf among them) by their length field alone. The
// chunk types met go to *seen; *after_pixels says whether any but IEND
// follows the pixels.
bool png_chunks_fit(FILE *file, std::string *why, std::set<std::string> *seen,
                    bool *after_pixels)
{
  *after_pixels = false;
  bool pixels_seen = false;
  struct stat st;
  if (fstat(fileno(file), &st) != 0)
    return true;
  const guint64 size = st.st_size;
  guint64 at = 8;
  guchar head[8];
  bool ok = true;
  // A header cut short at the end of the file counts too: libpng reads it.
  while (at + 8 <= size && std::fseek(file, (long)at, SEEK_SET) == 0 &&
         std::fread(head, 1, 8, file) == 8)
    {
      const guint64 length = (guint64)head[0] << 24 | head[1] << 16 | head[2] << 8 | head[3];
      if (length + 12 > size - at)
        {
          *why = std::string("chunk ") + std::string((const char *)head + 4, 4) + " claims " +
                 std::to_string(length) + " bytes, more than the file holds";
          ok = false;
          break;
        }
      seen->emplace((const char *)head + 4, 4);
      if (!std::memcmp(head + 4, "IEND", 4))
        break;
      const bool pixels = !std::memcmp(head + 4, "IDAT", 4);
      *after_pixels = *after_pixels || (pixels_seen && !pixels);
      pixels_seen = pixels_seen || pixels;
      at += 12 + length;
    }
  std::fseek(file, 0, SEEK_SET);
  return ok;
}

// The next y1 - y0 rows of a pass, stride bytes apart from the first at
// rows, or all into the one row at rows when stride is 0.
bool png_rows_read(PngReader *r, png_bytep rows, size_t stride, png_uint_32 y0, png_uint_32 y1)
{
  if (setjmp(png_jmpbuf(r->png)))
    return false;
  for (png_uint_32 y = y0; y < y1; y++)
    png_read_row(r->png, rows + (y - y0) * stride, nullptr);
  return true;
}

// The chunks after the pixels, which may hold metadata too.
bool png_end_read(PngReader *r)
{
  if (setjmp(png_jmpbuf(r->png)))
    return false;
  png_read_end(r->png, r->info);
  return true;
}

// A raw profile text: "\n", a name, "\n", the length in decimal after
// spaces, "\n", then the bytes in hex, broken into lines. False, touching
// nothing, for any other text.
bool raw_profile_decode(const char *text, size_t size, std::vector<guchar> *to)
{
  const char *p = text, *end = text + size;
  if (p == end || *p++ != '\n' || (p = std::find(p, end, '\n')) == end)
    return false;
  for (p++; p != end && *p == ' '; p++)
    ;
  const char *digits = p;
  size_t length = 0;
  for (; p != end && g_ascii_isdigit(*p) && length <= size; p++)
    length = length * 10 + (*p - '0');
  if (p == digits || length > size / 2)
    return false;
  std::vector<guchar> bytes;
  bytes.reserve(length);
  int high = -1;
  for (; p != end && bytes.size() < length; p++)
    {
      const int v = g_ascii_xdigit_value(*p);
      if (v < 0 && !g_ascii_isspace(*p))
        return false;
      if (v < 0)
        continue;
      if (high < 0)
        high = v;
      else
        {
          bytes.push_back((guchar)(high << 4 | v));
          high = -1;
        }
    }
  if (bytes.size() != length)
    return false;
  *to = std::move(bytes);
  return true;
}

std::string raw_profile_encode(const char *name, const std::vector<guchar> &bytes)
{
  char length[32];
  g_snprintf(length, sizeof length, "%8zu", bytes.size());
  std::string text = std::string("\n") + name + "\n" + length + "\n";
  static const char hex[] = "0123456789abcdef";
  for (size_t i = 0; i < bytes.size(); i++)
    {
      text += hex[bytes[i] >> 4];
      text += hex[bytes[i] & 15];
      if (i % RAW_PROFILE_LINE_BYTES == RAW_PROFILE_LINE_BYTES - 1 || i + 1 == bytes.size())
        text += '\n';
    }
  return text;
}

ImageText text_of_chunk(const png_text &chunk)
{
  const bool international = chunk.compression >= PNG_ITXT_COMPRESSION_NONE;
  const size_t length = international ? chunk.itxt_length : chunk.text_length;
  ImageText text = {chunk.key, std::string(chunk.text, length),
                    chunk.compression == PNG_TEXT_COMPRESSION_zTXt ||
                        chunk.compression == PNG_ITXT_COMPRESSION_zTXt,
                    international, "", ""};
  if (international)
    {
      text.language = chunk.lang ? chunk.lang : "";
      text.translated_key = chunk.lang_key ? chunk.lang_key : "";
    }
  return text;
}

// Only the chunks the file has: libpng reports a gAMA and cHRM that an
// sRGB chunk or a profile implies too.
void png_colour_get(png_structp png, png_infop info, const std::set<std::string> &seen,
                    PngColour *colour)
{
  int intent = 0;
  if (png_get_sRGB(png, info, &intent))
    colour->srgb_intent = intent;
  png_fixed_point gamma = 0;
  if (png_get_gAMA_fixed(png, info, &gamma) && seen.count("gAMA"))
    colour->gamma = gamma;
  png_fixed_point *c = colour->chromaticities;
  colour->has_chromaticities = png_get_cHRM_fixed(png, info, &c[0], &c[1], &c[2], &c[3], &c[4],
                                                  &c[5], &c[6], &c[7]) &&
                               seen.count("cHRM");
}

void png_metadata_get(png_structp png, png_infop info, const std::set<std::string> &seen,
                      ImageMetadata *m)
{
  png_charp name = nullptr;
  int compression = 0;
  png_bytep profile = nullptr;
  png_uint_32 length = 0;
  if (png_get_iCCP(png, info, &name, &compression, &profile, &length))
    m->icc.assign(profile, profile + length);
  png_bytep exif = nullptr;
  png_uint_32 exif_length = 0;
  if (png_get_eXIf_1(png, info, &exif_length, &exif))
    m->exif.assign(exif, exif + exif_length);
  m->orientation = exif_orientation(m->exif);
  png_textp texts = nullptr;
  const int ntexts = png_get_text(png, info, &texts, nullptr);
  for (int i = 0; i < ntexts; i++)
    if (!std::strcmp(texts[i].key, XMP_KEYWORD) &&
        texts[i].compression >= PNG_ITXT_COMPRESSION_NONE)
      m->xmp.assign(texts[i].text, texts[i].text + texts[i].itxt_length);
    else if (!std::strcmp(texts[i].key, IPTC_KEYWORD) &&
             raw_profile_decode(texts[i].text,
                                texts[i].compression >= PNG_ITXT_COMPRESSION_NONE
                                    ? texts[i].itxt_length
                                    : texts[i].text_length,
                                &m->iptc))
      {
        // A bare record, as some writers keep it.
        if (!m->iptc.empty() && m->iptc[0] == 0x1C)
          m->iptc = iptc_resource(m->iptc.data(), m->iptc.size());
      }
    else
      m->texts.push_back(text_of_chunk(texts[i]));
  png_colour_get(png, info, seen, &m->png_colour);
  png_uint_32 x = 0, y = 0;
  int unit = 0;
  if (png_get_pHYs(png, info, &x, &y, &unit) && x > 0 && y > 0)
    {
      // Pixels per metre become the pixels per inch people set and read.
      const bool metric = unit == PNG_RESOLUTION_METER;
      m->resolution_unit = metric ? 1 : 0;
      m->x_resolution = metric ? x * METRES_PER_INCH : x;
      m->y_resolution = metric ? y * METRES_PER_INCH : y;
    }
}

png_uint_32 pixels_per_metre(double resolution, int unit)
{
  const double per_metre = unit == 1 ? resolution / METRES_PER_INCH : resolution * 100;
  return (png_uint_32)std::lround(std::min(per_metre, (double)PNG_UINT_31_MAX));
}

// XMP as a PNG text holds it: a terminator some writers leave at the end is
// no part of the packet, and a NUL inside it cannot be written (libpng
// would cut the packet there), so the packet is then left out.
std::string xmp_text(const std::vector<guchar> &xmp, std::vector<std::string> *lost)
{
  std::string text(xmp.begin(), xmp.end());
  while (!text.empty() && text.back() == 0)
    text.pop_back();
  if (text.find('\0') != std::string::npos)
    {
      lost->push_back("the XMP packet holds a NUL byte, which a PNG text cannot, left out");
      return std::string();
    }
  return text;
}

void png_metadata_set(png_structp png, png_infop info, const Image &image,
                      std::vector<std::string> *lost)
{
  const ImageMetadata &m = image.metadata;
  if (!m.icc.empty())
    png_set_iCCP(png, info, "ICC profile", PNG_COMPRESSION_TYPE_BASE, m.icc.data(),
                 (png_uint_32)m.icc.size());
  // EXIF is the one place a PNG keeps its orientation.
  const std::vector<guchar> exif =
      m.exif.empty() && m.orientation > 1 ? exif_for_orientation(m.orientation) : m.exif;
  if (!exif.empty())
    png_set_eXIf_1(png, info, (png_uint_32)exif.size(), const_cast<guchar *>(exif.data()));
  // libpng copies the texts, taking their lengths from their terminators.
  std::string xmp = xmp_text(m.xmp, lost);
  if (!xmp.empty())
    {
      png_text text = {};
      text.compression = PNG_ITXT_COMPRESSION_NONE;
      text.key = const_cast<char *>(XMP_KEYWORD);
      text.text = xmp.data();
      png_set_text(png, info, &text, 1);
    }
  if (!m.iptc.empty())
    {
      std::string iptc = raw_profile_encode("iptc", m.iptc);
      png_text text = {};
      text.compression = PNG_TEXT_COMPRESSION_zTXt;
      text.key = const_cast<char *>(IPTC_KEYWORD);
      text.text = iptc.data();
      png_set_text(png, info, &text, 1);
    }
  for (const ImageText &t : m.texts)
    {
      png_text text = {};
      text.compression = t.international
                             ? (t.compressed ? PNG_ITXT_COMPRESSION_zTXt : PNG_ITXT_COMPRESSION_NONE)
                             : (t.compressed ? PNG_TEXT_COMPRESSION_zTXt : PNG_TEXT_COMPRESSION_NONE);
      text.key = const_cast<char *>(t.key.c_str());
      text.text = const_cast<char *>(t.text.c_str());
      text.lang = const_cast<char *>(t.language.c_str());
      text.lang_key = const_cast<char *>(t.translated_key.c_str());
      png_set_text(png, info, &text, 1);
    }
  const PngColour &colour = m.png_colour;
  if (colour.gamma > 0)
    png_set_gAMA_fixed(png, info, colour.gamma);
  if (colour.has_chromaticities)
    {
      const int *c = colour.chromaticities;
      png_set_cHRM_fixed(png, info, c[0], c[1], c[2], c[3], c[4], c[5], c[6], c[7]);
    }
  if (colour.srgb_intent >= 0)
    png_set_sRGB(png, info, colour.srgb_intent);
  if (m.x_resolution > 0 && m.y_resolution > 0)
    {
      if (m.resolution_unit == 0)
        png_set_pHYs(png, info, (png_uint_32)std::lround(m.x_resolution),
                     (png_uint_32)std::lround(m.y_resolution), PNG_RESOLUTION_UNKNOWN);
      else
        png_set_pHYs(png, info, pixels_per_metre(m.x_resolution, m.resolution_unit),
                     pixels_per_metre(m.y_resolution, m.resolution_unit), PNG_RESOLUTION_METER);
    }
}

bool png_header_write(PngWriter *w, FILE *file, const Image *image, int color_type, int level,
                      std::vector<std::string> *lost)
{
  if (setjmp(png_jmpbuf(w->png)))
    return false;
  png_init_io(w->png, file);
  // A profile libpng finds unfit for the image is left out, not fatal.
  png_set_benign_errors(w->png, 1);
  png_set_compression_level(w->png, level);
  const bool deep = image->depth == IMAGE_U16;
  png_set_IHDR(w->png, w->info, image->width, image->height, deep ? 16 : 8, color_type,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_metadata_set(w->png, w->info, *image, lost);
  png_write_info(w->png, w->info);
  if (deep && G_BYTE_ORDER == G_LITTLE_ENDIAN)
    png_set_swap(w->png);
  return true;
}

bool png_rows_write(PngWriter *w, const guchar *rows, size_t rowbytes, int n)
{
  if (setjmp(png_jmpbuf(w->png)))
    return false;
  for (int k = 0; k < n; k++)
    png_write_row(w->png, rows + k * rowbytes);
  return true;
}

// Everything went out before the pixels; libpng would write eXIf twice.
bool png_end_write(PngWriter *w)
{
  if (setjmp(png_jmpbuf(w->png)))
    return false;
  png_write_end(w->png, nullptr);
  return true;
}

class PngRowReader : public RowReader
{
public:
  PngReader r;
  std::string damaged;
  std::set<std::string> seen;
  png_uint_32 height = 0;
  size_t streamed = 0;  // rows handed out by read
  size_t rowbytes = 0;
  int passes = 1;
  // An interlaced image, whose last pass ends only with the image.
  std::vector<guchar> whole;

  bool fail(const std::string &why)
  {
    error = damaged + why + ")";
    return false;
  }

  // Every pass visits every row in order; libpng skips the rows a pass does
  // not touch, so the first pass grows the image as its data arrives.
  bool read_all(std::vector<guchar> *pixels, size_t, int) override
  {
    if (passes == 1)
      return RowReader::read_all(pixels, rowbytes, height);
    pixels->reserve(rowbytes * height);
    for (int pass = 0; pass < passes; pass++)
      for (png_uint_32 y = 0; y < height; y++)
        {
          if (pixels->size() < (y + 1) * rowbytes)
            pixels->resize((y + 1) * rowbytes);
          if (!png_rows_read(&r, pixels->data() + y * rowbytes, 0, y, y + 1))
            return fail(r.error.message);
        }
    return true;
  }

  bool read(guchar *dst, int n) override
  {
    if (passes > 1 && whole.empty() && !read_all(&whole, rowbytes, height))
      return false;
    if (passes > 1)
      std::memcpy(dst, whole.data() + streamed * rowbytes, n * rowbytes);
    else if (!png_rows_read(&r, dst, rowbytes, 0, n))
      return fail(r.error.message);
    streamed += n;
    return true;
  }

  bool end() override
  {
    std::vector<guchar>().swap(whole);
    std::string why;
    if (!png_end_read(&r))
      return fail(r.error.message);
    if (!png_crc_failures_judge(r.error, &why, &lost))
      return fail(why);
    return true;
  }
};

// A reader of the file from its start, its header read.
bool png_reader_start(PngRowReader *reader, FILE *file, png_uint_32 *width, int *bit_depth,
                      int *channels)
{
  PngReader &r = reader->r;
  r.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &r.error, png_error_handler,
                                 png_warning_handler);
  if (r.png)
    r.info = png_create_info_struct(r.png);
  if (!r.info)
    {
      g_strlcpy(r.error.message, "out of memory", sizeof r.error.message);
      return false;
    }
  std::fseek(file, 0, SEEK_SET);
  return png_header_read(&r, file, width, &reader->height, bit_depth, channels, &reader->rowbytes,
                         &reader->passes);
}

// The metadata a file keeps after its pixels, which only reading them
// reaches: a first pass through the whole file, which is then where it was.
bool png_trailing_metadata(FILE *file, const std::set<std::string> &seen, ImageMetadata *m,
                           std::string *why)
{
  const long at = std::ftell(file);
  PngRowReader first;
  png_uint_32 width;
  int bit_depth, channels;
  bool ok = png_reader_start(&first, file, &width, &bit_depth, &channels);
  std::vector<guchar> row(ok ? first.rowbytes : 0);
  for (int pass = 0; ok && pass < first.passes; pass++)
    ok = png_rows_read(&first.r, row.data(), 0, 0, first.height);
  ok = ok && png_end_read(&first.r);
  if (!ok)
    {
      *why = first.r.error.message;
      return false;
    }
  png_metadata_get(first.r.png, first.r.info, seen, m);
  // Back to where the caller's reader left the file.
  std::fseek(file, at, SEEK_SET);
  return true;
}

class PngRowWriter : public RowWriter
{
public:
  PngWriter w;
  size_t rowbytes = 0;

  bool write(const guchar *src, int n) override
  {
    if (png_rows_write(&w, src, rowbytes, n))
      return true;
    why = w.error.message;
    return false;
  }

  bool end() override
  {
    if (png_end_write(&w))
      return true;
    why = w.error.message;
    return false;
  }
};

}  // namespace

std::unique_ptr<RowReader> png_open(FILE *file, const std::string &path, guint64 max_pixels,
                                    Image *header, std::string *error)
{
  auto reader = std::make_unique<PngRowReader>();
  reader->damaged = quoted(path) + " is a damaged or truncated PNG file (";
  std::string why;
  bool after_pixels = false;
  if (!png_chunks_fit(file, &why, &reader->seen, &after_pixels))
    {
      *error = reader->damaged + why + ")";
      return nullptr;
    }
  png_uint_32 width = 0;
  int bit_depth = 0, channels = 0;
  if (!png_reader_start(reader.get(), file, &width, &bit_depth, &channels))
    {
      *error = reader->damaged + reader->r.error.message + ")";
      return nullptr;
    }
  const int sample_bytes = bit_depth == 16 ? 2 : 1;
  if (!size_check(path, width, reader->height, channels * sample_bytes, max_pixels, error))
    return nullptr;
  if (reader->rowbytes != (size_t)width * channels * sample_bytes)
    {
      *error = quoted(path) + " has a PNG layout that cannot be read";
      return nullptr;
    }
  // A skipped tRNS makes the picture itself wrong.
  if (std::strstr(reader->r.error.crc_failed, "tRNS"))
    {
      *error = reader->damaged + "tRNS: CRC error)";
      return nullptr;
    }
  Image out = {(int)width, (int)reader->height, layout_for_channels(channels), {}};
  out.depth = bit_depth == 16 ? IMAGE_U16 : IMAGE_U8;
  if (after_pixels && !png_trailing_metadata(file, reader->seen, &out.metadata, &why))
    {
      *error = reader->damaged + why + ")";
      return nullptr;
    }
  if (!after_pixels)
    png_metadata_get(reader->r.png, reader->r.info, reader->seen, &out.metadata);
  *header = std::move(out);
  return reader;
}

bool png_load(FILE *file, const std::string &path, guint64 max_pixels, Image *image,
              std::string *error, std::vector<std::string> *lost)
{
  Image out;
  std::unique_ptr<RowReader> reader = png_open(file, path, max_pixels, &out, error);
  if (!reader || !rows_load(reader.get(), &out, error, lost))
    return false;
  *image = std::move(out);
  return true;
}

std::unique_ptr<RowWriter> png_create(FILE *file, const Image &header, int level,
                                      std::string *why, std::vector<std::string> *lost)
{
  auto writer = std::make_unique<PngRowWriter>();
  PngWriter &w = writer->w;
  w.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &w.error, png_error_handler,
                                  png_warning_handler);
  if (w.png)
    w.info = png_create_info_struct(w.png);
  if (!w.info)
    {
      *why = "out of memory";
      return nullptr;
    }
  static const int color_types[] = {PNG_COLOR_TYPE_GRAY, PNG_COLOR_TYPE_GRAY_ALPHA,
                                    PNG_COLOR_TYPE_RGB, PNG_COLOR_TYPE_RGB_ALPHA};
  writer->rowbytes = (size_t)header.width * image_bpp(header);
  if (!header.metadata.xmp_extension.empty())
    lost->push_back("the extended XMP, which only a JPEG holds, left out");
  if (!png_header_write(&w, file, &header, color_types[layout_bpp(header.type) - 1], level, lost))
    {
      *why = w.error.message;
      return nullptr;
    }
  return writer;
}
