// nitidor-cli sharpen streams its rows: results at the edges of strips,
// tiles and bands judged by the references, at 8 bits and deeper, metadata that lies after the
// pixels, a tall image under a memory limit far below its size, and
// BigTIFF where the classic offsets cannot reach.
#include <gtest/gtest.h>

#include <glib.h>
#include <png.h>
#include <tiffio.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "cli/imageio.h"
#include "settings/config.h"
#include "support/cli_fixture.h"
#include "support/cli_process.h"
#include "support/deep_file.h"
#include "support/float_reference.h"
#include "support/run_reference.h"

namespace
{

using CliStream = CliFolderTest;

// The reference side reads these values and the command gets them again as text from
// settings_args. The two lists must stay equal, or each comparison with a reference sees results
// from two different filters.
const NitidorConfig SETTINGS = {4, 1.5, 0.3, 0.7, 0.02};

std::vector<std::string> settings_args()
{
  return {"--mat-size",    "4",   "--radius", "1.5", "--gauss", "0.3",
          "--correlation", "0.7", "--noise",  "0.02"};
}

// How a test file stores its pixels.
struct Storage
{
  const char *extension;    // ".png", ".jpg" or ".tif"
  // Left at 0 together with tile_width, this makes file_put hand the image to image_save. When
  // both are set, tiff_put goes by the tiles and ignores the strips.
  int rows_per_strip = 0;   // TIFF strips of this many rows
  int tile_width = 0;       // or TIFF tiles of this size
  int tile_height = 0;
};

// A Deflate TIFF of packed pixels in strips or tiles, by libtiff itself:
// 8 or 16-bit integers or single floats.
void tiff_put(const std::string &path, int width, int height, int channels, int bits,
              bool floating, const guchar *pixels, const Storage &s)
{
  // Mode "w" truncates, so a loop of cases can reuse one file name. The ASSERT macros return from
  // this helper alone, not from the test that called it, and they need it to return void.
  TIFF *tif = TIFFOpen(path.c_str(), "w");
  ASSERT_NE(tif, nullptr);
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, (uint32_t)width);
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, (uint32_t)height);
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, (uint16_t)channels);
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, (uint16_t)bits);
  TIFFSetField(tif, TIFFTAG_SAMPLEFORMAT, floating ? SAMPLEFORMAT_IEEEFP : SAMPLEFORMAT_UINT);
  TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, channels >= 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK);
  TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_ADOBE_DEFLATE);
  // An even channel count means a trailing alpha here: 2 is grey with alpha, 4 is RGB with alpha.
  // The photometric tag covers only the colours, so the additional sample has to be declared, and
  // unassociated says that the colours are not multiplied by it.
  if (channels == 2 || channels == 4)
    {
      const uint16_t extra = EXTRASAMPLE_UNASSALPHA;
      TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, 1, &extra);
    }
  // Sizes in bytes, multiplied before the division: 4 channels of 16 bits give 8 bytes a pixel,
  // and a width of 100 gives rows of 800 bytes.
  const size_t pixel = (size_t)channels * bits / 8, rowbytes = width * pixel;
  if (s.tile_width)
    {
      TIFFSetField(tif, TIFFTAG_TILEWIDTH, (uint32_t)s.tile_width);
      TIFFSetField(tif, TIFFTAG_TILELENGTH, (uint32_t)s.tile_height);
      // TIFF stores each tile at full size, even where it hangs over the right or bottom edge, so
      // the buffer never shrinks to the image.
      std::vector<guchar> tile(s.tile_width * s.tile_height * pixel);
      for (int ty = 0; ty < height; ty += s.tile_height)
        for (int tx = 0; tx < width; tx += s.tile_width)
          {
            // Without the clearing, an edge tile's padding would keep pixels of the tile before
            // it. With 48 x 32 tiles on a 100 x 75 image, the last tile starts at 96, 64 and holds
            // just 4 x 11 pixels of the image.
            std::fill(tile.begin(), tile.end(), 0);
            for (int y = ty; y < std::min(height, ty + s.tile_height); y++)
              std::memcpy(&tile[(y - ty) * s.tile_width * pixel], pixels + y * rowbytes + tx * pixel,
                          std::min(s.tile_width, width - tx) * pixel);
            ASSERT_GE(TIFFWriteTile(tif, tile.data(), tx, ty, 0, 0), 0);
          }
    }
  else
    {
      // The strip height must be set before the first row is written. The last strip may be
      // shorter: 131 rows in strips of 7 make 18 full strips and one of 5 rows. Rows go in
      // ascending order, as compressed strips can't be filled at random.
      TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, (uint32_t)s.rows_per_strip);
      for (int y = 0; y < height; y++)
        ASSERT_GE(TIFFWriteScanline(tif, const_cast<guchar *>(pixels + y * rowbytes), y, 0), 0);
    }
  // Closing flushes the last strip and writes the directory; until then the file can't be read
  // back.
  TIFFClose(tif);
}

void file_put(const std::string &path, const Image &image, const Storage &s)
{
  std::string error;
  // image_save offers no say here over strips or tiles, so the cases that name a layout are
  // written through libtiff directly, at 8 bits a sample.
  if (s.rows_per_strip || s.tile_width)
    tiff_put(path, image.width, image.height, image_bpp(image), 8, false, image.pixels.data(), s);
  else
    ASSERT_TRUE(image_save(path, image, &error)) << error;
}

TEST_F(CliStream, RowsAtTheEdgesOfStripsTilesAndBandsMatchTheReference)
{
  struct Case
  {
    const char *name;
    int width, height;
    GimpImageType type;
    Storage storage;
    reference::Rect rect;  // width 0: the whole image
    // Passed both to the command as --tile-size and to the reference, so that the two work on the
    // same tile grid.
    int tile;
  };
  // The numbers place edges on purpose. With tiles of 64, a box over rows 70 to 99 starts and ends
  // inside the second tile row, which covers 64 to 127, while 131 rows leave a last tile row of 3
  // that also falls amid strips of 7.
  const Case cases[] = {
      {"one row", 90, 1, GIMP_RGB_IMAGE, {".png"}, {}, 64},
      {"one column", 1, 90, GIMP_GRAY_IMAGE, {".tif", 7}, {}, 64},
      {"one tile", 64, 64, GIMP_RGB_IMAGE, {".png"}, {}, 64},
      {"strips of 7 rows", 100, 131, GIMP_RGBA_IMAGE, {".tif", 7}, {}, 64},
      {"partial edge tiles", 100, 75, GIMP_RGB_IMAGE, {".tif", 0, 48, 32}, {}, 64},
      {"small tiles", 70, 129, GIMP_GRAYA_IMAGE, {".tif", 0, 16, 16}, {}, 128},
      {"box from mid tile row", 150, 140, GIMP_RGB_IMAGE, {".png"}, {10, 70, 100, 30}, 64},
      {"box to the bottom", 130, 200, GIMP_GRAY_IMAGE, {".tif", 7}, {0, 150, 130, 50}, 64},
      {"box of one pixel", 80, 90, GIMP_RGBA_IMAGE, {".png"}, {79, 0, 1, 1}, 64},
      // JPEG is lossy: judged from the decoded input.
      {"JPEG", 97, 65, GIMP_GRAY_IMAGE, {".jpg"}, {}, 64},
  };
  // Advanced for each output format too, so the PNG and TIFF runs of one case work on different
  // pixels. The fixed start keeps failures repeatable.
  unsigned seed = 290;
  for (const Case &c : cases)
    for (const char *out_extension : {".png", ".tif"})
      {
        SCOPED_TRACE(std::string(c.name) + " into " + out_extension);
        const std::string in = path(std::string("in") + c.storage.extension);
        const std::string out = path(std::string("out") + out_extension);
        file_put(in, image_random(c.width, c.height, c.type, seed++), c.storage);
        const Image input = image_loaded(in);

        std::vector<std::string> args = {in, out, "--tile-size", std::to_string(c.tile)};
        // The reference needs a real rectangle, so width 0 is spelled out as the full image for
        // it. The command gets no --rect in that case, which also exercises its default.
        const reference::Rect rect =
            c.rect.width ? c.rect : reference::Rect{0, 0, c.width, c.height};
        if (c.rect.width)
          {
            args.push_back("--rect");
            for (int v : {rect.x, rect.y, rect.width, rect.height})
              args.push_back(std::to_string(v));
          }
        for (const std::string &arg : settings_args())
          args.push_back(arg);
        ASSERT_EQ(sharpen(args), 0);

        const Image output = image_loaded(out);
        EXPECT_EQ(output.type, c.type);
        // Every byte must be equal; unlike the deeper test below, there is no tolerance.
        EXPECT_EQ(output.pixels, expected_run(as_reference(input), SETTINGS, rect, c.tile));
      }
}

TEST_F(CliStream, DeeperRowsAtTheEdgesOfTilesAndBandsMatchTheReference)
{
  struct Case
  {
    const char *name;
    // ncolors counts the channels without alpha, so 4 channels with 3 colours is RGB with alpha,
    // and 2 with 1 is grey with alpha.
    int width, height, channels, ncolors;
    bool floating;
    Storage storage;
    reference::Rect rect;  // width 0: the whole image
  };
  const Case cases[] = {
      {"one row", 90, 1, 3, 3, false, {".tif", 1}, {}},
      {"partial edge tiles", 100, 75, 4, 3, false, {".tif", 0, 48, 32}, {}},
      {"strips of 7 rows", 60, 131, 1, 1, true, {".tif", 7}, {}},
      {"box from mid tile row", 150, 140, 2, 1, true, {".tif", 0, 16, 16}, {10, 70, 100, 30}},
      {"box to the bottom", 70, 200, 3, 3, false, {".tif", 7}, {5, 150, 60, 50}},
  };
  const reference::Filter filter = designed_filter(SETTINGS);
  unsigned seed = 390;
  for (const Case &c : cases)
    {
      SCOPED_TRACE(c.name);
      // Floating-point files hold values beyond 0 .. 1 as well.
      float_reference::Image values =
          float_reference::random_image(c.width, c.height, c.channels, c.ncolors,
                                        c.floating ? -0.3 : 0.0, c.floating ? 1.4 : 1.0, seed++);
      std::vector<guchar> bytes;
      // Each value is replaced by what the file can really hold, so the reference starts from the
      // same input as the command. At 16 bits 0.5 becomes 32767.5, is rounded to 32768 and goes
      // back as about 0.5000076. Floats lose the digits beyond single precision in the same way.
      for (double &v : values.pixels)
        if (c.floating)
          {
            const float f = (float)v;
            v = f;
            bytes.insert(bytes.end(), (const guchar *)&f, (const guchar *)&f + sizeof f);
          }
        else
          {
            const guint16 u = (guint16)std::lround(v * 65535);
            v = u / 65535.0;
            bytes.insert(bytes.end(), (const guchar *)&u, (const guchar *)&u + sizeof u);
          }
      tiff_put(path("in.tif"), c.width, c.height, c.channels, c.floating ? 32 : 16, c.floating,
               bytes.data(), c.storage);

      std::vector<std::string> args = {path("in.tif"), path("out.tif")};
      const reference::Rect rect =
          c.rect.width ? c.rect : reference::Rect{0, 0, c.width, c.height};
      if (c.rect.width)
        {
          args.push_back("--rect");
          for (int v : {rect.x, rect.y, rect.width, rect.height})
            args.push_back(std::to_string(v));
        }
      for (const std::string &arg : settings_args())
        args.push_back(arg);
      ASSERT_EQ(sharpen(args), 0);

      const deep_file::Contents got = deep_file::read(path("out.tif"));
      // Integer samples are compared on their 0 to 65535 scale; floats pass 0 for it and are held
      // to the tolerance of 1e-6.
      EXPECT_EQ("", float_reference::first_difference(
                        float_reference::expected_image(values, filter, rect), got.values,
                        c.floating ? 0 : 65535, 1e-6));
    }
}

TEST_F(CliStream, AJpegSideBeyondLibjpegsIsRefusedBeforeTheWork)
{
  std::string error;
  // One pixel over the limit that the message names, and a single row high to keep the input
  // small.
  ASSERT_TRUE(image_save(path("wide.png"), image_random(65501, 1, GIMP_GRAY_IMAGE, 3), &error));
  const CliOutput r = cli_call(cmd_sharpen, {"sharpen", path("wide.png"), path("wide.jpg")});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(lines_of(r.err).size(), 1u) << r.err;
  EXPECT_NE(r.err.find("at most 65500 pixels a side"), std::string::npos) << r.err;
  // The input alone may remain in the folder: the refusal must leave neither an output nor a
  // temporary file behind.
  EXPECT_EQ(entries(), std::vector<std::string>({"wide.png"}));
}

// A PNG whose text chunk comes after its pixels, written by libpng.
void png_put_text_after_pixels(const std::string &path, const Image &image)
{
  FILE *file = std::fopen(path.c_str(), "wb");
  ASSERT_NE(file, nullptr);
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  png_init_io(png, file);
  png_set_IHDR(png, info, image.width, image.height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  // Has to come before png_set_text: text already in the info struct at this point would be
  // written ahead of the pixels. What is added later goes out with png_write_end, after them.
  png_write_info(png, info);
  for (int y = 0; y < image.height; y++)
    png_write_row(png, &image.pixels[(size_t)y * image.width * 3]);
  png_text text = {};
  text.compression = PNG_TEXT_COMPRESSION_NONE;
  text.key = const_cast<char *>("Comment");
  text.text = const_cast<char *>("written after the pixels");
  png_set_text(png, info, &text, 1);
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  std::fclose(file);
}

TEST_F(CliStream, APngsTextAfterItsPixelsIsKept)
{
  const Image input = image_random(70, 50, GIMP_RGB_IMAGE, 7);
  png_put_text_after_pixels(path("in.png"), input);
  std::vector<std::string> args = {path("in.png"), path("out.png")};
  for (const std::string &arg : settings_args())
    args.push_back(arg);
  ASSERT_EQ(sharpen(args), 0);

  const Image output = image_loaded(path("out.png"));
  ASSERT_EQ(output.metadata.texts.size(), 1u);
  EXPECT_EQ(output.metadata.texts[0].key, "Comment");
  EXPECT_EQ(output.metadata.texts[0].text, "written after the pixels");
  // No --tile-size is given, and the whole 70 x 50 image fits within one tile of 128.
  EXPECT_EQ(output.pixels, expected_run(as_reference(input), SETTINGS, {0, 0, 70, 50}, 128));
}

// The tall image's pixels, made again for any rows: no two rows alike.
void tall_rows(int width, int y0, int y1, guchar *to)
{
  // Each byte depends on its column and row alone, so any range can be rebuilt without the rows
  // before it. Here x counts bytes, not pixels. For x = 0, y = 1 the product shifted by 24 is 158,
  // and 13 more gives 171.
  for (int y = y0; y < y1; y++)
    for (int x = 0; x < width * 3; x++)
      *to++ = (guchar)((x * 7 + y * 13 + ((x ^ y) * 2654435761u >> 24)) & 255);
}

TEST_F(CliStream, ATallImageRunsInMemoryFarBelowItsSize)
{
  // The quarantine of freed memory would count against the limit.
  if (sanitized())
    GTEST_SKIP() << "AddressSanitizer keeps freed rows";
  // 216 MB of pixels: the whole-image run held them twice.
  const int width = 2400, height = 30000;
  // Two copies of the pixels would take 432 MB and can't fit, so a run that holds input and output
  // whole fails here.
  const long limit_mb = 320;
  {
    TIFF *tif = TIFFOpen(path("tall.tif").c_str(), "w");
    ASSERT_NE(tif, nullptr);
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, (uint32_t)width);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, (uint32_t)height);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, (uint16_t)3);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, (uint16_t)8);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, (uint32_t)16);
    // One row is made and written at a time, so the test doesn't hold the image either.
    std::vector<guchar> row((size_t)width * 3);
    for (int y = 0; y < height; y++)
      {
        tall_rows(width, y, y + 1, row.data());
        ASSERT_GE(TIFFWriteScanline(tif, row.data(), y, 0), 0);
      }
    TIFFClose(tif);
  }
  std::vector<std::string> args = {"sharpen", path("tall.tif"), path("out.tif")};
  for (const std::string &arg : settings_args())
    args.push_back(arg);
  // Runs the program as a process of its own, so that the memory limit applies to it and not to
  // the test.
  const CliResult r = cli_finish(cli_start(NITIDOR_CLI, args, {}, true, limit_mb));
  ASSERT_EQ(r.status, 0) << r.err;

  // The filter is local: rows in the middle, from a crop around them.
  const int y0 = 17000, rows = 40, margin = 12;
  // The crop has 64 rows, 16988 to 17051. Its top and bottom rows lack the neighbours they have in
  // the tall image, so 12 on each side serve only as context. It keeps the full width, so the left
  // and right edges behave alike in both.
  Image crop = {width, rows + 2 * margin, GIMP_RGB_IMAGE,
                std::vector<guchar>((size_t)width * 3 * (rows + 2 * margin))};
  tall_rows(width, y0 - margin, y0 + rows + margin, crop.pixels.data());
  const std::vector<guchar> expected =
      expected_run(as_reference(crop), SETTINGS, {0, 0, crop.width, crop.height}, 128);

  Image header;
  std::string error;
  std::unique_ptr<RowReader> reader = image_open(path("out.tif"), &header, &error, 1u << 30);
  ASSERT_TRUE(reader) << error;
  ASSERT_EQ(header.height, height);
  const size_t rowbytes = (size_t)width * 3;
  // Rows come in order from the top, so the 17000 above the wanted ones are read and dropped; the
  // next read continues at row 17000.
  std::vector<guchar> got(rowbytes * y0);
  ASSERT_TRUE(reader->read(got.data(), y0));
  got.resize(rowbytes * rows);
  ASSERT_TRUE(reader->read(got.data(), rows));
  // Skips the 12 margin rows, 86400 bytes, at the start of the expected pixels. The comparison
  // ends with got, so the lower margin is left out too.
  EXPECT_TRUE(std::equal(got.begin(), got.end(), expected.begin() + margin * rowbytes));
}

TEST_F(CliStream, PixelsBeyondTheClassicOffsetsGoIntoABigTiff)
{
  // 4.35 GB of RGBA pixels, all zero: a small file, past the classic limit.
  const int width = 34000, height = 32000;
  // The header carries no pixels; they reach the writer band by band.
  Image header = {width, height, GIMP_RGBA_IMAGE, {}};
  header.metadata.tiff_compression = COMPRESSION_ADOBE_DEFLATE;
  std::string error;
  {
    ImageWriter writer;
    ASSERT_TRUE(writer.create(path("big.tif"), header, &error)) << error;
    // 250 divides 32000 into exactly 128 bands. Another height or band size must keep this, as the
    // loop always writes full bands.
    const std::vector<guchar> band((size_t)width * 4 * 250, 0);
    for (int y = 0; y < height; y += 250)
      ASSERT_TRUE(writer.write(band.data(), 250, &error)) << error;
    ASSERT_TRUE(writer.commit(&error)) << error;
  }
  TIFF *tif = TIFFOpen(path("big.tif").c_str(), "r");
  ASSERT_NE(tif, nullptr);
  // 34000 x 32000 x 4 is 4,352,000,000 bytes, above the 4,294,967,296 that 32-bit offsets span.
  // Deflate makes the file far smaller, yet the format is settled before that size is known.
  EXPECT_TRUE(TIFFIsBigTIFF(tif));
  TIFFClose(tif);

  Image read;
  std::unique_ptr<RowReader> reader = image_open(path("big.tif"), &read, &error, 1ull << 31);
  ASSERT_TRUE(reader) << error;
  EXPECT_EQ(read.width, width);
  EXPECT_EQ(read.height, height);
  // Filled with 1, so the zeros found below must have come from the reader.
  std::vector<guchar> row((size_t)width * 4, 1);
  for (int y = 0; y < height; y++)
    ASSERT_TRUE(reader->read(row.data(), 1)) << reader->error;
  // Looks at the last row, whose uncompressed position, 31999 x 136000 = 4,351,864,000, lies
  // beyond 32 bits.
  EXPECT_TRUE(std::all_of(row.begin(), row.end(), [](guchar v) { return v == 0; }));
  EXPECT_TRUE(reader->end());
}

}  // namespace
