// Image files of the CLI: round trips through every format and layout, the
// layouts read by expansion, refusals, and atomic saving. Files of unusual
// layouts are written here with the libraries directly.
#include <gtest/gtest.h>

#include <glib.h>
#include <glib/gstdio.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include <jpeglib.h>
#include <png.h>
#include <tiffio.h>

#include "cli/imageio.h"
#include "pixels/layout.h"
#include "host/memhost.h"

namespace
{

// The layouts that PNG, TIFF and the host's drawables must all carry. JPEG has no alpha, so its
// round trip names the two it can hold.
const GimpImageType LAYOUTS[] = {GIMP_GRAY_IMAGE, GIMP_GRAYA_IMAGE, GIMP_RGB_IMAGE,
                                 GIMP_RGBA_IMAGE};

// Smooth in colour, without wrapping up to 48 x 48 pixels (so JPEG keeps it
// close), varied in alpha.
Image test_image(int width, int height, GimpImageType type)
{
  const int bpp = layout_bpp(type);
  Image image = {width, height, type, std::vector<guchar>((size_t)width * height * bpp)};
  for (int y = 0; y < height; y++)
    for (int x = 0; x < width; x++)
      for (int c = 0; c < bpp; c++)
        {
          // Alpha is the last channel. It is 0 at the first pixel while the colour there is not,
          // so a reader or writer that drops colour under full transparency fails the round trips.
          const bool alpha = layout_has_alpha(type) && c == bpp - 1;
          // The largest colour value at 48 x 48 is 20 + 2 * 47 + 47 + 40 * 2 = 241. Larger images
          // wrap at 256, which exact comparisons do not mind.
          image.pixels[((size_t)y * width + x) * bpp + c] =
              alpha ? (guchar)((x * 37 + y * 11) % 256) : (guchar)(20 + 2 * x + y + 40 * c);
        }
  return image;
}

// The same values at a deeper depth, with low bits of their own: 16-bit in
// the machine's byte order, floating point reaching beyond 0 .. 1.
Image test_image_at(int width, int height, GimpImageType type, ImageDepth depth)
{
  Image image = test_image(width, height, type);
  if (depth == IMAGE_U8)
    return image;
  const std::vector<guchar> eight = std::move(image.pixels);
  // The depth has to be set before the resize, because image_sample_bytes works from it: 2 bytes a
  // sample at 16 bits, 4 in floating point.
  image.depth = depth;
  image.pixels.resize(eight.size() * image_sample_bytes(image));
  for (size_t i = 0; i < eight.size(); i++)
    if (depth == IMAGE_U16)
      {
        // At most 255 * 256 + 6 = 65286, so it fits. The low byte is 0 to 6 and not a copy of the
        // high one, so a path that goes through 8 bits loses it and fails the comparison.
        const guint16 v = (guint16)(eight[i] * 256 + i % 7);
        std::memcpy(&image.pixels[2 * i], &v, 2);
      }
    else
      {
        // Maps 0 to -0.2 and 255 to 1.3, so clamping to 0 .. 1 anywhere on the way shows.
        const float v = eight[i] / 255.0f * 1.5f - 0.2f;
        std::memcpy(&image.pixels[4 * i], &v, 4);
      }
  return image;
}

// libpng without the CLI's code, for layouts the CLI never writes.
void png_write_raw(const std::string &path, int width, int height, int bit_depth, int color_type,
                   const std::vector<guchar> &data, const std::vector<png_color> &palette = {},
                   const std::vector<guchar> &trns = {})
{
  FILE *file = std::fopen(path.c_str(), "wb");
  ASSERT_NE(file, nullptr);
  // No error handlers are given and no jump point is set, so an error inside libpng aborts the
  // whole test program.
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  png_init_io(png, file);
  png_set_IHDR(png, info, width, height, bit_depth, color_type, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  // The palette and its alphas must be in place before png_write_info, which writes the chunks
  // that precede the pixels. trns holds one alpha for each palette entry, from the first on.
  if (!palette.empty())
    png_set_PLTE(png, info, palette.data(), palette.size());
  if (!trns.empty())
    png_set_tRNS(png, info, trns.data(), trns.size(), nullptr);
  png_write_info(png, info);
  // The row length comes from the data, which must therefore hold whole rows already packed at
  // bit_depth: 8 one-bit pixels are 1 byte, and 4 bytes over 2 rows are 2 each.
  const size_t rowbytes = data.size() / height;
  for (int y = 0; y < height; y++)
    png_write_row(png, data.data() + y * rowbytes);
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  // libpng only borrows the FILE, so it is closed here, after the write struct is gone.
  std::fclose(file);
}

// How tiff_write_raw stores its pixels, in libtiff's own constants. The data handed over is
// interleaved whatever the layout says; the writer rearranges it.
struct TiffLayout
{
  // spp counts the extra sample too: 4 for RGB with alpha, 2 for grey with alpha.
  uint16_t spp, bps, photometric, planar, sample_format;
  int extra;  // extra sample type, or -1 for none
  bool tiled;
};

// Writes width x height pixels of `data` (interleaved samples of bps/8 bytes).
void tiff_write_raw(const std::string &path, int width, int height, const TiffLayout &l,
                    const std::vector<guchar> &data)
{
  TIFF *tif = TIFFOpen(path.c_str(), "w");
  ASSERT_NE(tif, nullptr);
  // TIFFSetField takes variable arguments, so the type passed must be the one libtiff reads for
  // the tag, here 32 bits unsigned.
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, (uint32_t)width);
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, (uint32_t)height);
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, l.spp);
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, l.bps);
  TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, l.photometric);
  TIFFSetField(tif, TIFFTAG_PLANARCONFIG, l.planar);
  TIFFSetField(tif, TIFFTAG_SAMPLEFORMAT, l.sample_format);
  // Without an extra sample the tag is left out altogether. With one, SAMPLESPERPIXEL must already
  // be set, since libtiff checks the count against it.
  if (l.extra >= 0)
    {
      const uint16_t extra = (uint16_t)l.extra;
      TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, 1, &extra);
    }
  if (l.photometric == PHOTOMETRIC_PALETTE)
    {
      // One entry for each possible index, 256 at 8 bits, which is why BITSPERSAMPLE is set
      // earlier. Red, green and blue share the one table, as the palette file is made to be
      // refused and its colours do not matter.
      std::vector<uint16_t> map(1 << l.bps, 0);
      TIFFSetField(tif, TIFFTAG_COLORMAP, map.data(), map.data(), map.data());
    }
  const size_t sample_bytes = l.bps / 8;
  // Separate planes store each sample in a plane of its own, with one sample per pixel in a block;
  // contiguous storage is a single plane whose blocks hold all the samples.
  const int planes = l.planar == PLANARCONFIG_SEPARATE ? l.spp : 1;
  const int block_spp = planes == 1 ? l.spp : 1;
  // A block is what one write call takes: a 16 x 16 tile, as tile sides must be multiples of 16,
  // or a single row.
  const int bw = l.tiled ? 16 : width, bh = l.tiled ? 16 : 1;
  if (l.tiled)
    {
      TIFFSetField(tif, TIFFTAG_TILEWIDTH, 16);
      TIFFSetField(tif, TIFFTAG_TILELENGTH, 16);
    }
  // The block is reused, so a partial tile at the right or bottom edge keeps older bytes in its
  // padding. They lie outside the image and are not part of what is read back.
  std::vector<guchar> block((size_t)bw * bh * block_spp * sample_bytes, 0);
  // Planes form the outer loop so that the rows of one plane are written in order, from the top,
  // before the next plane begins.
  for (int plane = 0; plane < planes; plane++)
    for (int by = 0; by < height; by += bh)
      for (int bx = 0; bx < width; bx += bw)
        {
          for (int y = 0; y < bh && by + y < height; y++)
            for (int x = 0; x < bw && bx + x < width; x++)
              for (int s = 0; s < block_spp; s++)
                {
                  const int sample = planes == 1 ? s : plane;
                  // The source is the whole interleaved image, the target one block. For 8-bit
                  // RGBA 20 pixels wide, plane 2, the second pixel of the tile at bx = 16 comes
                  // from (17 * 4 + 2) = 70 and goes to 1.
                  const size_t from =
                      (((size_t)(by + y) * width + bx + x) * l.spp + sample) * sample_bytes;
                  const size_t to = (((size_t)y * bw + x) * block_spp + s) * sample_bytes;
                  std::memcpy(&block[to], &data[from], sample_bytes);
                }
          if (l.tiled)
            ASSERT_GE(TIFFWriteTile(tif, block.data(), bx, by, 0, plane), 0);
          else
            ASSERT_GE(TIFFWriteScanline(tif, block.data(), by, plane), 0);
        }
  // Closing writes the directory that describes the pixels; before it the file cannot be read as a
  // TIFF.
  TIFFClose(tif);
}

// Writes a flat four-component JPEG. Its colour space is what the refusal test needs, so the
// sample value is arbitrary.
void jpeg_write_cmyk(const std::string &path, int width, int height)
{
  FILE *file = std::fopen(path.c_str(), "wb");
  ASSERT_NE(file, nullptr);
  jpeg_compress_struct cinfo;
  jpeg_error_mgr err;
  cinfo.err = jpeg_std_error(&err);
  jpeg_create_compress(&cinfo);
  jpeg_stdio_dest(&cinfo, file);
  cinfo.image_width = width;
  cinfo.image_height = height;
  cinfo.input_components = 4;
  cinfo.in_color_space = JCS_CMYK;
  // The defaults depend on the input colour space, so that has to be set first.
  jpeg_set_defaults(&cinfo);
  jpeg_start_compress(&cinfo, TRUE);
  std::vector<guchar> row((size_t)width * 4, 100);
  // next_scanline is advanced by jpeg_write_scanlines, and the same row serves for each line.
  while (cinfo.next_scanline < cinfo.image_height)
    {
      JSAMPROW r = row.data();
      jpeg_write_scanlines(&cinfo, &r, 1);
    }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  // The file is closed last: jpeg_finish_compress still writes the end of the image to it, and
  // libjpeg does not close it.
  std::fclose(file);
}

std::vector<char> file_bytes(const std::string &path)
{
  std::ifstream in(path, std::ios::binary);
  return std::vector<char>(std::istreambuf_iterator<char>(in), {});
}

// Replaces what the file held. The stream closes as the function returns, so the bytes can be read
// back at once.
void file_put(const std::string &path, const std::vector<char> &bytes)
{
  std::ofstream out(path, std::ios::binary);
  out.write(bytes.data(), bytes.size());
}

// Gives each test an empty folder of its own, so entries() lists just what that test's saves left
// there, forgotten temporaries included.
class ImageIoTest : public ::testing::Test
{
protected:
  std::string dir;

  void SetUp() override
  {
    // The X's are replaced to make a name not yet in use; the returned string belongs to the
    // caller.
    gchar *made = g_dir_make_tmp("imageio-XXXXXX", nullptr);
    ASSERT_NE(made, nullptr);
    dir = made;
    g_free(made);
  }

  void TearDown() override
  {
    // The names are collected before the first deletion, so the folder is not changed while it is
    // being read. Folders inside are not emptied, so a test may leave only empty ones.
    for (const std::string &name : entries())
      {
        const std::string full = at(name);
        if (g_file_test(full.c_str(), G_FILE_TEST_IS_DIR))
          g_rmdir(full.c_str());
        else
          g_unlink(full.c_str());
      }
    g_rmdir(dir.c_str());
  }

  std::string at(const std::string &name) const { return dir + "/" + name; }

  // g_dir_read_name skips "." and ".." but reports hidden files. The set makes comparisons
  // independent of the order in which the system lists them.
  std::set<std::string> entries() const
  {
    std::set<std::string> names;
    GDir *d = g_dir_open(dir.c_str(), 0, nullptr);
    while (const gchar *name = g_dir_read_name(d))
      names.insert(name);
    g_dir_close(d);
    return names;
  }
};

TEST_F(ImageIoTest, PngAndTiffRoundTripEveryLayoutAndDepthByteForByte)
{
  const char *names[] = {"out.png", "out.PNG", "out.tif", "out.tiff", "out.TIF"};
  for (const char *name : names)
    for (ImageDepth depth : {IMAGE_U8, IMAGE_U16, IMAGE_FLOAT})
      for (GimpImageType type : LAYOUTS)
        {
          // PNG has no floating-point samples. The comparison ignores case so that out.PNG is
          // skipped as well.
          if (depth == IMAGE_FLOAT && g_ascii_strcasecmp(name, "out.png") == 0)
            continue;
          SCOPED_TRACE(std::string(name) + " layout " + std::to_string(type) + " depth " +
                       std::to_string(depth));
          const Image image = test_image_at(37, 23, type, depth);
          std::string error;
          ASSERT_TRUE(image_save(at(name), image, &error)) << error;
          Image back = {};
          ASSERT_TRUE(image_load(at(name), &back, &error)) << error;
          EXPECT_EQ(back.width, 37);
          EXPECT_EQ(back.height, 23);
          EXPECT_EQ(back.type, type);
          EXPECT_EQ(back.depth, depth);
          // Compares the raw bytes, so 16-bit and floating-point samples must survive to the last
          // bit and in the machine's byte order.
          EXPECT_EQ(back.pixels, image.pixels);
        }
}

TEST_F(ImageIoTest, JpegRoundTripKeepsSizeLayoutAndCloseValues)
{
  for (GimpImageType type : {GIMP_GRAY_IMAGE, GIMP_RGB_IMAGE})
    {
      SCOPED_TRACE(type);
      // 40 x 30 stays within the size where the ramp does not wrap; a jump from 255 to 0 would be
      // an edge that JPEG blurs.
      const Image image = test_image(40, 30, type);
      std::string error;
      ASSERT_TRUE(image_save(at("out.jpeg"), image, &error)) << error;
      Image back = {};
      ASSERT_TRUE(image_load(at("out.jpeg"), &back, &error)) << error;
      EXPECT_EQ(back.width, 40);
      EXPECT_EQ(back.height, 30);
      ASSERT_EQ(back.type, type);
      ASSERT_EQ(back.pixels.size(), image.pixels.size());
      double worst = 0;
      // The widening to double keeps the difference signed before fabs.
      for (size_t i = 0; i < image.pixels.size(); i++)
        worst = std::max(worst, std::fabs((double)back.pixels[i] - image.pixels[i]));
      EXPECT_LE(worst, 8) << "quality 95 on a smooth ramp";
    }
}

TEST_F(ImageIoTest, PalettesLowDepthGreyAndTransparentColoursExpandTo8Bits)
{
  const std::vector<png_color> palette = {{10, 20, 30}, {200, 150, 100}};
  // 2 x 2 palette image, 8-bit indices.
  png_write_raw(at("palette.png"), 2, 2, 8, PNG_COLOR_TYPE_PALETTE, {0, 1, 1, 0}, palette);
  // Index 0 gets alpha 0 and index 1 alpha 255. The layout must then become RGBA, and the
  // transparent pixels keep their 10, 20, 30.
  png_write_raw(at("palette-trns.png"), 2, 2, 8, PNG_COLOR_TYPE_PALETTE, {0, 1, 1, 0}, palette,
                {0, 255});
  // 1-bit grey: one row of 8 pixels 10110000.
  png_write_raw(at("grey1.png"), 8, 1, 1, PNG_COLOR_TYPE_GRAY, {0xB0});

  struct Case
  {
    const char *name;
    GimpImageType type;
    std::vector<guchar> pixels;
  };
  // Both palette images use the indices 0, 1, 1, 0. In the grey one each bit becomes a byte at
  // full range: 0xB0 is 1, 0, 1, 1 and four zeros, and a 1 reads as 255, not as 1.
  const Case cases[] = {
      {"palette.png", GIMP_RGB_IMAGE, {10, 20, 30, 200, 150, 100, 200, 150, 100, 10, 20, 30}},
      {"palette-trns.png",
       GIMP_RGBA_IMAGE,
       {10, 20, 30, 0, 200, 150, 100, 255, 200, 150, 100, 255, 10, 20, 30, 0}},
      {"grey1.png", GIMP_GRAY_IMAGE, {255, 0, 255, 255, 0, 0, 0, 0}},
  };
  for (const Case &c : cases)
    {
      Image image = {};
      std::string error;
      ASSERT_TRUE(image_load(at(c.name), &image, &error)) << c.name << ": " << error;
      EXPECT_EQ(image.type, c.type) << c.name;
      EXPECT_EQ(image.pixels, c.pixels) << c.name;
    }
}

TEST_F(ImageIoTest, TiffStorageVariantsReadAsStraightInterleavedPixels)
{
  for (ImageDepth depth : {IMAGE_U8, IMAGE_U16, IMAGE_FLOAT})
    {
      // Neither 20 nor 18 is a multiple of 16, so the tiled files have four tiles a plane, and
      // those at the right and bottom are partly padding.
      const Image rgba = test_image_at(20, 18, GIMP_RGBA_IMAGE, depth);
      const uint16_t bps = (uint16_t)(8 * image_sample_bytes(rgba));
      // The bit count alone does not tell floating point from integers, so the file has to state
      // it.
      const uint16_t format = depth == IMAGE_FLOAT ? SAMPLEFORMAT_IEEEFP : SAMPLEFORMAT_UINT;
      const TiffLayout planar = {
          4, bps, PHOTOMETRIC_RGB, PLANARCONFIG_SEPARATE, format, EXTRASAMPLE_UNASSALPHA, false};
      const TiffLayout tiled = {
          4, bps, PHOTOMETRIC_RGB, PLANARCONFIG_CONTIG, format, EXTRASAMPLE_UNASSALPHA, true};
      const TiffLayout tiled_planar = {
          4, bps, PHOTOMETRIC_RGB, PLANARCONFIG_SEPARATE, format, EXTRASAMPLE_UNASSALPHA, true};
      for (const TiffLayout *l : {&planar, &tiled, &tiled_planar})
        {
          tiff_write_raw(at("variant.tif"), 20, 18, *l, rgba.pixels);
          Image back = {};
          std::string error;
          ASSERT_TRUE(image_load(at("variant.tif"), &back, &error)) << error;
          EXPECT_EQ(back.type, GIMP_RGBA_IMAGE);
          EXPECT_EQ(back.depth, depth);
          EXPECT_EQ(back.pixels, rgba.pixels)
              << "depth " << depth << " planar " << l->planar << " tiled " << l->tiled;
        }
    }

  // Premultiplied grey + alpha: 100 at alpha 128 is straight 199; alpha 0 stays.
  const TiffLayout assoc = {2,
                            8,
                            PHOTOMETRIC_MINISBLACK,
                            PLANARCONFIG_CONTIG,
                            SAMPLEFORMAT_UINT,
                            EXTRASAMPLE_ASSOCALPHA,
                            false};
  // 100 * 255 / 128 is 199.2, stored as 199. The opaque pixel comes through unchanged, and alpha
  // 0, where the division is impossible, gives 0.
  tiff_write_raw(at("assoc.tif"), 3, 1, assoc, {100, 128, 255, 255, 0, 0});
  Image back = {};
  std::string error;
  ASSERT_TRUE(image_load(at("assoc.tif"), &back, &error)) << error;
  EXPECT_EQ(back.type, GIMP_GRAYA_IMAGE);
  EXPECT_EQ(back.pixels, std::vector<guchar>({199, 128, 255, 255, 0, 0}));

  // The same at 16 bits (25700 at 32896 is straight 51199 when rounded) and
  // in floating point (0.25 at 0.5 is 0.5), in the machine's byte order.
  TiffLayout assoc16 = assoc;
  assoc16.bps = 16;
  // 257 times the 8-bit values: 100 becomes 25700 and 128 becomes 32896. The result, 25700 * 65535
  // / 32896 = 51199.2, is not 199 * 257 = 51143, so dividing at 8 bits and widening afterwards
  // would fail.
  const guint16 premultiplied[] = {25700, 32896, 0, 0};
  const guint16 straight[] = {51199, 32896, 0, 0};
  std::vector<guchar> bytes((const guchar *)premultiplied, (const guchar *)premultiplied + 8);
  tiff_write_raw(at("assoc16.tif"), 2, 1, assoc16, bytes);
  // back still holds the previous image; a successful load replaces it.
  ASSERT_TRUE(image_load(at("assoc16.tif"), &back, &error)) << error;
  EXPECT_EQ(back.pixels,
            std::vector<guchar>((const guchar *)straight, (const guchar *)straight + 8));
  TiffLayout assoc_float = assoc;
  assoc_float.bps = 32;
  assoc_float.sample_format = SAMPLEFORMAT_IEEEFP;
  // These values and their quotient are exact in binary, so comparing bytes is fair.
  const float fpremultiplied[] = {0.25f, 0.5f}, fstraight[] = {0.5f, 0.5f};
  bytes.assign((const guchar *)fpremultiplied, (const guchar *)fpremultiplied + 8);
  tiff_write_raw(at("assoc-float.tif"), 1, 1, assoc_float, bytes);
  ASSERT_TRUE(image_load(at("assoc-float.tif"), &back, &error)) << error;
  EXPECT_EQ(back.pixels,
            std::vector<guchar>((const guchar *)fstraight, (const guchar *)fstraight + 8));
}

// Asks the file itself through libtiff, so the check does not depend on what image_load reports.
uint16_t tiff_compression_of(const std::string &path)
{
  TIFF *tif = TIFFOpen(path.c_str(), "r");
  uint16_t compression = 0;
  TIFFGetField(tif, TIFFTAG_COMPRESSION, &compression);
  TIFFClose(tif);
  return compression;
}

TEST_F(ImageIoTest, ATiffKeepsItsCompressionAndOthersBecomeDeflate)
{
  // Large enough for several strips, the last one partial, so that strips
  // compressed apart must come out in order.
  const Image rgb = test_image(1200, 2000, GIMP_RGB_IMAGE);
  struct Case
  {
    uint16_t compression;
    double mean_error;  // at most, over all samples, from what was read
  };
  // The lossless schemes must give back every sample. JPEG loses a little at each compression, so
  // a mean difference of 2 is allowed.
  const Case cases[] = {
      {COMPRESSION_NONE, 0},     {COMPRESSION_LZW, 0},  {COMPRESSION_ADOBE_DEFLATE, 0},
      {COMPRESSION_PACKBITS, 0}, {COMPRESSION_JPEG, 2},
  };
  for (const Case &c : cases)
    {
      SCOPED_TRACE(c.compression);
      TIFF *tif = TIFFOpen(at("in.tif").c_str(), "w");
      ASSERT_NE(tif, nullptr);
      TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, rgb.width);
      TIFFSetField(tif, TIFFTAG_IMAGELENGTH, rgb.height);
      TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 3);
      TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
      TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
      TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
      TIFFSetField(tif, TIFFTAG_COMPRESSION, c.compression);
      // 2000 rows at 64 to a strip make 31 full strips, 1984 rows, and a last one of 16.
      TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, 64);
      for (int y = 0; y < rgb.height; y++)
        ASSERT_GE(
            TIFFWriteScanline(tif, const_cast<guchar *>(&rgb.pixels[y * rgb.width * 3]), y, 0), 0);
      TIFFClose(tif);

      Image in = {};
      std::string error;
      ASSERT_TRUE(image_load(at("in.tif"), &in, &error)) << error;
      // The image is the only link between the two files, so it has to carry the compression. From
      // the second case on, out.tif already exists with another compression, which must not be
      // kept.
      ASSERT_TRUE(image_save(at("out.tif"), in, &error)) << error;
      EXPECT_EQ(tiff_compression_of(at("out.tif")), c.compression);
      Image back = {};
      ASSERT_TRUE(image_load(at("out.tif"), &back, &error)) << error;
      ASSERT_EQ(back.pixels.size(), in.pixels.size());
      double sum = 0;
      // Measured against what was loaded and not against the original, so the loss in making
      // in.tif is left out.
      for (size_t i = 0; i < in.pixels.size(); i++)
        sum += std::fabs((double)back.pixels[i] - in.pixels[i]);
      EXPECT_LE(sum / in.pixels.size(), c.mean_error);
    }

  // A TIFF made from another format's file is compressed.
  std::string error;
  ASSERT_TRUE(image_save(at("from.png"), rgb, &error)) << error;
  Image png = {};
  ASSERT_TRUE(image_load(at("from.png"), &png, &error)) << error;
  ASSERT_TRUE(image_save(at("out.tif"), png, &error)) << error;
  // The file being replaced is the JPEG-compressed one of the last case, so this also shows that
  // Deflate is not inherited from it.
  EXPECT_EQ(tiff_compression_of(at("out.tif")), COMPRESSION_ADOBE_DEFLATE);
}

TEST_F(ImageIoTest, UnreadableAndUnsupportedFilesAreRefusedWithTheirName)
{
  std::string error;
  ASSERT_TRUE(image_save(at("good.png"), test_image(64, 64, GIMP_RGB_IMAGE), &error));
  ASSERT_TRUE(image_save(at("good.jpg"), test_image(64, 64, GIMP_RGB_IMAGE), &error));
  const std::vector<char> png = file_bytes(at("good.png"));
  const std::vector<char> jpg = file_bytes(at("good.jpg"));

  // Plain 8-bit grey without an extra sample. Each TIFF case changes a copy in the fields that
  // bring about its refusal.
  const TiffLayout base = {1,  8,    PHOTOMETRIC_MINISBLACK, PLANARCONFIG_CONTIG, SAMPLEFORMAT_UINT,
                           -1, false};
  struct Case
  {
    const char *name;
    // Puts the file in place, or does nothing where it should be missing. The lambdas refer to
    // png, jpg and base, which outlive the loop.
    std::function<void(const std::string &)> make;
    const char *says;
  };
  const Case cases[] = {
      {"missing.png", [](const std::string &) {}, "cannot open"},
      {"text.png",
       [](const std::string &p) {
         file_put(p, {'h', 'e', 'l', 'l', 'o'});
       },
       "is not a PNG, TIFF or JPEG image"},
      {"empty.png", [](const std::string &p) { file_put(p, {}); }, "is not a PNG"},
      {"truncated.png",
       [&](const std::string &p) {
         // Half the file still has the signature, so it is recognised as PNG and must fail later,
         // in its data.
         file_put(p, std::vector<char>(png.begin(), png.begin() + png.size() / 2));
       },
       "damaged or truncated PNG"},
      {"truncated.jpg",
       [&](const std::string &p) {
         file_put(p, std::vector<char>(jpg.begin(), jpg.begin() + jpg.size() / 2));
       },
       "damaged or truncated JPEG"},
      {"cmyk.jpg", [](const std::string &p) { jpeg_write_cmyk(p, 8, 8); }, "CMYK"},
      {"deep.tif",
       [&](const std::string &p) {
         TiffLayout l = base;
         // A 32-bit sample is refused here because it is an integer; the same width in floating
         // point is read.
         l.bps = 32;
         tiff_write_raw(p, 1, 1, l, {1, 2, 3, 4});
       },
       "32-bit integer"},
      {"double.tif",
       [&](const std::string &p) {
         TiffLayout l = base;
         l.bps = 64;
         l.sample_format = SAMPLEFORMAT_IEEEFP;
         tiff_write_raw(p, 1, 1, l, std::vector<guchar>(8, 0));
       },
       "64-bit floating-point"},
      {"palette.tif",
       [&](const std::string &p) {
         TiffLayout l = base;
         l.photometric = PHOTOMETRIC_PALETTE;
         tiff_write_raw(p, 2, 1, l, {0, 1});
       },
       "palette"},
      {"unspecified.tif",
       [&](const std::string &p) {
         TiffLayout l = base;
         l.spp = 2;
         // The second sample is declared without a meaning, so it must not be taken for alpha.
         l.extra = EXTRASAMPLE_UNSPECIFIED;
         tiff_write_raw(p, 1, 1, l, {7, 9});
       },
       "not alpha"},
  };
  for (const Case &c : cases)
    {
      const std::string path = at(c.name);
      c.make(path);
      // A recognisable filling, not a consistent image: three bytes do not make 5 x 6 pixels.
      // Finding it afterwards shows that a failed load wrote nothing into its output.
      Image image = {5, 6, GIMP_GRAY_IMAGE, {1, 2, 3}};
      error.clear();
      EXPECT_FALSE(image_load(path, &image, &error)) << c.name;
      EXPECT_NE(error.find(path), std::string::npos) << error;
      EXPECT_NE(error.find(c.says), std::string::npos) << error;
      // The message holds no line break, not even at its end.
      EXPECT_EQ(error.find('\n'), std::string::npos) << error;
      EXPECT_EQ(image.width, 5) << "the image is left as it was";
      EXPECT_EQ(image.pixels, std::vector<guchar>({1, 2, 3}));
    }
}

TEST_F(ImageIoTest, FailedSavesLeaveNothingBehind)
{
  // An empty folder under the target's name lets the new file be written in full and makes just
  // the last step fail.
  g_mkdir(at("folder.png").c_str(), 0755);
  struct Case
  {
    std::string path;
    GimpImageType type;
    const char *says;
  };
  const Case cases[] = {
      {at("absent/out.png"), GIMP_RGB_IMAGE, "cannot write"},
      {at("folder.png"), GIMP_RGB_IMAGE, "cannot write"},  // rename onto a folder fails
      {at("alpha.jpg"), GIMP_RGBA_IMAGE, "no alpha"},
      {at("out.bmp"), GIMP_RGB_IMAGE, "extension"},
  };
  for (const Case &c : cases)
    {
      std::string error;
      EXPECT_FALSE(image_save(c.path, test_image(9, 7, c.type), &error)) << c.path;
      EXPECT_NE(error.find(c.path), std::string::npos) << error;
      EXPECT_NE(error.find(c.says), std::string::npos) << error;
      // The folder is all there may be: no half-written target and no temporary, whichever step
      // failed.
      EXPECT_EQ(entries(), std::set<std::string>({"folder.png"})) << c.path;
    }
  // The listing above compares names alone, so this makes sure that the folder was not replaced by
  // a file.
  EXPECT_TRUE(g_file_test(at("folder.png").c_str(), G_FILE_TEST_IS_DIR));
}

TEST_F(ImageIoTest, SavingReplacesAFileKeepingItsModeAndANewOneGetsTheUmasks)
{
  const mode_t mask = umask(0);
  umask(mask);
  struct Case
  {
    const char *what;
    int existing;  // the replaced file's mode, or -1 for a new file
    mode_t expected;
  };
  const Case cases[] = {
      {"new file", -1, (mode_t)(0666 & ~mask)},
      {"private file", 0600, 0600},
      {"group-readable file", 0640, 0640},
      {"set-user-ID file", 04755, 0755},
      {"set-group-ID sticky file", 03775, 0775},
  };
  const Image image = test_image(5, 4, GIMP_GRAYA_IMAGE);
  for (const Case &c : cases)
    {
      SCOPED_TRACE(c.what);
      g_unlink(at("out.tif").c_str());
      if (c.existing >= 0)
        {
          file_put(at("out.tif"), {'o', 'l', 'd'});
          g_chmod(at("out.tif").c_str(), c.existing);
        }
      std::string error;
      ASSERT_TRUE(image_save(at("out.tif"), image, &error)) << error;
      EXPECT_EQ(entries(), std::set<std::string>({"out.tif"}));
      Image back = {};
      ASSERT_TRUE(image_load(at("out.tif"), &back, &error)) << error;
      EXPECT_EQ(back.pixels, image.pixels);
      struct stat st;
      ASSERT_EQ(g_stat(at("out.tif").c_str(), &st), 0);
      EXPECT_EQ(st.st_mode & 07777, c.expected);
    }
}

// An output that is a symbolic link is replaced by a new file: the file it
// points to, a set-user-ID program say, keeps its bytes and mode, and the
// new file takes nothing of it.
TEST_F(ImageIoTest, SavingOverASymbolicLinkReplacesTheLinkAndLeavesItsTargetAlone)
{
  const mode_t mask = umask(0);
  umask(mask);
  file_put(at("program"), {'e', 'l', 'f'});
  g_chmod(at("program").c_str(), 04755);
  ASSERT_EQ(symlink("program", at("out.png").c_str()), 0);
  const Image image = test_image(6, 5, GIMP_RGB_IMAGE);
  std::string error;
  ASSERT_TRUE(image_save(at("out.png"), image, &error)) << error;
  struct stat st;
  ASSERT_EQ(lstat(at("out.png").c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(st.st_mode & 07777, (mode_t)(0666 & ~mask));
  ASSERT_EQ(g_stat(at("program").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, (mode_t)04755);
  EXPECT_EQ(file_bytes(at("program")), std::vector<char>({'e', 'l', 'f'}));
  Image back = {};
  ASSERT_TRUE(image_load(at("out.png"), &back, &error)) << error;
  EXPECT_EQ(back.pixels, image.pixels);
}

TEST_F(ImageIoTest, NamesUpToTheLongestAFolderTakesAreSaved)
{
  // The temporary's name is longer than the file's; it must still fit.
  for (size_t length : {200, 250, 255})
    {
      // The four characters of ".png" are taken off, so the whole name has the given length. 255
      // is the usual limit for one name on Linux.
      const std::string name = std::string(length - 4, 'n') + ".png";
      std::string error;
      ASSERT_TRUE(image_save(at(name), test_image(4, 3, GIMP_RGB_IMAGE), &error)) << error;
      // The file must stand under its full name, neither shortened nor beside a leftover
      // temporary.
      EXPECT_EQ(entries(), std::set<std::string>({name}));
      g_unlink(at(name).c_str());
    }
}

TEST_F(ImageIoTest, BigTiffAndJpegCompressedYcbcrTiffAreRead)
{
  const Image rgb = test_image(40, 32, GIMP_RGB_IMAGE);
  struct Case
  {
    // "w8" makes libtiff write BigTIFF, with 64-bit offsets; "w" writes the classic form.
    const char *mode;
    uint16_t compression, photometric;
    // The largest difference allowed in any sample: none without loss, 10 where JPEG and the
    // change of colour space both round.
    double tolerance;
  };
  const Case cases[] = {
      {"w8", COMPRESSION_NONE, PHOTOMETRIC_RGB, 0},
      {"w8", COMPRESSION_ADOBE_DEFLATE, PHOTOMETRIC_RGB, 0},
      {"w", COMPRESSION_JPEG, PHOTOMETRIC_YCBCR, 10},
  };
  for (const Case &c : cases)
    {
      SCOPED_TRACE(std::string(c.mode) + " compression " + std::to_string(c.compression));
      TIFF *tif = TIFFOpen(at("in.tif").c_str(), c.mode);
      ASSERT_NE(tif, nullptr);
      TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, 40);
      TIFFSetField(tif, TIFFTAG_IMAGELENGTH, 32);
      TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 3);
      TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
      TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
      TIFFSetField(tif, TIFFTAG_COMPRESSION, c.compression);
      TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, c.photometric);
      // JPEG strips with the usual halved colour resolution must be a multiple of 16 rows high; 32
      // rows give two strips.
      TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, 16);
      // Lets the test hand over RGB rows, which libtiff converts to the YCbCr that is stored. The
      // setting belongs to the JPEG codec, so it must follow the compression tag.
      if (c.compression == COMPRESSION_JPEG)
        TIFFSetField(tif, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
      for (int y = 0; y < 32; y++)
        ASSERT_GE(TIFFWriteScanline(tif, const_cast<guchar *>(&rgb.pixels[y * 40 * 3]), y, 0), 0);
      TIFFClose(tif);

      Image back = {};
      std::string error;
      ASSERT_TRUE(image_load(at("in.tif"), &back, &error)) << error;
      ASSERT_EQ(back.type, GIMP_RGB_IMAGE);
      ASSERT_EQ(back.pixels.size(), rgb.pixels.size());
      double worst = 0;
      for (size_t i = 0; i < rgb.pixels.size(); i++)
        worst = std::max(worst, std::fabs((double)back.pixels[i] - rgb.pixels[i]));
      EXPECT_LE(worst, c.tolerance);
    }
}

TEST_F(ImageIoTest, ImagesBecomeHostDrawablesAndBack)
{
  memhost::reset();
  for (GimpImageType type : LAYOUTS)
    {
      // 130 is wider than a 128-pixel tile, so a row does not fit in one.
      const Image image = test_image(130, 7, type);
      const gint32 id = image_to_drawable(image);
      EXPECT_EQ(gimp_drawable_type(id), type);
      EXPECT_EQ(gimp_drawable_width(id), 130);
      EXPECT_EQ(gimp_drawable_height(id), 7);
      EXPECT_EQ(memhost::pixels(id), image.pixels);
      // Changes the host's copy after the import, so the image read back must come from the
      // drawable's present pixels and not from the original.
      memhost::pixels(id)[0] ^= 0xFF;
      const Image back = drawable_to_image(id);
      EXPECT_EQ(back.type, type);
      EXPECT_EQ(back.width, 130);
      EXPECT_EQ(back.height, 7);
      EXPECT_EQ(back.pixels, memhost::pixels(id));
    }
  // Deeper images live in the drawable's GEGL buffer, as stored.
  for (ImageDepth depth : {IMAGE_U16, IMAGE_FLOAT})
    for (GimpImageType type : LAYOUTS)
      {
        const Image image = test_image_at(130, 7, type, depth);
        const gint32 id = image_to_drawable(image);
        // The drawable's type gives the layout alone and is the same as at 8 bits; the depth has
        // to come back by way of the buffer.
        EXPECT_EQ(gimp_drawable_type(id), type);
        EXPECT_NE(memhost::buffer(id), nullptr);
        const Image back = drawable_to_image(id);
        EXPECT_EQ(back.type, type);
        EXPECT_EQ(back.depth, depth);
        EXPECT_EQ(back.pixels, image.pixels);
      }
  // Leaves no drawables or buffers to tests that run later in this process.
  memhost::reset();
}

}  // namespace
