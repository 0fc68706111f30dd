/*
 * Writes deep images with libpng and libtiff and reads them back as doubles in one common form.
 * write picks the library by the kind's extension, read by the file's first bytes, and both
 * directions pass each row through a byte buffer. 16-bit samples stand for value / 65535 and
 * floating-point ones for themselves, and stored works out in memory what that round trip yields.
 * The helpers check with gtest's fatal assertions, which leave only the helper and not the test
 * that called it.
 */
#include "support/deep_file.h"

#include <gtest/gtest.h>

#include <png.h>
#include <tiffio.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

namespace deep_file
{

const Kind KINDS[3] = {
    {"png16", ".png", 16, false},
    {"tiff16", ".tif", 16, false},
    {"tiff_float", ".tif", 32, true},
};

namespace
{

uint16_t u16_of(double v) { return (uint16_t)std::lround(std::clamp(v, 0.0, 1.0) * 65535); }

void png_write16(const std::string &path, const float_reference::Image &values,
                 const std::string &xmp)
{
  // Indexed by the channel count less one, so 2 channels give grey with alpha and 4 give RGB with
  // alpha; the count must be 1 to 4.
  static const int color_types[] = {PNG_COLOR_TYPE_GRAY, PNG_COLOR_TYPE_GRAY_ALPHA,
                                    PNG_COLOR_TYPE_RGB, PNG_COLOR_TYPE_RGB_ALPHA};
  FILE *file = std::fopen(path.c_str(), "wb");
  ASSERT_NE(file, nullptr) << path;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  png_init_io(png, file);
  png_set_IHDR(png, info, values.width, values.height, 16, color_types[values.nchannels - 1],
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  // png_text wants a pointer to writable characters, so it gets a copy of the packet.
  std::string text = xmp;
  png_text t = {};
  if (!xmp.empty())
    {
      // An uncompressed iTXt chunk under the keyword that png_read16 looks for. It has to be set
      // before png_write_info, which writes the chunks that come ahead of the pixels.
      t.compression = PNG_ITXT_COMPRESSION_NONE;
      t.key = const_cast<char *>("XML:com.adobe.xmp");
      t.text = text.data();
      png_set_text(png, info, &t, 1);
    }
  png_write_info(png, info);
  const size_t samples = (size_t)values.width * values.nchannels;
  std::vector<png_byte> row(samples * 2);
  for (int y = 0; y < values.height; y++)
    {
      for (size_t i = 0; i < samples; i++)
        {
          const uint16_t v = u16_of(values.pixels[y * samples + i]);
          row[2 * i] = (png_byte)(v >> 8);  // PNG is big-endian
          row[2 * i + 1] = (png_byte)v;
        }
      png_write_row(png, row.data());
    }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  std::fclose(file);
}

void tiff_write(const std::string &path, const Kind &kind, const float_reference::Image &values,
                const std::string &xmp)
{
  TIFF *tif = TIFFOpen(path.c_str(), "w");
  ASSERT_NE(tif, nullptr) << path;
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, (uint32_t)values.width);
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, (uint32_t)values.height);
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, (uint16_t)values.nchannels);
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, (uint16_t)kind.bits);
  TIFFSetField(tif, TIFFTAG_SAMPLEFORMAT, kind.floating ? SAMPLEFORMAT_IEEEFP : SAMPLEFORMAT_UINT);
  TIFFSetField(tif, TIFFTAG_PHOTOMETRIC,
               values.ncolors == 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK);
  TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_LZW);
  if (values.nchannels > values.ncolors)
    {
      // Unassociated alpha means that the colour samples are stored as given, not multiplied by
      // alpha.
      const uint16_t extra = EXTRASAMPLE_UNASSALPHA;
      TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, 1, &extra);
    }
  if (!xmp.empty())
    TIFFSetField(tif, TIFFTAG_XMLPACKET, (uint32_t)xmp.size(), xmp.data());
  const size_t samples = (size_t)values.width * values.nchannels;
  // Bytes in a row: 10 RGB pixels at 16 bits are 30 samples, and 30 * 16 / 8 = 60.
  std::vector<unsigned char> row(samples * kind.bits / 8);
  for (int y = 0; y < values.height; y++)
    {
      for (size_t i = 0; i < samples; i++)
        {
          const double v = values.pixels[y * samples + i];
          if (kind.floating)
            {
              const float f = (float)v;
              std::memcpy(&row[4 * i], &f, 4);
            }
          else
            {
              // libtiff takes samples in the machine's own byte order, so they are copied whole,
              // not split high byte first as for PNG.
              const uint16_t u = u16_of(v);
              std::memcpy(&row[2 * i], &u, 2);
            }
        }
      ASSERT_GE(TIFFWriteScanline(tif, row.data(), y, 0), 0);
    }
  TIFFClose(tif);
}

void png_read16(const std::string &path, Contents *c)
{
  FILE *file = std::fopen(path.c_str(), "rb");
  ASSERT_NE(file, nullptr) << path;
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  png_init_io(png, file);
  png_read_info(png, info);
  c->bits = png_get_bit_depth(png, info);
  c->floating = false;
  float_reference::Image &v = c->values;
  v.width = png_get_image_width(png, info);
  v.height = png_get_image_height(png, info);
  v.nchannels = png_get_channels(png, info);
  // Three or four channels hold three colours, one or two hold grey, so an even count ends in
  // alpha.
  v.ncolors = v.nchannels >= 3 ? 3 : 1;
  const size_t rowbytes = png_get_rowbytes(png, info);
  std::vector<png_byte> row(rowbytes);
  const size_t samples = (size_t)v.width * v.nchannels;
  v.pixels.resize(samples * v.height);
  for (int y = 0; y < v.height; y++)
    {
      png_read_row(png, row.data(), nullptr);
      // A 16-bit sample is joined from two bytes, high byte first: 0x80 0x00 is 32768, which gives
      // about 0.500008. An 8-bit sample is one byte over 255.
      for (size_t i = 0; i < samples; i++)
        v.pixels[y * samples + i] =
            c->bits == 16 ? (row[2 * i] << 8 | row[2 * i + 1]) / 65535.0 : row[i] / 255.0;
    }
  // Passing info here also collects text chunks that follow the pixels, so the search below must
  // come after it.
  png_read_end(png, info);
  png_textp texts = nullptr;
  const int n = png_get_text(png, info, &texts, nullptr);
  // itxt_length counts the text of iTXt chunks, the sort that png_write16 writes.
  for (int i = 0; i < n; i++)
    if (!std::strcmp(texts[i].key, "XML:com.adobe.xmp"))
      c->xmp.assign(texts[i].text, texts[i].itxt_length);
  png_destroy_read_struct(&png, &info, nullptr);
  std::fclose(file);
}

void tiff_read(const std::string &path, Contents *c)
{
  TIFF *tif = TIFFOpen(path.c_str(), "r");
  ASSERT_NE(tif, nullptr) << path;
  uint32_t width = 0, height = 0;
  uint16_t spp = 1, bps = 1, format = SAMPLEFORMAT_UINT, planar = PLANARCONFIG_CONTIG;
  TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &width);
  TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &height);
  // The defaulted calls fill in the standard's value when a tag is absent, such as one sample per
  // pixel.
  TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &spp);
  TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bps);
  TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLEFORMAT, &format);
  TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &planar);
  // The loop below expects the channels of a pixel side by side, which separate planes would not
  // give.
  ASSERT_EQ(planar, PLANARCONFIG_CONTIG) << path;
  c->bits = bps;
  c->floating = format == SAMPLEFORMAT_IEEEFP;
  float_reference::Image &v = c->values;
  v.width = width;
  v.height = height;
  v.nchannels = spp;
  v.ncolors = spp >= 3 ? 3 : 1;
  const size_t samples = (size_t)width * spp;
  std::vector<unsigned char> row(TIFFScanlineSize(tif));
  // A row of 10 RGB pixels at 16 bits has to offer at least 60 bytes.
  ASSERT_GE(row.size(), samples * bps / 8) << path;
  v.pixels.resize(samples * height);
  for (uint32_t y = 0; y < height; y++)
    {
      ASSERT_GE(TIFFReadScanline(tif, row.data(), y, 0), 0) << path;
      for (size_t i = 0; i < samples; i++)
        {
          double value;
          // Only 32-bit floating point is taken as it is; after it 16-bit samples are scaled by
          // 65535, and the last branch reads one byte per sample.
          if (c->floating && bps == 32)
            {
              float f;
              std::memcpy(&f, &row[4 * i], 4);
              value = f;
            }
          else if (bps == 16)
            {
              uint16_t u;
              std::memcpy(&u, &row[2 * i], 2);
              value = u / 65535.0;
            }
          else
            value = row[i] / 255.0;
          v.pixels[y * samples + i] = value;
        }
    }
  uint32_t count = 0;
  const char *xmp = nullptr;
  // The packet belongs to libtiff, so it is copied before TIFFClose, with its length because it
  // need not end in a zero byte.
  if (TIFFGetField(tif, TIFFTAG_XMLPACKET, &count, &xmp) && xmp)
    c->xmp.assign(xmp, count);
  TIFFClose(tif);
}

}  // namespace

void write(const std::string &path, const Kind &kind, const float_reference::Image &values,
           const std::string &xmp)
{
  // Depth and the floating flag matter only on the TIFF path, as the PNG writer always stores 16
  // bits.
  if (std::string(kind.extension) == ".png")
    png_write16(path, values, xmp);
  else
    tiff_write(path, kind, values, xmp);
}

Contents read(const std::string &path)
{
  Contents c;
  unsigned char head[4] = {};
  FILE *file = std::fopen(path.c_str(), "rb");
  // A fatal assertion can only be used in a function returning void, so this one records the
  // failure and the next lines return by hand.
  EXPECT_NE(file, nullptr) << path;
  if (!file)
    return c;
  const size_t n = std::fread(head, 1, 4, file);
  std::fclose(file);
  // Content decides, not the name: a file that does not open with these two bytes, even one
  // shorter than 4, goes to libtiff.
  if (n == 4 && head[0] == 0x89 && head[1] == 'P')
    png_read16(path, &c);
  else
    tiff_read(path, &c);
  return c;
}

// Uses the same conversions as the writers and readers, so its pixels can be compared with those
// of read without a tolerance.
float_reference::Image stored(const Kind &kind, const float_reference::Image &values)
{
  float_reference::Image s = values;
  for (double &v : s.pixels)
    v = kind.floating ? (double)(float)v : u16_of(v) / 65535.0;
  return s;
}

}  // namespace deep_file
