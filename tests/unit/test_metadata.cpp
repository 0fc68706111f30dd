// What nitidor-cli sharpen keeps besides the pixels: the ICC profile, EXIF
// with its orientation, XMP, IPTC and the resolution through every pair of
// formats, and a JPEG's quality and chroma sampling. Inputs are written and
// outputs read with the libraries directly, not with the CLI's own code.
#include <gtest/gtest.h>

#include <glib.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <jpeglib.h>
#include <png.h>
#include <tiffio.h>

#include "support/cli_fixture.h"
#include "support/run_reference.h"

namespace
{

using Bytes = std::vector<guchar>;

const int WIDTH = 48, HEIGHT = 32;
const char XMP_KEY[] = "XML:com.adobe.xmp";
const char XMP_SIG[] = "http://ns.adobe.com/xap/1.0/";
const char PS_SIG[] = "Photoshop 3.0";

struct Meta
{
  Bytes icc, exif, xmp, iptc;
  int orientation = 0;
  double dpi = 0;
};

void put32be(Bytes *b, guint32 v)
{
  b->insert(b->end(), {(guchar)(v >> 24), (guchar)(v >> 16), (guchar)(v >> 8), (guchar)v});
}

// A display profile of two tags: its white point, and private data that
// keeps the profile from compressing to almost nothing (libpng's reader
// refuses a profile that does).
Bytes icc_profile()
{
  const guint32 private_size = 400, size = 128 + 4 + 2 * 12 + 20 + private_size;
  Bytes b;
  put32be(&b, size);
  put32be(&b, 0);
  put32be(&b, 0x02100000);
  for (const char *s : {"mntr", "RGB ", "XYZ "})
    b.insert(b.end(), s, s + 4);
  b.resize(b.size() + 12, 0);  // date
  b.insert(b.end(), {'a', 'c', 's', 'p'});
  b.resize(b.size() + 24, 0);  // platform, flags, maker, model, attributes
  put32be(&b, 0);              // intent
  const guint32 d50[] = {0x0000F6D6u, 0x00010000u, 0x0000D32Du};
  for (guint32 v : d50)
    put32be(&b, v);
  b.resize(128, 0);
  put32be(&b, 2);
  b.insert(b.end(), {'w', 't', 'p', 't'});
  put32be(&b, 156);
  put32be(&b, 20);
  b.insert(b.end(), {'p', 'r', 'i', 'v'});
  put32be(&b, 176);
  put32be(&b, private_size);
  b.insert(b.end(), {'X', 'Y', 'Z', ' ', 0, 0, 0, 0});
  for (guint32 v : d50)
    put32be(&b, v);
  guint32 state = 1;
  for (guint32 i = 0; i < private_size; i++)
    b.push_back((guchar)((state = state * 1103515245u + 12345u) >> 24));
  return b;
}

// Big-endian EXIF: Make "Nit" and orientation 6 (rotate 90 degrees to view).
Bytes exif_block()
{
  return {'M', 'M', 0, '*',  0,    0, 0, 8, 0, 2, 0x01, 0x0F, 0, 2, 0, 0, 0, 4, 'N',
          'i', 't', 0, 0x01, 0x12, 0, 3, 0, 0, 0, 1,    0,    6, 0, 0, 0, 0, 0, 0};
}

// IFD0's orientation, read the plain way.
int exif_orientation_read(const Bytes &e)
{
  if (e.size() < 10 || e[0] != 'M')
    return 0;
  auto u16 = [&](size_t at) { return at + 1 < e.size() ? e[at] << 8 | e[at + 1] : 0; };
  const size_t ifd = (size_t)u16(4) << 16 | u16(6);
  for (int i = 0; i < u16(ifd); i++)
    if (u16(ifd + 2 + 12 * i) == 0x0112)
      return u16(ifd + 2 + 12 * i + 8);
  return 0;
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
  Bytes record = {0x1C, 2, 120, 0, 5, 'h', 'e', 'l', 'l', 'o'};
  Bytes b = {'8', 'B', 'I', 'M', 0x04, 0x04, 0, 0};
  put32be(&b, (guint32)record.size());
  b.insert(b.end(), record.begin(), record.end());
  return b;
}

Meta full_meta() { return {icc_profile(), exif_block(), xmp_packet(), iptc_resource(), 6, 300}; }

void png_write(const std::string &path, const Image &image, const Meta &m)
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
  for (int i = 0, count = png_get_text(png, info, &texts, nullptr); i < count; i++)
    if (!std::strcmp(texts[i].key, XMP_KEY))
      m.xmp.assign(texts[i].text, texts[i].text + texts[i].itxt_length);
  png_uint_32 x, y;
  int unit;
  if (png_get_pHYs(png, info, &x, &y, &unit) && unit == PNG_RESOLUTION_METER)
    m.dpi = x * 0.0254;
  m.orientation = exif_orientation_read(m.exif);
  png_destroy_read_struct(&png, &info, nullptr);
  std::fclose(f);
  return m;
}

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
                int sampling)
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
  jpeg_start_compress(&c, TRUE);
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

struct JpegStorage
{
  Meta meta;
  std::vector<unsigned> luma_table;
  int h_sampling, v_sampling;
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
  jpeg_save_markers(&d, JPEG_APP0 + 1, 0xFFFF);
  jpeg_save_markers(&d, JPEG_APP0 + 2, 0xFFFF);
  jpeg_save_markers(&d, JPEG_APP0 + 13, 0xFFFF);
  jpeg_read_header(&d, TRUE);
  JOCTET *icc = nullptr;
  unsigned icc_size = 0;
  if (jpeg_read_icc_profile(&d, &icc, &icc_size))
    s.meta.icc.assign(icc, icc + icc_size);
  free(icc);
  for (jpeg_marker_struct *k = d.marker_list; k; k = k->next)
    {
      auto rest = [&](size_t skip) { return Bytes(k->data + skip, k->data + k->data_length); };
      if (k->marker == JPEG_APP0 + 1 && !std::memcmp(k->data, "Exif\0", 6))
        s.meta.exif = rest(6);
      else if (k->marker == JPEG_APP0 + 1 && !std::memcmp(k->data, XMP_SIG, sizeof XMP_SIG))
        s.meta.xmp = rest(sizeof XMP_SIG);
      else if (k->marker == JPEG_APP0 + 13 && !std::memcmp(k->data, PS_SIG, sizeof PS_SIG))
        s.meta.iptc = rest(sizeof PS_SIG);
    }
  s.meta.orientation = exif_orientation_read(s.meta.exif);
  if (d.density_unit == 1)
    s.meta.dpi = d.X_density;
  s.luma_table.assign(d.quant_tbl_ptrs[0]->quantval, d.quant_tbl_ptrs[0]->quantval + DCTSIZE2);
  s.h_sampling = d.comp_info[0].h_samp_factor / d.comp_info[1].h_samp_factor;
  s.v_sampling = d.comp_info[0].v_samp_factor / d.comp_info[1].v_samp_factor;
  jpeg_destroy_decompress(&d);
  std::fclose(f);
  return s;
}

// libjpeg's luma table at a quality.
std::vector<unsigned> luma_table_at(int quality)
{
  jpeg_compress_struct c;
  jpeg_error_mgr err;
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  c.in_color_space = JCS_RGB;
  c.input_components = 3;
  jpeg_set_defaults(&c);
  jpeg_set_quality(&c, quality, TRUE);
  std::vector<unsigned> t(c.quant_tbl_ptrs[0]->quantval, c.quant_tbl_ptrs[0]->quantval + DCTSIZE2);
  jpeg_destroy_compress(&c);
  return t;
}

void tiff_write(const std::string &path, const Image &image, const Meta &m)
{
  TIFF *tif = TIFFOpen(path.c_str(), "w");
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, WIDTH);
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, HEIGHT);
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 3);
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
  TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
  TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(tif, TIFFTAG_ORIENTATION, (uint16_t)m.orientation);
  TIFFSetField(tif, TIFFTAG_XRESOLUTION, (float)m.dpi);
  TIFFSetField(tif, TIFFTAG_YRESOLUTION, (float)m.dpi);
  TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
  TIFFSetField(tif, TIFFTAG_ICCPROFILE, (uint32_t)m.icc.size(), m.icc.data());
  TIFFSetField(tif, TIFFTAG_XMLPACKET, (uint32_t)m.xmp.size(), m.xmp.data());
  TIFFSetField(tif, TIFFTAG_PHOTOSHOP, (uint32_t)m.iptc.size(), m.iptc.data());
  for (int y = 0; y < HEIGHT; y++)
    TIFFWriteScanline(tif, const_cast<guchar *>(&image.pixels[y * WIDTH * 3]), y, 0);
  TIFFClose(tif);
}

Meta tiff_read_meta(const std::string &path)
{
  Meta m;
  TIFF *tif = TIFFOpen(path.c_str(), "r");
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
  if (TIFFGetField(tif, TIFFTAG_XRESOLUTION, &x) &&
      TIFFGetField(tif, TIFFTAG_RESOLUTIONUNIT, &unit) && unit == RESUNIT_INCH)
    m.dpi = x;
  TIFFClose(tif);
  return m;
}

using Metadata = CliFolderTest;

TEST_F(Metadata, EveryBlockOrientationAndResolutionCrossEveryPairOfFormats)
{
  const Image image = image_random(WIDTH, HEIGHT, GIMP_RGB_IMAGE, 11);
  const Meta given = full_meta();
  png_write(path("in.png"), image, given);
  jpeg_write(path("in.jpg"), image, given, 90, 1);
  tiff_write(path("in.tif"), image, given);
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
        EXPECT_NEAR(got.dpi, 300, 0.01);
        // EXIF travels as one block between PNG and JPEG; TIFF keeps the
        // orientation as its own tag.
        const bool exif_block_kept = std::string(in) != "in.tif" && std::string(out) != "out.tif";
        if (exif_block_kept)
          {
            EXPECT_EQ(got.exif, given.exif);
          }
        // PNG has no place for IPTC.
        const bool iptc_kept = std::string(in) != "in.png" && std::string(out) != "out.png";
        if (iptc_kept)
          {
            EXPECT_EQ(got.iptc, given.iptc);
          }
      }
}

TEST_F(Metadata, JpegKeepsItsQualityAndSamplingUnlessTold)
{
  const Image image = image_random(WIDTH, HEIGHT, GIMP_RGB_IMAGE, 12);
  png_write(path("in.png"), image, {});
  struct Case
  {
    const char *what;
    int quality, sampling;  // the input's; quality 0 for the PNG input
    std::vector<std::string> options;
    int expected_quality, expected_sampling;
  };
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
      EXPECT_EQ(s.luma_table, luma_table_at(c.expected_quality));
      EXPECT_EQ(s.h_sampling, c.expected_sampling);
      EXPECT_EQ(s.v_sampling, c.expected_sampling);
    }
}

}  // namespace
