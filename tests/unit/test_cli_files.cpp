// nitidor-cli sharpen as a process on hostile and damaged files, interrupted
// while saving, and started with a bad environment: one line of refusal,
// exit status 2, bounded memory, and no file written.
#include <gtest/gtest.h>

#include <glib.h>
#include <zlib.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <jpeglib.h>
#include <tiffio.h>

#include "cli/imageio.h"
#include "support/cli_fixture.h"
#include "support/cli_process.h"
#include "support/run_reference.h"

namespace
{

namespace fs = std::filesystem;
using Bytes = std::vector<guchar>;

// Peak memory a refusal may take: the program and its libraries, never the
// pixels a header claims.
const long REFUSAL_RSS_KB = 300 * 1024;

void file_put(const std::string &path, const Bytes &bytes)
{
  // The stream is a temporary, so the end of the statement flushes and closes the file before any
  // process is started on it.
  std::ofstream(path, std::ios::binary).write((const char *)bytes.data(), bytes.size());
}

// Keeps only the low 16 bits, as the byte casts drop the rest: 0x0102 becomes 01 02 when big, 02
// 01 when little.
void put16(Bytes *b, unsigned v, bool big)
{
  big ? b->insert(b->end(), {(guchar)(v >> 8), (guchar)v})
      : b->insert(b->end(), {(guchar)v, (guchar)(v >> 8)});
}

// The halves need the same order as the bytes inside them: little-endian 0x01020304 passes 0x0304
// first and gives 04 03 02 01.
void put32(Bytes *b, guint32 v, bool big)
{
  put16(b, big ? v >> 16 : v & 0xFFFF, big);
  put16(b, big ? v & 0xFFFF : v >> 16, big);
}

void put64(Bytes *b, guint64 v)
{
  put32(b, (guint32)v, false), put32(b, (guint32)(v >> 32), false);
}

// A little-endian TIFF of one directory whose entries each hold one value
// (tags ascending), followed by 256 bytes of pixel data that the offsets
// entries point at; classic or BigTIFF.
Bytes tiff_crafted(std::vector<std::pair<unsigned, guint64>> entries, bool bigtiff)
{
  // A classic entry is tag 2, type 2, count 4 and value 4 bytes; BigTIFF widens count and value to
  // 8 each. The directory follows the file header directly.
  const size_t entry_size = bigtiff ? 20 : 12, head = bigtiff ? 16 : 8;
  // An entry count comes before the entries and the offset of the next directory after them. Ten
  // classic entries take 2 + 120 + 4 = 126 bytes, so the pixel data starts at 134.
  const size_t ifd_size = (bigtiff ? 8 : 2) + entries.size() * entry_size + (bigtiff ? 8 : 4);
  const guint64 data = head + ifd_size;
  Bytes b = {'I', 'I'};
  if (bigtiff)
    {
      // After the version, BigTIFF states its offset size, 8, and a zero word, then the offset of
      // the first directory.
      put16(&b, 43, false), put16(&b, 8, false), put16(&b, 0, false), put64(&b, head);
      put64(&b, entries.size());
    }
  else
    {
      put16(&b, 42, false), put32(&b, head, false);
      put16(&b, entries.size(), false);
    }
  for (auto &[tag, value] : entries)
    {
      // Strip and tile offsets point at the data.
      if (tag == 273 || tag == 324)
        value = data;
      // Offsets and byte counts stay in the wide type even when small; other values take it only
      // from 65536 up, so a tile side of 64 is a SHORT and 1048576 is not.
      const bool is_short = value < 65536 && tag != 273 && tag != 279 && tag != 324 && tag != 325;
      put16(&b, tag, false);
      // Type 3 is SHORT, 4 is LONG and 16 is BigTIFF's LONG8.
      put16(&b, is_short ? 3 : bigtiff ? 16 : 4, false);
      // A SHORT sits in the first bytes of the value field. The zeros after it keep each entry at
      // entry_size, on which the data offset computed above depends.
      if (bigtiff)
        put64(&b, 1), is_short ? (put16(&b, value, false), put16(&b, 0, false), put32(&b, 0, false))
                               : put64(&b, value);
      else
        put32(&b, 1, false), is_short ? (put16(&b, value, false), put16(&b, 0, false))
                                      : put32(&b, (guint32)value, false);
    }
  // A next-directory offset of zero ends the chain.
  bigtiff ? put64(&b, 0) : put32(&b, 0, false);
  b.resize(b.size() + 256, 0x55);
  return b;
}

// Grey 8-bit, uncompressed, tiled or in strips.
std::vector<std::pair<unsigned, guint64>> tiff_tiled(guint64 width, guint64 height, guint64 tile)
{
  // The offset 0 under tag 324 is a placeholder that tiff_crafted replaces. The byte count 256
  // matches the data it appends, however large a tile is claimed.
  return {{256, width}, {257, height}, {258, 8},    {259, 1}, {262, 1},
          {277, 1},     {322, tile},   {323, tile}, {324, 0}, {325, 256}};
}

std::vector<std::pair<unsigned, guint64>> tiff_strips(guint64 width, guint64 height)
{
  // Rows per strip equals the height, so one strip covers the picture: 12000 x 12000 claims
  // 144,000,000 bytes and holds 256.
  return {{256, width}, {257, height}, {258, 8},      {259, 1},  {262, 1},
          {273, 0},     {277, 1},      {278, height}, {279, 256}};
}

Bytes file_bytes(const std::string &path)
{
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A 64 x 48 TIFF written by libtiff, grey 16-bit in strips of one row or
// RGBA float in Deflate tiles of 16 x 16, as bytes; the file is removed.
Bytes tiff_written(const std::string &path, bool tiled)
{
  const int W = 64, H = 48, spp = tiled ? 4 : 1, bps = tiled ? 32 : 16;
  TIFF *tif = TIFFOpen(path.c_str(), "w");
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, W);
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, H);
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, spp);
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, bps);
  TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, tiled ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK);
  TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  Bytes row((size_t)W * spp * bps / 8);
  for (size_t i = 0; i < row.size(); i++)
    row[i] = (guchar)(i * 7);
  if (tiled)
    {
      const uint16_t extra = EXTRASAMPLE_UNASSALPHA;
      TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, 1, &extra);
      TIFFSetField(tif, TIFFTAG_SAMPLEFORMAT, SAMPLEFORMAT_IEEEFP);
      TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_ADOBE_DEFLATE);
      TIFFSetField(tif, TIFFTAG_TILEWIDTH, 16);
      TIFFSetField(tif, TIFFTAG_TILELENGTH, 16);
      Bytes tile((size_t)16 * 16 * spp * bps / 8, 0);
      for (int y = 0; y < H; y += 16)
        for (int x = 0; x < W; x += 16)
          TIFFWriteTile(tif, tile.data(), x, y, 0, 0);
    }
  else
    {
      TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, 1);
      for (int y = 0; y < H; y++)
        TIFFWriteScanline(tif, row.data(), y, 0);
    }
  TIFFClose(tif);
  const Bytes b = file_bytes(path);
  fs::remove(path);
  return b;
}

// Sets the count of the little-endian TIFF's field `tag`, and its value when
// it is held in the entry.
Bytes tiff_field_set(Bytes b, unsigned tag, guint32 count, guint32 value = 0)
{
  auto get = [&](size_t at, int n) {
    guint32 v = 0;
    for (int i = 0; i < n; i++)
      v |= (guint32)b[at + i] << 8 * i;
    return v;
  };
  const size_t ifd = get(4, 4);
  for (size_t e = ifd + 2; e < ifd + 2 + 12 * get(ifd, 2); e += 12)
    if (get(e, 2) == tag)
      {
        for (int i = 0; i < 4; i++)
          b[e + 4 + i] = (guchar)(count >> 8 * i);
        if (value)
          for (int i = 0; i < (get(e + 2, 2) == 3 ? 2 : 4); i++)
            b[e + 8 + i] = (guchar)(value >> 8 * i);
      }
  return b;
}

// One Deflate tile as large as an image of 11584 x 11584 RGBA floats (2 GB),
// in a file of a few hundred bytes.
Bytes tiff_one_huge_tile(const std::string &path)
{
  Bytes b = tiff_written(path, true);
  for (unsigned tag : {256, 257, 322, 323})
    b = tiff_field_set(b, tag, 1, 11584);
  return b;
}

void png_chunk(Bytes *b, const char *type, const Bytes &data)
{
  put32(b, (guint32)data.size(), true);
  const size_t start = b->size();
  b->insert(b->end(), type, type + 4);
  b->insert(b->end(), data.begin(), data.end());
  // The checksum covers type and data but not the length, hence start is taken after the length
  // field. It has to be right, or a reader could refuse the chunk for its checksum instead of the
  // claim under test.
  put32(b, (guint32)crc32(0, b->data() + start, (uInt)(b->size() - start)), true);
}

// The signature, the header, one row's worth of data and the end.
Bytes png_header_only(guint32 width, guint32 height, int color_type, bool interlaced)
{
  Bytes b = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  Bytes ihdr;
  put32(&ihdr, width, true);
  put32(&ihdr, height, true);
  // Bit depth 8, colour type, compression 0, filter method 0, then the interlace flag.
  ihdr.insert(ihdr.end(), {8, (guchar)color_type, 0, 0, (guchar)interlaced});
  png_chunk(&b, "IHDR", ihdr);
  // The data inflates to a single zero byte, whatever size the header claims.
  const Bytes row = {0};
  Bytes idat(compressBound(row.size()));
  // On entry size is the room in the buffer, on return the compressed length, to which the buffer
  // is then cut.
  uLongf size = idat.size();
  compress(idat.data(), &size, row.data(), row.size());
  idat.resize(size);
  png_chunk(&b, "IDAT", idat);
  png_chunk(&b, "IEND", {});
  return b;
}

// A header, then an eXIf chunk whose length field claims 1.8 GB.
Bytes png_claiming_exif()
{
  Bytes b = png_header_only(16, 16, 2, false);
  // IHDR takes 4 + 4 + 13 + 4 = 25 bytes for length, type, data and checksum; the cut drops IDAT
  // and IEND.
  b.resize(8 + 25);  // signature and IHDR
  put32(&b, 1852460390u, true);
  b.insert(b.end(), {'e', 'X', 'I', 'f', 'M', 'M', 0, '*'});
  return b;
}

// A picture without its end, then a text chunk cut short after its type,
// whose length field claims 1.6 GB.
Bytes png_claiming_text_at_end()
{
  Bytes b = png_header_only(16, 16, 2, false);
  // An empty chunk is 12 bytes: length, type and checksum.
  b.resize(b.size() - 12);  // IEND
  put32(&b, 1616904229u, true);
  b.insert(b.end(), {'t', 'E', 'X', 't', 0});
  return b;
}

// A 96 x 96 RGB JPEG of noise, so its scan is long and dense.
Bytes jpeg_noise()
{
  const Image image = image_random(96, 96, GIMP_RGB_IMAGE, 5);
  jpeg_compress_struct c;
  jpeg_error_mgr err;
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  unsigned char *out = nullptr;
  unsigned long size = 0;
  // libjpeg allocates the output buffer and leaves it to the caller, who copies it and then
  // releases it with free.
  jpeg_mem_dest(&c, &out, &size);
  c.image_width = c.image_height = 96;
  c.input_components = 3;
  c.in_color_space = JCS_RGB;
  // The defaults are derived from in_color_space, so it must be set before this call.
  jpeg_set_defaults(&c);
  jpeg_start_compress(&c, TRUE);
  while (c.next_scanline < 96)
    {
      // next_scanline is advanced by jpeg_write_scanlines, which moves the row pointer and ends
      // the loop.
      JSAMPROW row = const_cast<guchar *>(image.pixels.data()) + c.next_scanline * 96 * 3;
      jpeg_write_scanlines(&c, &row, 1);
    }
  jpeg_finish_compress(&c);
  jpeg_destroy_compress(&c);
  Bytes b(out, out + size);
  free(out);
  return b;
}

// Where the marker's segment starts (at its 0xFF).
size_t marker_at(const Bytes &b, guchar marker)
{
  // The search starts behind the two-byte start-of-image marker, so a result of 0 can only mean
  // that nothing was found.
  for (size_t i = 2; i + 1 < b.size(); i++)
    if (b[i] == 0xFF && b[i + 1] == marker)
      return i;
  return 0;
}

size_t scan_start(const Bytes &b)
{
  const size_t sos = marker_at(b, 0xDA);
  // The big-endian segment length counts its own two bytes but not the marker. With three
  // components it is 12, and the coded data starts at sos + 14.
  return sos + 2 + (b[sos + 2] << 8 | b[sos + 3]);
}

Bytes jpeg_cut_mid_scan()
{
  Bytes b = jpeg_noise();
  // Half of the coded data goes, and the end-of-image marker is put back, so the decoder meets a
  // proper end too early rather than the end of the file.
  b.resize((scan_start(b) + b.size()) / 2);
  b.insert(b.end(), {0xFF, 0xD9});
  return b;
}

// Sixteen one-bits are no code of any table.
Bytes jpeg_bad_huffman()
{
  Bytes b = jpeg_noise();
  const size_t at = (scan_start(b) + b.size()) / 2;
  // Inside a scan 0xFF counts as data only when a zero byte follows. The eight bytes thus decode
  // to four of 0xFF, 32 one-bits in a row, while a code has at most 16.
  for (size_t i = 0; i < 8; i += 2)
    b[at + i] = 0xFF, b[at + i + 1] = 0x00;
  return b;
}

Bytes jpeg_claiming(unsigned width, unsigned height)
{
  Bytes b = jpeg_noise();
  // In the frame header the height is at offset 5 and the width at 7, after marker, length and
  // precision. 26000 is stored as 65 90 hex; the scan still holds 96 x 96 pixels.
  const size_t sof = marker_at(b, 0xC0);
  b[sof + 5] = (guchar)(height >> 8), b[sof + 6] = (guchar)height;
  b[sof + 7] = (guchar)(width >> 8), b[sof + 8] = (guchar)width;
  return b;
}

using CliFiles = CliFolderTest;

// One line that names the command, and nothing after it.
void expect_one_line(const std::string &err, const std::string &says)
{
  EXPECT_EQ(err.rfind("nitidor-cli sharpen: ", 0), 0u) << err;
  // The first newline being the last character proves a single line. On empty text both sides
  // would be npos, but the prefix check above fails then.
  EXPECT_EQ(err.find('\n'), err.size() - 1) << err;
  EXPECT_NE(err.find(says), std::string::npos) << err;
}

TEST_F(CliFiles, HostileFilesAreRefusedInOneLineWithBoundedMemory)
{
  struct Case
  {
    const char *name;
    Bytes bytes;
    const char *says;
  };
  const Case cases[] = {
      {"huge-tiles.tif", tiff_crafted(tiff_tiled(64, 64, 1048576), false), "tiles of"},
      {"strip-offsets-short.tif", tiff_field_set(tiff_written(path("base.tif"), false), 273, 8),
       "Incorrect count for \"StripOffsets\""},
      {"tile-offsets-short.tif", tiff_field_set(tiff_written(path("base.tif"), true), 324, 4),
       "Incorrect count for \"TileOffsets\""},
      {"big-tiles.tif", tiff_crafted(tiff_tiled(64, 64, 32768), false), "tiles of"},
      {"huge-tiles-bigtiff.tif", tiff_crafted(tiff_tiled(64, 64, 1048576), true), "tiles of"},
      {"header-only.tif", tiff_crafted(tiff_strips(12000, 12000), false), "damaged TIFF"},
      {"header-only-bigtiff.tif", tiff_crafted(tiff_strips(12000, 12000), true), "damaged TIFF"},
      {"cut-mid-scan.jpg", jpeg_cut_mid_scan(), "premature end of data segment"},
      {"bad-huffman.jpg", jpeg_bad_huffman(), "bad Huffman code"},
      {"claims-26000.jpg", jpeg_claiming(26000, 26000), "more than the limit"},
      {"claims-12000.jpg", jpeg_claiming(12000, 12000), "damaged or truncated JPEG"},
      {"claims-46340.png", png_header_only(46340, 46340, 0, false), "more than the limit"},
      {"header-only.png", png_header_only(12000, 12000, 6, false), "damaged or truncated PNG"},
      {"exif-claims-1.8GB.png", png_claiming_exif(), "more than the file holds"},
      {"text-claims-1.6GB-at-end.png", png_claiming_text_at_end(), "more than the file holds"},
      {"header-only-interlaced.png", png_header_only(12000, 12000, 6, true),
       "damaged or truncated PNG"},
  };
  for (const Case &c : cases)
    {
      SCOPED_TRACE(c.name);
      file_put(path(c.name), c.bytes);
      const CliResult r =
          cli_finish(cli_start(NITIDOR_CLI, {"sharpen", path(c.name), path("out.png")}, {}, true));
      EXPECT_EQ(r.signal, 0);
      EXPECT_EQ(r.status, 2);
      expect_one_line(r.err, c.says);
      EXPECT_LT(r.max_rss_kb, REFUSAL_RSS_KB);
      EXPECT_EQ(entries(), std::vector<std::string>({c.name})) << "nothing written";
      fs::remove(path(c.name));
    }
}

// An image this large may need its 2 GB, so the run goes without the cap
// on its address space: the tile's data must be refused before its buffer.
TEST_F(CliFiles, ATileLargerThanItsDataIsRefusedBeforeItsBufferIsTaken)
{
  file_put(path("huge-tile.tif"), tiff_one_huge_tile(path("base.tif")));
  const CliResult r =
      cli_finish(cli_start(NITIDOR_CLI, {"sharpen", path("huge-tile.tif"), path("out.tif")}));
  EXPECT_EQ(r.status, 2);
  expect_one_line(r.err, "tile 0 holds");
  EXPECT_LT(r.max_rss_kb, REFUSAL_RSS_KB);
  EXPECT_EQ(entries(), std::vector<std::string>({"huge-tile.tif"}));
}

TEST_F(CliFiles, AnInterruptedSaveLeavesNoTemporaryAndEndsByTheSignal)
{
  // Noise compresses slowly and badly: the save takes a while.
  std::string error;
  ASSERT_TRUE(image_save(path("in.tif"), image_random(3000, 2000, GIMP_RGB_IMAGE, 9), &error));
  for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGALRM})
    {
      SCOPED_TRACE(sig);
      const CliProcess p = cli_start(NITIDOR_CLI, {"sharpen", path("in.tif"), path("out.png"),
                                                   "--mat-size", "0", "--threads", "1"});
      bool saving = false;
      for (int i = 0; i < 20000 && !saving; i++)
        {
          for (const std::string &name : entries())
            saving = saving || name.rfind(".out.png.", 0) == 0;
          if (!saving)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
      ASSERT_TRUE(saving) << "the temporary never appeared";
      kill(p.pid, sig);
      const CliResult r = cli_finish(p);
      EXPECT_EQ(r.signal, sig);
      EXPECT_EQ(entries(), std::vector<std::string>({"in.tif"}));
    }
}

// The file-size limit does not end the run by SIGXFSZ, leaving the
// temporary: the write fails, and the run says so in one line.
TEST_F(CliFiles, ASaveBeyondTheFileSizeLimitFailsAndLeavesNoTemporary)
{
  std::string error;
  ASSERT_TRUE(image_save(path("in.png"), image_random(300, 200, GIMP_RGB_IMAGE, 4), &error));
  for (const char *out : {"out.png", "out.tif", "out.jpg"})
    {
      SCOPED_TRACE(out);
      // ulimit counts blocks of 512 bytes: 20 kB, far below the output.
      const CliResult r = cli_finish(cli_start(
          "/bin/sh", {"-c", "ulimit -f 40; exec \"$0\" \"$@\"", NITIDOR_CLI, "sharpen",
                      path("in.png"), path(out), "--mat-size", "1"}));
      EXPECT_EQ(r.signal, 0);
      EXPECT_NE(r.status, 0);
      expect_one_line(r.err, std::string("cannot write '") + path(out) + "': " + g_strerror(EFBIG));
      EXPECT_EQ(entries(), std::vector<std::string>({"in.png"}));
    }
}

// Control characters in a name are shown escaped, so a refusal stays one
// line.
TEST_F(CliFiles, ANameHoldingANewlineIsRefusedInOneLine)
{
  file_put(path("bad\nname.png"), {'n', 'o', 't'});
  const CliResult r = cli_finish(
      cli_start(NITIDOR_CLI, {"sharpen", path("bad\nname.png"), path("out\n.png")}));
  EXPECT_EQ(r.status, 2);
  expect_one_line(r.err, "bad\\x0aname.png");
  EXPECT_EQ(entries(), std::vector<std::string>({"bad\nname.png"}));
}

TEST_F(CliFiles, BadThreadCountsAndMissingFoldersAreRefusedBeforeTheWork)
{
  std::string error;
  ASSERT_TRUE(image_save(path("in.png"), image_random(20, 10, GIMP_RGB_IMAGE, 3), &error));
  struct Case
  {
    const char *what;
    std::vector<std::string> env;
    std::string out;
    const char *says;
  };
  // The input is valid in every case, so only the environment or the output folder can cause the
  // refusal, and the message must name the culprit.
  const Case cases[] = {
      {"zero threads", {"NITIDOR_THREADS=0"}, path("out.png"), "NITIDOR_THREADS"},
      {"threads not a number", {"NITIDOR_THREADS=abc"}, path("out.png"), "NITIDOR_THREADS"},
      {"missing folder", {}, path("absent/out.png"), "absent"},
  };
  for (const Case &c : cases)
    {
      SCOPED_TRACE(c.what);
      const CliResult r =
          cli_finish(cli_start(NITIDOR_CLI, {"sharpen", path("in.png"), c.out}, c.env));
      EXPECT_EQ(r.status, 2);
      EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
      EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;
      EXPECT_EQ(entries(), std::vector<std::string>({"in.png"}));
    }
}

}  // namespace
