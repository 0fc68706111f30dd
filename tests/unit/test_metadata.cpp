// What nitidor-cli sharpen keeps besides the pixels: the ICC profile, EXIF
// (its IFDs and orientation), XMP, IPTC and the resolution through every
// pair of formats, a JPEG's quality, chroma sampling and extended XMP, a
// JPEG-compressed TIFF's YCbCr, and what becomes of blocks too large for a
// JPEG marker. Inputs are written and outputs read with the libraries
// directly, not with the CLI's own code.
#include <gtest/gtest.h>

#include <glib.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include <libexif/exif-data.h>

#include <jpeglib.h>
#include <png.h>
#include <tiffio.h>

#include "cli/imageio.h"
#include "support/cli_fixture.h"
#include "support/cli_process.h"
#include "support/run_reference.h"

namespace
{

using Bytes = std::vector<guchar>;

// Both are multiples of 16, so the picture is made of whole JPEG blocks even with chroma halved in
// both directions.
const int WIDTH = 48, HEIGHT = 32;
const char XMP_KEY[] = "XML:com.adobe.xmp";
const char IPTC_KEY[] = "Raw profile type iptc";
// Declared as arrays so that sizeof counts the terminating zero, which belongs to the signature in
// the marker: 29 bytes for this one and 14 for the Photoshop one.
const char XMP_SIG[] = "http://ns.adobe.com/xap/1.0/";
const char PS_SIG[] = "Photoshop 3.0";
const char XMP_EXTENSION_SIG[] = "http://ns.adobe.com/xmp/extension/";

// What the tests compare of EXIF, in whichever form a format keeps it.
struct ExifFields
{
  std::string make, date;
  double exposure = 0;
  // The exposure is compared with a tolerance because a TIFF hands it back as a float, and 1/250
  // has no exact binary form.
  bool operator==(const ExifFields &o) const
  {
    return make == o.make && date == o.date && std::fabs(exposure - o.exposure) < 1e-7;
  }
};

// The metadata of one file, given or read back. An empty vector means the block is absent. EXIF
// appears twice: as the raw block, which PNG and JPEG carry, and as fields, which the TIFF writer
// uses and every reader fills.
struct Meta
{
  Bytes icc, exif, xmp, iptc;
  int orientation = 0;
  double dpi = 0;
  ExifFields fields;
};

// GoogleTest finds this through the argument's namespace and calls it when a comparison fails,
// instead of dumping the object's bytes.
void PrintTo(const ExifFields &f, std::ostream *os)
{
  *os << "{" << f.make << ", " << f.date << ", " << f.exposure << "}";
}

// The date is copied from here into the EXIF block, but that block spells out the make and the
// exposure itself, so a change to those two has to be made in both places.
const ExifFields GIVEN_FIELDS = {"Nit", "2026:01:02 03:04:05", 1.0 / 250};

// Appends the most significant byte first, the order of ICC profiles, Photoshop resources and EXIF
// of the MM kind: 156 becomes 0, 0, 0, 0x9C.
void put32be(Bytes *b, guint32 v)
{
  b->insert(b->end(), {(guchar)(v >> 24), (guchar)(v >> 16), (guchar)(v >> 8), (guchar)v});
}

// A display profile of two tags: its white point, and private data that
// keeps the profile from compressing to almost nothing (libpng's reader
// refuses a profile that does).
Bytes icc_profile()
{
  // The header, the tag count, two table entries of 12 bytes, the white point and the private
  // data: 128 + 4 + 24 + 20 + 400 = 576 bytes. The profile states this size in its first field, so
  // the parts below must add up to it.
  const guint32 private_size = 400, size = 128 + 4 + 2 * 12 + 20 + private_size;
  Bytes b;
  put32be(&b, size);
  put32be(&b, 0);
  put32be(&b, 0x02100000);
  for (const char *s : {"mntr", "RGB ", "XYZ "})
    b.insert(b.end(), s, s + 4);
  // The fields before this make 24 bytes, so these 12 bring the acsp signature to offset 36, where
  // the format wants it.
  b.resize(b.size() + 12, 0);  // date
  b.insert(b.end(), {'a', 'c', 's', 'p'});
  b.resize(b.size() + 24, 0);  // platform, flags, maker, model, attributes
  put32be(&b, 0);              // intent
  const guint32 d50[] = {0x0000F6D6u, 0x00010000u, 0x0000D32Du};
  for (guint32 v : d50)
    put32be(&b, v);
  // The header has a fixed length, and what follows the illuminant in it is left zero.
  b.resize(128, 0);
  // The tag table: a count, then signature, offset and size for each tag. Offsets run from the
  // start of the profile, so the first tag begins at 128 + 4 + 24 = 156 and the second at 156 + 20
  // = 176.
  put32be(&b, 2);
  b.insert(b.end(), {'w', 't', 'p', 't'});
  put32be(&b, 156);
  put32be(&b, 20);
  b.insert(b.end(), {'p', 'r', 'i', 'v'});
  put32be(&b, 176);
  put32be(&b, private_size);
  // An XYZ tag is its type name, four zero bytes and three numbers, 20 bytes in all.
  b.insert(b.end(), {'X', 'Y', 'Z', ' ', 0, 0, 0, 0});
  for (guint32 v : d50)
    put32be(&b, v);
  // A generator with a fixed seed, so the bytes look random but are the same in each run. It
  // relies on unsigned arithmetic wrapping, and takes the top byte because the low bits of such a
  // generator repeat quickly.
  guint32 state = 1;
  for (guint32 i = 0; i < private_size; i++)
    b.push_back((guchar)((state = state * 1103515245u + 12345u) >> 24));
  return b;
}

void put16be(Bytes *b, unsigned v) { b->insert(b->end(), {(guchar)(v >> 8), (guchar)v}); }

// Big-endian EXIF: IFD0 with Make "Nit", orientation 6 (rotate 90 degrees to
// view) and the EXIF IFD at 50, which holds the exposure time 1/250 (at 80)
// and the date taken (at 88). An IFD1 with a thumbnail of thumbnail_size
// bytes follows when asked for.
Bytes exif_block(size_t thumbnail_size = 0)
{
  // Offsets in the block count from this first byte. IFD0 starts at 8 and takes 2 + 3 * 12 + 4 =
  // 42 bytes, which puts the EXIF IFD at 50; that one takes 30 bytes, so its values start at 80.
  // Adding an entry shifts every later offset.
  Bytes b = {'M', 'M', 0, '*'};
  put32be(&b, 8);
  put16be(&b, 3);
  // With its zero byte the text is 4 bytes long, so it fits in the entry itself and needs no
  // offset.
  b.insert(b.end(), {0x01, 0x0F, 0, 2, 0, 0, 0, 4, 'N', 'i', 't', 0});
  // A 16-bit value sits in the first two of the four value bytes, so the 6 is followed by two
  // bytes of padding.
  b.insert(b.end(), {0x01, 0x12, 0, 3, 0, 0, 0, 1, 0, 6, 0, 0});
  b.insert(b.end(), {0x87, 0x69, 0, 4, 0, 0, 0, 1});
  put32be(&b, 50);
  // The link to the next IFD: zero ends the chain, and 108 is where the date ends (88 + 20).
  put32be(&b, thumbnail_size ? 108 : 0);
  put16be(&b, 2);
  b.insert(b.end(), {0x82, 0x9A, 0, 5, 0, 0, 0, 1});
  put32be(&b, 80);
  b.insert(b.end(), {0x90, 0x03, 0, 2, 0, 0, 0, 20});
  put32be(&b, 88);
  put32be(&b, 0);
  put32be(&b, 1);
  put32be(&b, 250);
  const std::string date = GIVEN_FIELDS.date;
  // The extra one takes in the terminating zero, making the 20 bytes that the entry announces.
  b.insert(b.end(), date.c_str(), date.c_str() + date.size() + 1);
  if (thumbnail_size)
    {
      // IFD1 at 108: the thumbnail's offset (at 138) and length.
      put16be(&b, 2);
      b.insert(b.end(), {0x02, 0x01, 0, 4, 0, 0, 0, 1});
      put32be(&b, 138);
      b.insert(b.end(), {0x02, 0x02, 0, 4, 0, 0, 0, 1});
      put32be(&b, (guint32)thumbnail_size);
      put32be(&b, 0);
      // The thumbnail has only a JPEG's start and end marks around filler. The four mark bytes are
      // part of thumbnail_size, which must therefore be at least 4 when it is not zero.
      b.insert(b.end(), {0xFF, 0xD8});
      b.resize(b.size() + thumbnail_size - 4, 0x55);
      b.insert(b.end(), {0xFF, 0xD9});
    }
  return b;
}

// The fields of an EXIF block, read with libexif.
ExifFields exif_fields_read(const Bytes &block, int *orientation)
{
  // Text and exposure stay empty or zero when their entries are missing, and the caller's
  // orientation is left as it was.
  ExifFields f;
  // libexif looks for this prefix, which the blocks are kept without: it belongs to the JPEG
  // marker and is not part of PNG's chunk.
  Bytes data = {'E', 'x', 'i', 'f', 0, 0};
  data.insert(data.end(), block.begin(), block.end());
  ExifData *ed = exif_data_new_from_data(data.data(), (unsigned)data.size());
  if (!ed)
    return f;
  const ExifByteOrder order = exif_data_get_byte_order(ed);
  auto text = [&](ExifIfd ifd, ExifTag tag) {
    ExifEntry *e = exif_content_get_entry(ed->ifd[ifd], tag);
    // The length is bounded by the entry's size, as the text in an entry need not end in a zero
    // byte.
    return e ? std::string((const char *)e->data, strnlen((const char *)e->data, e->size))
             : std::string();
  };
  f.make = text(EXIF_IFD_0, EXIF_TAG_MAKE);
  f.date = text(EXIF_IFD_EXIF, EXIF_TAG_DATE_TIME_ORIGINAL);
  if (ExifEntry *e = exif_content_get_entry(ed->ifd[EXIF_IFD_EXIF], EXIF_TAG_EXPOSURE_TIME))
    {
      const ExifRational r = exif_get_rational(e->data, order);
      // A zero denominator gives 0 instead of a division by zero.
      f.exposure = r.denominator ? (double)r.numerator / r.denominator : 0;
    }
  if (ExifEntry *e = exif_content_get_entry(ed->ifd[EXIF_IFD_0], EXIF_TAG_ORIENTATION))
    *orientation = exif_get_short(e->data, order);
  // Frees the entries as well, which is why the texts were copied into strings first.
  exif_data_unref(ed);
  return f;
}

Bytes xmp_packet()
{
  const std::string x = "<?xpacket begin=''?><x:xmpmeta xmlns:x='adobe:ns:meta/'>"
                        "<rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'/>"
                        "</x:xmpmeta><?xpacket end='w'?>";
  return Bytes(x.begin(), x.end());
}

// A Photoshop image resource holding an IPTC record with a caption.
Bytes iptc_resource()
{
  // One data set: the mark 0x1C, record 2, data set 120 (the caption), a two-byte length of 5 and
  // the text. The 10 bytes are an even number, so the resource around them needs no padding.
  Bytes record = {0x1C, 2, 120, 0, 5, 'h', 'e', 'l', 'l', 'o'};
  // The resource's signature, the number 0x0404 for IPTC, and an empty name padded to two bytes.
  // With the length that follows, the record starts at byte 12.
  Bytes b = {'8', 'B', 'I', 'M', 0x04, 0x04, 0, 0};
  put32be(&b, (guint32)record.size());
  b.insert(b.end(), record.begin(), record.end());
  return b;
}

Meta full_meta()
{
  // The orientation and the fields repeat what the EXIF block says, so an input carries the same
  // facts whether its writer uses the block or the separate members.
  return {icc_profile(), exif_block(), xmp_packet(), iptc_resource(), 6, 300, GIVEN_FIELDS};
}

// PNG's raw profile text: the bytes in hex after a header giving their
// count, as the common tools write it.
std::string raw_profile(const Bytes &bytes)
{
  // A newline, the profile's name, the byte count padded with spaces, then the digits. The reader
  // below depends on this order.
  std::string t = "\niptc\n      " + std::to_string(bytes.size()) + "\n";
  for (size_t i = 0; i < bytes.size(); i++)
    {
      char hex[3];
      g_snprintf(hex, sizeof hex, "%02x", bytes[i]);
      // Breaks the line after 36 bytes, that is 72 digits; the 22 bytes of the IPTC resource fit
      // on one line.
      t += hex + std::string(i % 36 == 35 ? "\n" : "");
    }
  return t + "\n";
}

Bytes raw_profile_bytes(const char *text)
{
  // Searching from the second character skips the leading newline, so this finds the one after the
  // name, whatever the name is.
  const char *p = std::strchr(text + 1, '\n');
  // strtoul skips the newline and the spaces and leaves p just behind the count, where the digits
  // begin.
  const size_t n = std::strtoul(p, (char **)&p, 10);
  Bytes b;
  // Takes two digits at a time, the second step being the p++ in the body, and passes over line
  // breaks. It ends at the announced count even if more text follows.
  for (; *p && b.size() < n; p++)
    if (g_ascii_isxdigit(p[0]) && g_ascii_isxdigit(p[1]))
      b.push_back((guchar)(g_ascii_xdigit_value(p[0]) << 4 | g_ascii_xdigit_value(p[1]))), p++;
  return b;
}

void png_write(const std::string &path, const Image &image, const Meta &m,
               int iptc_compression = PNG_TEXT_COMPRESSION_zTXt)
{
  FILE *f = std::fopen(path.c_str(), "wb");
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  png_init_io(png, f);
  png_set_IHDR(png, info, WIDTH, HEIGHT, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  if (!m.icc.empty())
    png_set_iCCP(png, info, "icc", 0, m.icc.data(), m.icc.size());
  if (!m.exif.empty())
    png_set_eXIf_1(png, info, m.exif.size(), const_cast<guchar *>(m.exif.data()));
  std::string xmp(m.xmp.begin(), m.xmp.end());
  png_text text = {};
  text.compression = PNG_ITXT_COMPRESSION_NONE;
  text.key = const_cast<char *>(XMP_KEY);
  text.text = xmp.data();
  if (!xmp.empty())
    png_set_text(png, info, &text, 1);
  std::string iptc = raw_profile(m.iptc);
  png_text iptc_text = {};
  iptc_text.compression = iptc_compression;
  iptc_text.key = const_cast<char *>(IPTC_KEY);
  iptc_text.text = iptc.data();
  if (!m.iptc.empty())
    png_set_text(png, info, &iptc_text, 1);
  const png_uint_32 ppm = (png_uint_32)std::lround(m.dpi / 0.0254);
  png_set_pHYs(png, info, ppm, ppm, PNG_RESOLUTION_METER);
  png_write_info(png, info);
  for (int y = 0; y < HEIGHT; y++)
    png_write_row(png, &image.pixels[y * WIDTH * 3]);
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  std::fclose(f);
}

Meta png_read_meta(const std::string &path)
{
  Meta m;
  FILE *f = std::fopen(path.c_str(), "rb");
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  png_init_io(png, f);
  // Reads to the end of the file, so text and EXIF chunks are found whether they stand before or
  // after the pixels.
  png_read_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
  png_charp name;
  int compression;
  png_bytep data;
  png_uint_32 n;
  if (png_get_iCCP(png, info, &name, &compression, &data, &n))
    m.icc.assign(data, data + n);
  if (png_get_eXIf_1(png, info, &n, &data))
    m.exif.assign(data, data + n);
  png_textp texts;
  // libpng gives the length of an international text chunk in itxt_length. For an ordinary text
  // chunk that member is zero, so XMP stored that way would come out empty and fail the
  // comparison.
  for (int i = 0, count = png_get_text(png, info, &texts, nullptr); i < count; i++)
    if (!std::strcmp(texts[i].key, XMP_KEY))
      m.xmp.assign(texts[i].text, texts[i].text + texts[i].itxt_length);
    else if (!std::strcmp(texts[i].key, IPTC_KEY))
      m.iptc = raw_profile_bytes(texts[i].text);
  png_uint_32 x, y;
  int unit;
  if (png_get_pHYs(png, info, &x, &y, &unit) && unit == PNG_RESOLUTION_METER)
    m.dpi = x * 0.0254;
  // This runs after the EXIF chunk has been copied; without one, the fields keep their defaults
  // and the orientation stays 0.
  m.fields = exif_fields_read(m.exif, &m.orientation);
  png_destroy_read_struct(&png, &info, nullptr);
  std::fclose(f);
  return m;
}

// Must be called after the compressor has started and before the first row, the only time libjpeg
// accepts markers. Signature and data together may be at most 65533 bytes, because the marker's
// 16-bit length also counts its own two bytes.
void marker_put(j_compress_ptr c, int code, const char *sig, size_t sig_size, const Bytes &data)
{
  jpeg_write_m_header(c, code, sig_size + data.size());
  for (size_t i = 0; i < sig_size; i++)
    jpeg_write_m_byte(c, sig[i]);
  for (guchar b : data)
    jpeg_write_m_byte(c, b);
}

// quality and the luma's sampling (h = v), with every block of metadata.
void jpeg_write(const std::string &path, const Image &image, const Meta &m, int quality,
                int sampling, const std::vector<Bytes> &app2 = {}, bool jfif = true)
{
  FILE *f = std::fopen(path.c_str(), "wb");
  jpeg_compress_struct c;
  jpeg_error_mgr err;
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  jpeg_stdio_dest(&c, f);
  c.image_width = WIDTH;
  c.image_height = HEIGHT;
  c.input_components = 3;
  c.in_color_space = JCS_RGB;
  jpeg_set_defaults(&c);
  jpeg_set_quality(&c, quality, TRUE);
  c.comp_info[0].h_samp_factor = c.comp_info[0].v_samp_factor = sampling;
  c.density_unit = 1;
  c.X_density = c.Y_density = (UINT16)m.dpi;
  c.write_JFIF_header = jfif;
  jpeg_start_compress(&c, TRUE);
  for (const Bytes &payload : app2)
    marker_put(&c, JPEG_APP0 + 2, "", 0, payload);
  if (!m.exif.empty())
    marker_put(&c, JPEG_APP0 + 1, "Exif\0", 6, m.exif);
  if (!m.icc.empty())
    jpeg_write_icc_profile(&c, m.icc.data(), m.icc.size());
  if (!m.xmp.empty())
    marker_put(&c, JPEG_APP0 + 1, XMP_SIG, sizeof XMP_SIG, m.xmp);
  if (!m.iptc.empty())
    marker_put(&c, JPEG_APP0 + 13, PS_SIG, sizeof PS_SIG, m.iptc);
  while (c.next_scanline < (unsigned)HEIGHT)
    {
      JSAMPROW row = const_cast<guchar *>(&image.pixels[c.next_scanline * WIDTH * 3]);
      jpeg_write_scanlines(&c, &row, 1);
    }
  jpeg_finish_compress(&c);
  jpeg_destroy_compress(&c);
  std::fclose(f);
}

// What a JPEG shows of how it was stored, beside its metadata. A JPEG does not record its quality,
// so the luma table stands for it.
struct JpegStorage
{
  Meta meta;
  std::vector<unsigned> luma_table;
  int h_sampling, v_sampling;
  std::vector<Bytes> xmp_extension;  // each marker's payload after the signature, in order
  bool sound;                        // every row decodes without a warning
};

JpegStorage jpeg_read_storage(const std::string &path)
{
  JpegStorage s;
  FILE *f = std::fopen(path.c_str(), "rb");
  jpeg_decompress_struct d;
  jpeg_error_mgr err;
  d.err = jpeg_std_error(&err);
  jpeg_create_decompress(&d);
  jpeg_stdio_src(&d, f);
  // Saving has to be asked for before the header is read, since libjpeg skips application markers
  // otherwise. The limit of 0xFFFF keeps each one whole.
  jpeg_save_markers(&d, JPEG_APP0 + 1, 0xFFFF);
  jpeg_save_markers(&d, JPEG_APP0 + 2, 0xFFFF);
  jpeg_save_markers(&d, JPEG_APP0 + 13, 0xFFFF);
  jpeg_read_header(&d, TRUE);
  JOCTET *icc = nullptr;
  unsigned icc_size = 0;
  if (jpeg_read_icc_profile(&d, &icc, &icc_size))
    s.meta.icc.assign(icc, icc + icc_size);
  // The profile is put together in memory from malloc that belongs to the caller. The pointer is
  // still null when there was no profile, which free accepts.
  free(icc);
  for (jpeg_marker_struct *k = d.marker_list; k; k = k->next)
    {
      // The marker's bytes after its signature.
      auto rest = [&](size_t skip) { return Bytes(k->data + skip, k->data + k->data_length); };
      // EXIF, XMP and extended XMP share the same marker code, and only the signature tells them
      // apart.
      if (k->marker == JPEG_APP0 + 1 && !std::memcmp(k->data, "Exif\0", 6))
        s.meta.exif = rest(6);
      else if (k->marker == JPEG_APP0 + 1 && !std::memcmp(k->data, XMP_SIG, sizeof XMP_SIG))
        s.meta.xmp = rest(sizeof XMP_SIG);
      else if (k->marker == JPEG_APP0 + 13 && !std::memcmp(k->data, PS_SIG, sizeof PS_SIG))
        s.meta.iptc = rest(sizeof PS_SIG);
      else if (k->marker == JPEG_APP0 + 1 && k->data_length >= sizeof XMP_EXTENSION_SIG &&
               !std::memcmp(k->data, XMP_EXTENSION_SIG, sizeof XMP_EXTENSION_SIG))
        s.xmp_extension.push_back(rest(sizeof XMP_EXTENSION_SIG));
    }
  s.meta.fields = exif_fields_read(s.meta.exif, &s.meta.orientation);
  if (d.density_unit == 1)
    s.meta.dpi = d.X_density;
  s.luma_table.assign(d.quant_tbl_ptrs[0]->quantval, d.quant_tbl_ptrs[0]->quantval + DCTSIZE2);
  // The ratio of luma to chroma is compared and not the bare factor, since that ratio is what
  // defines the subsampling: 2 over 1 gives 2 for 4:2:0. This needs a colour JPEG, as component 1
  // is read.
  s.h_sampling = d.comp_info[0].h_samp_factor / d.comp_info[1].h_samp_factor;
  s.v_sampling = d.comp_info[0].v_samp_factor / d.comp_info[1].v_samp_factor;
  jpeg_start_decompress(&d);
  // The rows are thrown away. Decoding them all is what makes libjpeg notice damaged or missing
  // data and count a warning.
  std::vector<guchar> row(d.output_width * d.output_components);
  JSAMPROW rows[1] = {row.data()};
  while (d.output_scanline < d.output_height)
    jpeg_read_scanlines(&d, rows, 1);
  jpeg_finish_decompress(&d);
  // Read only after the last row, when the count is complete.
  s.sound = err.num_warnings == 0;
  jpeg_destroy_decompress(&d);
  std::fclose(f);
  return s;
}

// libjpeg's luma table at a quality.
std::vector<unsigned> luma_table_at(int quality)
{
  // Nothing is compressed and no destination is set: the table exists as soon as the quality is,
  // and is copied out before the object is destroyed.
  jpeg_compress_struct c;
  jpeg_error_mgr err;
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  // The colour space must be known before jpeg_set_defaults, which picks its settings from it.
  c.in_color_space = JCS_RGB;
  c.input_components = 3;
  jpeg_set_defaults(&c);
  // The same call the input writer makes, so both tables are scaled and limited alike. At quality
  // 75 the scale is 50 percent, and a base value of 16 becomes 8.
  jpeg_set_quality(&c, quality, TRUE);
  std::vector<unsigned> t(c.quant_tbl_ptrs[0]->quantval, c.quant_tbl_ptrs[0]->quantval + DCTSIZE2);
  jpeg_destroy_compress(&c);
  return t;
}

// A TIFF of the tests' size, 8-bit with three channels, ready for its tags.
TIFF *tiff_begin(const std::string &path, uint16_t photometric)
{
  // The caller owns the handle and must close it after adding its tags and rows.
  TIFF *tif = TIFFOpen(path.c_str(), "w");
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, WIDTH);
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, HEIGHT);
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 3);
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
  TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, photometric);
  return tif;
}

void tiff_rows_write(TIFF *tif, const Image &image)
{
  // Rows go in from top to bottom, as a compressed strip can only be written in order.
  for (int y = 0; y < HEIGHT; y++)
    TIFFWriteScanline(tif, const_cast<guchar *>(&image.pixels[y * WIDTH * 3]), y, 0);
}

// The raw EXIF block is not used. Its contents are written as TIFF tags instead: the make in IFD0,
// the exposure and the date in an EXIF IFD of their own.
void tiff_write(const std::string &path, const Image &image, const Meta &m)
{
  TIFF *tif = tiff_begin(path, PHOTOMETRIC_RGB);
  TIFFSetField(tif, TIFFTAG_ORIENTATION, (uint16_t)m.orientation);
  TIFFSetField(tif, TIFFTAG_XRESOLUTION, (float)m.dpi);
  TIFFSetField(tif, TIFFTAG_YRESOLUTION, (float)m.dpi);
  TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
  TIFFSetField(tif, TIFFTAG_ICCPROFILE, (uint32_t)m.icc.size(), m.icc.data());
  TIFFSetField(tif, TIFFTAG_XMLPACKET, (uint32_t)m.xmp.size(), m.xmp.data());
  TIFFSetField(tif, TIFFTAG_PHOTOSHOP, (uint32_t)m.iptc.size(), m.iptc.data());
  TIFFSetField(tif, TIFFTAG_MAKE, m.fields.make.c_str());
  // The EXIF IFD goes first, so that IFD0 is written once, pointing at it.
  TIFFSetField(tif, TIFFTAG_EXIFIFD, (uint64_t)0);
  tiff_rows_write(tif, image);
  TIFFWriteCheck(tif, 0, "exif");
  // The offset of the EXIF IFD is known only once it has been written. IFD0 is written first with
  // a zero pointer, then the EXIF IFD, whose place lands in exif_at; after that IFD0 is loaded
  // again, given the offset and rewritten.
  uint64_t exif_at = 0;
  TIFFWriteDirectory(tif);
  TIFFCreateEXIFDirectory(tif);
  TIFFSetField(tif, EXIFTAG_EXPOSURETIME, m.fields.exposure);
  TIFFSetField(tif, EXIFTAG_DATETIMEORIGINAL, m.fields.date.c_str());
  TIFFWriteCustomDirectory(tif, &exif_at);
  TIFFSetDirectory(tif, 0);
  TIFFSetField(tif, TIFFTAG_EXIFIFD, exif_at);
  TIFFRewriteDirectory(tif);
  TIFFClose(tif);
}

// The raw EXIF block stays empty in the result, since a TIFF has none; only the fields are filled.
Meta tiff_read_meta(const std::string &path)
{
  Meta m;
  TIFF *tif = TIFFOpen(path.c_str(), "r");
  // The pointer leads into libtiff's memory, so the bytes are copied at once, before another
  // directory is read or the file is closed.
  auto blob = [&](uint32_t tag, Bytes *to) {
    uint32_t n = 0;
    const guchar *data = nullptr;
    if (TIFFGetField(tif, tag, &n, &data))
      to->assign(data, data + n);
  };
  blob(TIFFTAG_ICCPROFILE, &m.icc);
  blob(TIFFTAG_XMLPACKET, &m.xmp);
  blob(TIFFTAG_PHOTOSHOP, &m.iptc);
  uint16_t orientation = 0, unit = 0;
  float x = 0;
  TIFFGetField(tif, TIFFTAG_ORIENTATION, &orientation);
  m.orientation = orientation;
  // The resolution counts only when it is given per inch; with another unit, dpi stays 0.
  if (TIFFGetField(tif, TIFFTAG_XRESOLUTION, &x) &&
      TIFFGetField(tif, TIFFTAG_RESOLUTIONUNIT, &unit) && unit == RESUNIT_INCH)
    m.dpi = x;
  const char *text = nullptr;
  if (TIFFGetField(tif, TIFFTAG_MAKE, &text))
    m.fields.make = text;
  uint64_t exif_at = 0;
  // Reading the EXIF IFD makes it the current directory, so the tags of IFD0 must all be fetched
  // before this.
  if (TIFFGetField(tif, TIFFTAG_EXIFIFD, &exif_at) && TIFFReadEXIFDirectory(tif, exif_at))
    {
      if (TIFFGetField(tif, EXIFTAG_DATETIMEORIGINAL, &text))
        m.fields.date = text;
      // libtiff hands this rational out as a float.
      float exposure = 0;
      if (TIFFGetField(tif, EXIFTAG_EXPOSURETIME, &exposure))
        m.fields.exposure = exposure;
    }
  TIFFClose(tif);
  return m;
}

// An extended XMP marker's payload: the GUID, the whole extension's length,
// this part's offset, and the part.
Bytes xmp_extension_part(guint32 length, guint32 offset, size_t size, guchar fill)
{
  // 32 characters, followed by two 4-byte numbers, so each part has 40 bytes in front of its data.
  const std::string guid = "0123456789ABCDEF0123456789ABCDEF";
  Bytes b(guid.begin(), guid.end());
  put32be(&b, length);
  put32be(&b, offset);
  b.resize(b.size() + size, fill);
  return b;
}

// The plain JPEG with an XMP packet and the extended XMP's parts, by a
// lossless copy.
void jpeg_with_extended_xmp(const std::string &plain, const std::string &out_path,
                            const std::vector<Bytes> &parts)
{
  FILE *f = std::fopen(plain.c_str(), "rb");
  jpeg_decompress_struct d;
  jpeg_error_mgr err;
  d.err = jpeg_std_error(&err);
  jpeg_create_decompress(&d);
  jpeg_stdio_src(&d, f);
  jpeg_read_header(&d, TRUE);
  jpeg_compress_struct c;
  jpeg_error_mgr cerr;
  c.err = jpeg_std_error(&cerr);
  jpeg_create_compress(&c);
  FILE *out = std::fopen(out_path.c_str(), "wb");
  jpeg_stdio_dest(&c, out);
  jvirt_barray_ptr *coefficients = jpeg_read_coefficients(&d);
  jpeg_copy_critical_parameters(&d, &c);
  jpeg_write_coefficients(&c, coefficients);
  const Bytes xmp = xmp_packet();
  marker_put(&c, JPEG_APP0 + 1, XMP_SIG, sizeof XMP_SIG, xmp);
  for (const Bytes &part : parts)
    marker_put(&c, JPEG_APP0 + 1, XMP_EXTENSION_SIG, sizeof XMP_EXTENSION_SIG, part);
  jpeg_finish_compress(&c);
  jpeg_destroy_compress(&c);
  std::fclose(out);
  jpeg_finish_decompress(&d);
  jpeg_destroy_decompress(&d);
  std::fclose(f);
}

// A TIFF with an IPTC record in its older tag only, or JPEG-compressed in
// the given photometric (and subsampling, for YCbCr).
void tiff_write_stored(const std::string &path, const Image &image, uint16_t compression,
                       uint16_t photometric, uint16_t h, uint16_t v, const Bytes &iptc_record)
{
  TIFF *tif = tiff_begin(path, photometric);
  TIFFSetField(tif, TIFFTAG_COMPRESSION, compression);
  if (photometric == PHOTOMETRIC_YCBCR)
    {
      TIFFSetField(tif, TIFFTAG_YCBCRSUBSAMPLING, h, v);
      // Makes libtiff convert between RGB and YCbCr, so the caller can pass RGB rows. The setting
      // belongs to the JPEG codec and is known only after the compression has been set.
      TIFFSetField(tif, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
    }
  // With chroma halved vertically a JPEG block covers 16 rows, and a strip must hold whole blocks.
  // The picture's 32 rows make two strips.
  TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, 16);
  if (!iptc_record.empty())
    TIFFSetField(tif, TIFFTAG_RICHTIFFIPTC, (uint32_t)iptc_record.size(), iptc_record.data());
  tiff_rows_write(tif, image);
  TIFFClose(tif);
}

// A smooth picture, which JPEG keeps closely.
Image image_gradient()
{
  Image image = {WIDTH, HEIGHT, GIMP_RGB_IMAGE, Bytes(WIDTH * HEIGHT * 3)};
  for (int y = 0; y < HEIGHT; y++)
    for (int x = 0; x < WIDTH; x++)
      {
        guchar *p = &image.pixels[(y * WIDTH + x) * 3];
        // The ranges avoid wrapping, which would put a hard edge into the picture: red reaches 40
        // + 3 * 47 = 181, green 60 + 4 * 31 = 184, and blue falls to 200 - 2 * 47 = 106.
        p[0] = (guchar)(40 + 3 * x), p[1] = (guchar)(60 + 4 * y), p[2] = (guchar)(200 - 2 * x);
      }
  return image;
}

// A big-endian IFD of the given fields at `at` of the block, the values too
// large for their entry after it; the next IFD's offset is 0.
struct Field
{
  guint16 tag, type;
  guint32 count;
  Bytes value;  // padded to 4 bytes when it fits the entry
};

void ifd_put(Bytes *b, const std::vector<Field> &fields)
{
  const size_t start = b->size();
  put16be(b, (unsigned)fields.size());
  size_t data = start + 2 + 12 * fields.size() + 4;
  Bytes values;
  for (const Field &f : fields)
    {
      put16be(b, f.tag);
      put16be(b, f.type);
      put32be(b, f.count);
      if (f.value.size() <= 4)
        {
          Bytes v = f.value;
          v.resize(4, 0);
          b->insert(b->end(), v.begin(), v.end());
        }
      else
        {
          put32be(b, (guint32)(data + values.size()));
          values.insert(values.end(), f.value.begin(), f.value.end());
        }
    }
  put32be(b, 0);
  b->insert(b->end(), values.begin(), values.end());
}

Bytes be32(guint32 v)
{
  Bytes b;
  put32be(&b, v);
  return b;
}

Bytes text_value(const std::string &t) { return Bytes(t.c_str(), t.c_str() + t.size() + 1); }

// EXIF whose IFD0 holds Make "Nit", orientation 6, a resolution of 240 per
// inch and the given extra fields, and whose EXIF IFD holds the exposure
// time, the date taken and the given extra fields.
Bytes exif_with(const std::vector<Field> &ifd0_extra, const std::vector<Field> &exif_extra)
{
  std::vector<Field> ifd0 = {{0x010F, 2, 4, text_value("Nit")},
                             {0x0112, 3, 1, {0, 6}},
                             {0x011A, 5, 1, {0, 0, 0, 240, 0, 0, 0, 1}},
                             {0x011B, 5, 1, {0, 0, 0, 240, 0, 0, 0, 1}},
                             {0x0128, 3, 1, {0, 2}}};
  ifd0.insert(ifd0.end(), ifd0_extra.begin(), ifd0_extra.end());
  std::vector<Field> exif = {{0x829A, 5, 1, {0, 0, 0, 1, 0, 0, 0, 250}},
                             {0x9003, 2, 20, text_value(GIVEN_FIELDS.date)}};
  exif.insert(exif.end(), exif_extra.begin(), exif_extra.end());
  // IFD0 goes last, once the EXIF IFD's offset is known.
  Bytes b = {'M', 'M', 0, '*', 0, 0, 0, 8};
  ifd_put(&b, exif);
  const guint32 ifd0_at = (guint32)(b.size() + b.size() % 2);
  b.resize(ifd0_at);
  ifd0.push_back({0x8769, 4, 1, be32(8)});
  ifd_put(&b, ifd0);
  for (int i = 0; i < 4; i++)
    b[4 + i] = (guchar)(ifd0_at >> (24 - 8 * i));
  return b;
}

// The tags of the IFD at `at` of a TIFF-structured block, and those of the
// IFD its EXIF pointer names.
std::vector<guint16> ifd_tags(const Bytes &b, guint32 at, guint32 *exif_at = nullptr)
{
  const bool big = b[0] == 'M';
  auto get = [&](size_t p, int n) {
    guint32 v = 0;
    for (int i = 0; i < n; i++)
      v |= (guint32)b[p + i] << 8 * (big ? n - 1 - i : i);
    return v;
  };
  std::vector<guint16> tags;
  if (at + 2 > b.size())
    return tags;
  for (guint32 i = 0, n = get(at, 2); i < n && at + 14 + 12 * i <= b.size(); i++)
    {
      tags.push_back((guint16)get(at + 2 + 12 * i, 2));
      if (exif_at && tags.back() == 0x8769)
        *exif_at = get(at + 2 + 12 * i + 8, 4);
    }
  return tags;
}

std::vector<guint16> exif_ifd_tags(const Bytes &block)
{
  const bool big = block[0] == 'M';
  const guint32 ifd0 = big ? (guint32)block[4] << 24 | block[5] << 16 | block[6] << 8 | block[7]
                           : (guint32)block[7] << 24 | block[6] << 16 | block[5] << 8 | block[4];
  guint32 exif_at = 0;
  ifd_tags(block, ifd0, &exif_at);
  return exif_at ? ifd_tags(block, exif_at) : std::vector<guint16>();
}

Bytes file_read(const std::string &path)
{
  FILE *f = std::fopen(path.c_str(), "rb");
  Bytes b;
  int c;
  while (f && (c = std::fgetc(f)) != EOF)
    b.push_back((guchar)c);
  if (f)
    std::fclose(f);
  return b;
}

// The tags of a TIFF file's EXIF IFD.
std::vector<guint16> tiff_exif_ifd_tags(const std::string &path)
{
  TIFF *tif = TIFFOpen(path.c_str(), "r");
  uint64_t at = 0;
  TIFFGetField(tif, TIFFTAG_EXIFIFD, &at);
  TIFFClose(tif);
  return at ? ifd_tags(file_read(path), (guint32)at) : std::vector<guint16>();
}

// Flips a bit of the CRC of the PNG's first chunk of the type.
void png_crc_break(const std::string &path, const char *type)
{
  Bytes b = file_read(path);
  for (size_t at = 8; at + 12 <= b.size();)
    {
      const size_t length = (size_t)b[at] << 24 | b[at + 1] << 16 | b[at + 2] << 8 | b[at + 3];
      if (!std::memcmp(&b[at + 4], type, 4))
        {
          b[at + 8 + length] ^= 1;
          break;
        }
      at += 12 + length;
    }
  FILE *f = std::fopen(path.c_str(), "wb");
  std::fwrite(b.data(), 1, b.size(), f);
  std::fclose(f);
}

using Metadata = CliFolderTest;

// sharpen ARGS..., what it printed to stderr in *printed.
class MetadataLoss : public CliFolderTest
{
protected:
  static int sharpen_saying(const std::vector<std::string> &args, std::string *printed)
  {
    testing::internal::CaptureStderr();
    const int status = sharpen(args);
    *printed = testing::internal::GetCapturedStderr();
    return status;
  }
};
// The three inputs carry the same metadata, so all nine conversions are held to one expected set.
TEST_F(Metadata, EveryBlockOrientationAndResolutionCrossEveryPairOfFormats)
{
  const Image image = image_random(WIDTH, HEIGHT, GIMP_RGB_IMAGE, 11);
  const Meta given = full_meta();
  png_write(path("in.png"), image, given);
  jpeg_write(path("in.jpg"), image, given, 90, 1);
  tiff_write(path("in.tif"), image, given);
  // Picks the reader by the file's extension; the result has the same form for each format.
  auto read = [&](const std::string &name) {
    return name.find(".png") != std::string::npos   ? png_read_meta(path(name))
           : name.find(".jpg") != std::string::npos ? jpeg_read_storage(path(name)).meta
                                                    : tiff_read_meta(path(name));
  };
  for (const char *in : {"in.png", "in.jpg", "in.tif"})
    for (const char *out : {"out.png", "out.jpg", "out.tif"})
      {
        SCOPED_TRACE(std::string(in) + " -> " + out);
        ASSERT_EQ(sharpen({path(in), path(out)}), 0);
        const Meta got = read(out);
        EXPECT_EQ(got.icc, given.icc);
        EXPECT_EQ(std::string(got.xmp.begin(), got.xmp.end()),
                  std::string(given.xmp.begin(), given.xmp.end()));
        EXPECT_EQ(got.orientation, 6);
        // The margin covers the rounding to whole pixels per metre in a PNG.
        EXPECT_NEAR(got.dpi, 300, 0.01);
        EXPECT_EQ(got.iptc, given.iptc);
        EXPECT_EQ(got.fields, given.fields);
        // EXIF travels as one block between PNG and JPEG; TIFF keeps its
        // IFDs among its own.
        const bool exif_block_kept = std::string(in) != "in.tif" && std::string(out) != "out.tif";
        if (exif_block_kept)
          {
            EXPECT_EQ(got.exif, given.exif);
          }
      }
}

TEST_F(Metadata, JpegKeepsItsQualityAndSamplingUnlessTold)
{
  const Image image = image_random(WIDTH, HEIGHT, GIMP_RGB_IMAGE, 12);
  // The empty metadata gives a PNG without any blocks, so nothing but the pixels and the defaults
  // can shape the JPEG made from it.
  png_write(path("in.png"), image, {});
  struct Case
  {
    const char *what;
    int quality, sampling;  // the input's; quality 0 for the PNG input
    std::vector<std::string> options;
    int expected_quality, expected_sampling;
  };
  // The first three keep what the input had. The fourth changes the quality alone and leaves the
  // sampling as it was. The PNG has nothing to keep and gets quality 95 with full chroma.
  const Case cases[] = {
      {"quality 92, 4:4:4", 92, 1, {}, 92, 1},
      {"quality 75, 4:2:0", 75, 2, {}, 75, 2},
      {"quality 23, 4:2:0", 23, 2, {}, 23, 2},
      {"quality 92, told 70", 92, 1, {"--quality", "70"}, 70, 1},
      {"from PNG", 0, 0, {}, 95, 1},
  };
  for (const Case &c : cases)
    {
      SCOPED_TRACE(c.what);
      std::string in = path("in.png");
      if (c.quality)
        {
          in = path("in.jpg");
          jpeg_write(in, image, {}, c.quality, c.sampling);
        }
      std::vector<std::string> args = {in, path("out.jpg")};
      args.insert(args.end(), c.options.begin(), c.options.end());
      ASSERT_EQ(sharpen(args), 0);
      const JpegStorage s = jpeg_read_storage(path("out.jpg"));
      // All 64 entries must match what libjpeg makes of the expected quality, which is stricter
      // than estimating a quality from the file.
      EXPECT_EQ(s.luma_table, luma_table_at(c.expected_quality));
      EXPECT_EQ(s.h_sampling, c.expected_sampling);
      EXPECT_EQ(s.v_sampling, c.expected_sampling);
    }
}

TEST_F(Metadata, TiffKeepsHowItStoredJpegAndItsIptcRecord)
{
  const Image image = image_gradient();
  png_write(path("plain.png"), image, {});
  // The same picture goes through a lossless format first, and the result serves as the reference
  // for the JPEG-compressed outputs.
  ASSERT_EQ(sharpen({path("plain.png"), path("expected.png")}), 0);
  const Image expected = image_loaded(path("expected.png"));
  struct Case
  {
    const char *what;
    uint16_t photometric, h, v;
  };
  const Case cases[] = {
      {"YCbCr 4:2:0", PHOTOMETRIC_YCBCR, 2, 2},
      {"YCbCr 4:2:2", PHOTOMETRIC_YCBCR, 2, 1},
      {"YCbCr 4:4:4", PHOTOMETRIC_YCBCR, 1, 1},
      {"RGB", PHOTOMETRIC_RGB, 1, 1},
  };
  for (const Case &c : cases)
    {
      SCOPED_TRACE(c.what);
      tiff_write_stored(path("in.tif"), image, COMPRESSION_JPEG, c.photometric, c.h, c.v, {});
      ASSERT_EQ(sharpen({path("in.tif"), path("out.tif")}), 0);
      TIFF *tif = TIFFOpen(path("out.tif").c_str(), "r");
      ASSERT_TRUE(tif);
      uint16_t compression = 0, photometric = 0, h = 0, v = 0;
      TIFFGetField(tif, TIFFTAG_COMPRESSION, &compression);
      TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric);
      EXPECT_EQ(compression, COMPRESSION_JPEG);
      EXPECT_EQ(photometric, c.photometric);
      // RGB has no subsampling to compare.
      if (photometric == PHOTOMETRIC_YCBCR)
        {
          // The defaulted form also gives a value when the file leaves the tag out.
          TIFFGetFieldDefaulted(tif, TIFFTAG_YCBCRSUBSAMPLING, &h, &v);
          EXPECT_EQ(h, c.h);
          EXPECT_EQ(v, c.v);
        }
      // libtiff's own decoding, colour by colour, close to the lossless result
      // (the input's own JPEG loss included).
      std::vector<uint32_t> rgba(WIDTH * HEIGHT);
      // Asks for the first row at the top, to match the reference; libtiff's plain call puts the
      // bottom row first.
      ASSERT_TRUE(
          TIFFReadRGBAImageOriented(tif, WIDTH, HEIGHT, rgba.data(), ORIENTATION_TOPLEFT, 0));
      double error = 0;
      for (int i = 0; i < WIDTH * HEIGHT; i++)
        for (int k = 0; k < 3; k++)
          error += std::abs((int)(rgba[i] >> 8 * k & 0xFF) - expected.pixels[i * 3 + k]);
      // The mean difference over 48 * 32 * 3 = 4608 samples, in steps of 0 to 255. Wrong colours,
      // such as YCbCr taken for RGB, would go far beyond it, while JPEG loss on a smooth picture
      // stays below.
      EXPECT_LT(error / (WIDTH * HEIGHT * 3), 3.0);
      TIFFClose(tif);
    }
  // An IPTC record in the older tag, of an odd length, comes out as the
  // Photoshop resource that holds it, padded to an even length.
  const Bytes record = {0x1C, 2, 120, 0, 5, 'h', 'e', 'l', 'l', 'o', 0x1C, 2, 25, 0, 1, 'k', '!'};
  tiff_write_stored(path("in.tif"), image, COMPRESSION_NONE, PHOTOMETRIC_RGB, 1, 1, record);
  ASSERT_EQ(sharpen({path("in.tif"), path("out.jpg")}), 0);
  Bytes resource = {'8', 'B', 'I', 'M', 0x04, 0x04, 0, 0};
  // The length field gives the record's true 17 bytes; the padding byte added below is not counted
  // in it.
  put32be(&resource, (guint32)record.size());
  resource.insert(resource.end(), record.begin(), record.end());
  resource.push_back(0);
  EXPECT_EQ(jpeg_read_storage(path("out.jpg")).meta.iptc, resource);
}

TEST_F(Metadata, JpegCarriesExtendedXmpAndFitsOversizeBlocksWithAWarning)
{
  const Image image = image_random(WIDTH, HEIGHT, GIMP_RGB_IMAGE, 13);
  // Extended XMP, in two parts, into JPEG unchanged.
  {
    const std::vector<Bytes> parts = {xmp_extension_part(90000, 0, 65000, 'a'),
                                      xmp_extension_part(90000, 65000, 25000, 'b')};
    jpeg_write(path("in.jpg"), image, {}, 90, 1);
    jpeg_with_extended_xmp(path("in.jpg"), path("ext.jpg"), parts);
    ASSERT_EQ(jpeg_read_storage(path("ext.jpg")).xmp_extension, parts);
    ASSERT_EQ(sharpen({path("ext.jpg"), path("out.jpg")}), 0);
    const JpegStorage got = jpeg_read_storage(path("out.jpg"));
    EXPECT_EQ(got.xmp_extension, parts);
    EXPECT_EQ(got.meta.xmp, xmp_packet());
    EXPECT_TRUE(got.sound);
  }
  // Blocks a JPEG marker cannot hold: the output stays sound, keeps what
  // fits, and a warning line names what was dropped.
  Meta thumbnail = full_meta();
  thumbnail.exif = exif_block(70000);
  Meta big_xmp = full_meta();
  big_xmp.xmp.resize(70000, ' ');
  struct Case
  {
    const char *what;
    Meta meta;
    bool xmp_kept;
    const char *warning;
  };
  const Case cases[] = {
      {"EXIF with a large thumbnail", thumbnail, true, "written without its thumbnail"},
      {"XMP too large", big_xmp, false, "XMP packet of 70000 bytes"},
  };
  for (const Case &c : cases)
    {
      SCOPED_TRACE(c.what);
      png_write(path("in.png"), image, c.meta);
      testing::internal::CaptureStderr();
      const int status = sharpen({path("in.png"), path("out.jpg")});
      const std::string printed = testing::internal::GetCapturedStderr();
      ASSERT_EQ(status, 0);
      EXPECT_NE(printed.find(std::string("warning: '") + path("out.jpg") + "'"), std::string::npos)
          << printed;
      EXPECT_NE(printed.find(c.warning), std::string::npos) << printed;
      const JpegStorage stored = jpeg_read_storage(path("out.jpg"));
      EXPECT_TRUE(stored.sound);
      const Meta &got = stored.meta;
      EXPECT_EQ(got.orientation, 6);
      EXPECT_EQ(got.fields, GIVEN_FIELDS);
      EXPECT_EQ(got.xmp == c.meta.xmp, c.xmp_kept);
      EXPECT_EQ(got.icc, c.meta.icc);
      EXPECT_LE(got.exif.size(), 65533u - 6);
    }
  // A TIFF whose text alone is beyond a marker keeps only its orientation.
  {
    TIFF *tif = tiff_begin(path("in.tif"), PHOTOMETRIC_RGB);
    TIFFSetField(tif, TIFFTAG_ORIENTATION, (uint16_t)6);
    TIFFSetField(tif, TIFFTAG_IMAGEDESCRIPTION, std::string(70000, 'd').c_str());
    tiff_rows_write(tif, image);
    TIFFClose(tif);
    testing::internal::CaptureStderr();
    ASSERT_EQ(sharpen({path("in.tif"), path("out.jpg")}), 0);
    const std::string printed = testing::internal::GetCapturedStderr();
    EXPECT_NE(printed.find("left out but for the orientation"), std::string::npos) << printed;
    const JpegStorage stored = jpeg_read_storage(path("out.jpg"));
    EXPECT_TRUE(stored.sound);
    EXPECT_EQ(stored.meta.orientation, 6);
    EXPECT_LT(stored.meta.exif.size(), 100u);
  }
}

TEST_F(Metadata, AnExifIfdWithoutEntriesGoesThroughUnchanged)
{
  // IFD0 with Make "Nit" and the EXIF IFD at 38, which has no entries.
  Bytes block = {'M', 'M', 0, '*'};
  // IFD0 starts at 8 and takes 2 + 2 * 12 + 4 = 30 bytes, which puts the EXIF IFD at 38.
  put32be(&block, 8);
  put16be(&block, 2);
  block.insert(block.end(), {0x01, 0x0F, 0, 2, 0, 0, 0, 4, 'N', 'i', 't', 0});
  block.insert(block.end(), {0x87, 0x69, 0, 4, 0, 0, 0, 1});
  put32be(&block, 38);
  put32be(&block, 0);
  // An entry count of zero, followed by a zero link, is the whole EXIF IFD.
  put16be(&block, 0);
  put32be(&block, 0);
  const Image image = image_random(WIDTH, HEIGHT, GIMP_RGB_IMAGE, 14);
  // Only the EXIF block and the resolution are given, so nothing else in the input could supply
  // the make.
  png_write(path("in.png"), image, {{}, block, {}, {}, 0, 72, {}});
  ASSERT_EQ(sharpen({path("in.png"), path("out.jpg")}), 0);
  // Compared byte for byte, so the empty IFD may be neither dropped nor rebuilt on the way to a
  // JPEG.
  EXPECT_EQ(jpeg_read_storage(path("out.jpg")).meta.exif, block);
  ASSERT_EQ(sharpen({path("in.png"), path("out.tif")}), 0);
  // A TIFF takes the block apart, so here the make shows that an empty EXIF IFD does not stop the
  // other tags from being carried over.
  EXPECT_EQ(tiff_read_meta(path("out.tif")).fields.make, "Nit");
}


// One warning line naming the file, holding each of the phrases.
void expect_warning(const std::string &printed, const std::string &path,
                    const std::vector<std::string> &phrases)
{
  EXPECT_EQ(printed.rfind("nitidor-cli: warning: '" + path + "': ", 0), 0u) << printed;
  EXPECT_EQ(printed.find('\n'), printed.size() - 1) << printed;
  for (const std::string &phrase : phrases)
    EXPECT_NE(printed.find(phrase), std::string::npos) << phrase << " in " << printed;
}

// What exiftool, a reader of its own, finds wrong with the directories of a
// file's EXIF: its validation's warnings about pointers, formats and IFDs.
std::vector<std::string> exiftool_directory_warnings(const std::string &path)
{
  gchar *exiftool = g_find_program_in_path("exiftool");
  int status = -1;
  const std::string out = exiftool ? cli_output(exiftool, {"-validate", "-warning", "-a", "-s3", path},
                                                &status)
                                   : "";
  g_free(exiftool);
  EXPECT_EQ(status, 0) << "exiftool cannot be run";
  std::vector<std::string> found;
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);)
    for (const char *word : {"pointer", "directory", "Wrong IFD", "Bad ", "out of sequence"})
      if (line.find(word) != std::string::npos)
        {
          found.push_back(line);
          break;
        }
  return found;
}

// Pointers left in a rebuilt EXIF block would name offsets of the old one;
// they, fields of unknown types and a maker note beyond the bound are left
// out and named, in one line.
TEST_F(MetadataLoss, RebuiltExifKeepsNoPointerItCannotFollowAndNamesWhatItLeftOut)
{
  const Image image = image_random(WIDTH, HEIGHT, GIMP_RGB_IMAGE, 21);
  const std::vector<Field> strays = {{0x8769, 4, 1, be32(8)},  // a second EXIF pointer
                                     {0x8825, 4, 1, be32(8)},  // GPS, in the wrong IFD
                                     {0xA300, 99, 1, {3}}};    // a type TIFF does not define
  Meta into_tiff = full_meta();
  into_tiff.exif = exif_with({{0x9C9B, 1, 4, {'t', 0, 'i', 0}}}, strays);
  Meta into_jpeg = into_tiff;
  std::vector<Field> with_note = strays;
  with_note.push_back({0x927C, 7, 5000000, Bytes(5000000, 'n')});
  into_jpeg.exif = exif_with({}, with_note);
  struct Case
  {
    const char *out;
    Meta meta;
    std::vector<std::string> phrases;
  };
  const Case cases[] = {
      {"out.tif",
       into_tiff,
       {"EXIF pointers that cannot be followed (2)", "EXIF fields whose values cannot be read (1)",
        "EXIF IFD0 fields a TIFF does not carry (0x9c9b)"}},
      {"out.jpg",
       into_jpeg,
       {"larger than a JPEG marker holds, rebuilt", "the EXIF maker note of 5000000 bytes",
        "EXIF pointers that cannot be followed (2)"}},
  };
  for (const Case &c : cases)
    {
      SCOPED_TRACE(c.out);
      png_write(path("in.png"), image, c.meta);
      std::string printed;
      ASSERT_EQ(sharpen_saying({path("in.png"), path(c.out)}, &printed), 0);
      expect_warning(printed, path(c.out), c.phrases);
      EXPECT_EQ(printed.find("thumbnail"), std::string::npos) << printed;
      const bool tiff = std::string(c.out) == "out.tif";
      const std::vector<guint16> tags = tiff ? tiff_exif_ifd_tags(path(c.out))
                                             : exif_ifd_tags(jpeg_read_storage(path(c.out)).meta.exif);
      EXPECT_EQ(tags, std::vector<guint16>({0x829A, 0x9003}));
      EXPECT_EQ(exiftool_directory_warnings(path(c.out)), std::vector<std::string>());
      const Meta got = tiff ? tiff_read_meta(path(c.out)) : jpeg_read_storage(path(c.out)).meta;
      EXPECT_EQ(got.fields, GIVEN_FIELDS);
    }
}

// A JPEG without a JFIF density gives its resolution in EXIF only.
TEST_F(MetadataLoss, ExifResolutionIsTheFilesWhenNothingElseGivesOne)
{
  const Image image = image_random(WIDTH, HEIGHT, GIMP_RGB_IMAGE, 22);
  Meta m;
  m.exif = exif_with({}, {});
  jpeg_write(path("in.jpg"), image, m, 90, 1, {}, false);
  for (const char *out : {"out.tif", "out.png"})
    {
      SCOPED_TRACE(out);
      ASSERT_EQ(sharpen({path("in.jpg"), path(out)}), 0);
      const Meta got = std::string(out) == "out.tif" ? tiff_read_meta(path(out))
                                                     : png_read_meta(path(out));
      EXPECT_NEAR(got.dpi, 240, 0.01);
    }
}

// libjpeg decodes the pixels of a file whose ICC markers contradict each
// other; only the profile is lost.
TEST_F(MetadataLoss, ABrokenIccMarkerChainCostsTheProfileNotThePicture)
{
  const Image image = image_gradient();
  const Bytes icc = icc_profile();
  Bytes half = {'I', 'C', 'C', '_', 'P', 'R', 'O', 'F', 'I', 'L', 'E', 0, 1, 2};
  half.insert(half.end(), icc.begin(), icc.begin() + icc.size() / 2);
  jpeg_write(path("clean.jpg"), image, {}, 90, 1);
  jpeg_write(path("broken.jpg"), image, {}, 90, 1, {half, half});  // both "1 of 2"
  ASSERT_EQ(sharpen({path("clean.jpg"), path("clean.png")}), 0);
  std::string printed;
  ASSERT_EQ(sharpen_saying({path("broken.jpg"), path("broken.png")}, &printed), 0) << printed;
  expect_warning(printed, path("broken.jpg"), {"the ICC profile's markers"});
  EXPECT_EQ(image_loaded(path("broken.png")).pixels, image_loaded(path("clean.png")).pixels);
  EXPECT_TRUE(png_read_meta(path("broken.png")).icc.empty());
}

// 255 markers of 65519 bytes are all a JPEG can number.
TEST_F(MetadataLoss, AnIccProfileTooLargeForAJpegIsLeftOutAndTheOutputReadsBack)
{
  const Image image = image_random(WIDTH, HEIGHT, GIMP_RGB_IMAGE, 23);
  Meta m = full_meta();
  m.icc.resize(17000000, 0x5A);
  tiff_write(path("in.tif"), image, m);
  std::string printed;
  ASSERT_EQ(sharpen_saying({path("in.tif"), path("out.jpg")}, &printed), 0);
  expect_warning(printed, path("out.jpg"),
                 {"the ICC profile of 17000000 bytes is larger than 255 JPEG markers hold"});
  const JpegStorage stored = jpeg_read_storage(path("out.jpg"));
  EXPECT_TRUE(stored.sound);
  EXPECT_TRUE(stored.meta.icc.empty());
  EXPECT_EQ(stored.meta.fields, GIVEN_FIELDS);
  Image back;
  std::string error;
  EXPECT_TRUE(image_load(path("out.jpg"), &back, &error)) << error;
}

// A PNG text ends at a NUL: a terminator after the packet is dropped, a
// packet with a NUL inside is left out rather than cut.
TEST_F(MetadataLoss, XmpGoesIntoPngWholeOrNotAtAll)
{
  const Image image = image_random(WIDTH, HEIGHT, GIMP_RGB_IMAGE, 24);
  const Bytes packet = xmp_packet();
  Bytes terminated = packet;
  terminated.push_back(0);
  Bytes inner = packet;
  inner.insert(inner.begin() + 40, 0);
  struct Case
  {
    const char *what;
    Bytes xmp, expected;
    bool warned;
  };
  const Case cases[] = {
      {"terminated", terminated, packet, false},
      {"NUL inside", inner, {}, true},
  };
  for (const Case &c : cases)
    {
      SCOPED_TRACE(c.what);
      Meta m = full_meta();
      m.xmp = c.xmp;
      tiff_write(path("in.tif"), image, m);
      std::string printed;
      ASSERT_EQ(sharpen_saying({path("in.tif"), path("out.png")}, &printed), 0);
      EXPECT_EQ(png_read_meta(path("out.png")).xmp, c.expected);
      if (c.warned)
        expect_warning(printed, path("out.png"), {"the XMP packet holds a NUL byte"});
      else
        EXPECT_EQ(printed, "");
    }
}

TEST_F(MetadataLoss, IptcInAnItxtChunkIsRead)
{
  const Image image = image_random(WIDTH, HEIGHT, GIMP_RGB_IMAGE, 25);
  png_write(path("in.png"), image, full_meta(), PNG_ITXT_COMPRESSION_NONE);
  ASSERT_EQ(sharpen({path("in.png"), path("out.jpg")}), 0);
  EXPECT_EQ(jpeg_read_storage(path("out.jpg")).meta.iptc, iptc_resource());
}

// libpng skips an ancillary chunk whose CRC is wrong: for metadata that
// costs the block, named; for tRNS it would make transparent pixels opaque,
// so the file is refused.
TEST_F(MetadataLoss, ABadCrcCostsItsChunkButABadTransparencyCrcRefusesTheFile)
{
  const Image image = image_random(WIDTH, HEIGHT, GIMP_RGB_IMAGE, 26);
  png_write(path("in.png"), image, full_meta());
  png_crc_break(path("in.png"), "zTXt");
  std::string printed;
  ASSERT_EQ(sharpen_saying({path("in.png"), path("out.jpg")}, &printed), 0);
  expect_warning(printed, path("in.png"), {"chunks with a bad CRC (zTXt)"});
  const Meta got = jpeg_read_storage(path("out.jpg")).meta;
  EXPECT_TRUE(got.iptc.empty());
  EXPECT_EQ(got.xmp, xmp_packet());

  FILE *f = std::fopen(path("keyed.png").c_str(), "wb");
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  png_init_io(png, f);
  png_set_IHDR(png, info, WIDTH, HEIGHT, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_color_16 key = {0, image.pixels[0], image.pixels[1], image.pixels[2], 0};
  png_set_tRNS(png, info, nullptr, 0, &key);
  png_write_info(png, info);
  for (int y = 0; y < HEIGHT; y++)
    png_write_row(png, &image.pixels[y * WIDTH * 3]);
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  std::fclose(f);
  png_crc_break(path("keyed.png"), "tRNS");
  ASSERT_EQ(sharpen_saying({path("keyed.png"), path("keyed-out.png")}, &printed), 2);
  EXPECT_NE(printed.find("damaged or truncated PNG file (tRNS: CRC error)"), std::string::npos)
      << printed;
  EXPECT_FALSE(g_file_test(path("keyed-out.png").c_str(), G_FILE_TEST_EXISTS));
}

// Extended XMP is kept only into JPEG, the one format that splits a packet.
TEST_F(MetadataLoss, ExtendedXmpIsNamedWhereItCannotGo)
{
  const Image image = image_random(WIDTH, HEIGHT, GIMP_RGB_IMAGE, 27);
  jpeg_write(path("in.jpg"), image, {}, 90, 1);
  jpeg_with_extended_xmp(path("in.jpg"), path("ext.jpg"),
                         {xmp_extension_part(100, 0, 100, 'a')});
  for (const char *out : {"out.png", "out.tif"})
    {
      SCOPED_TRACE(out);
      std::string printed;
      ASSERT_EQ(sharpen_saying({path("ext.jpg"), path(out)}, &printed), 0);
      expect_warning(printed, path(out), {"the extended XMP, which only a JPEG holds, left out"});
    }
}

}  // namespace
