// Image files for nitidor-cli: PNG, TIFF and JPEG in the four layouts the
// plug-in works on, at 8 bits, 16-bit PNG and TIFF and 32-bit floating-point
// TIFF, and the way between an image and a drawable of the in-memory host, on
// which the CLI runs the plug-in.
#pragma once

#include <libgimp/gimp.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "cli/temp_file.h"
#include "host/memhost.h"

// A PNG's text chunk (tEXt, zTXt or iTXt) other than the XMP and IPTC ones,
// or a JPEG's comment, which travels as the text "Comment".
struct ImageText
{
  std::string key;
  std::string text;     // Latin-1, or UTF-8 when international
  bool compressed;      // zTXt, or a compressed iTXt
  bool international;   // iTXt
  std::string language, translated_key;  // iTXt only
};

// A PNG's colour chunks besides the ICC profile, in its fixed-point units
// (the value times 100000).
struct PngColour
{
  int gamma = 0;  // gAMA, 0 for none
  bool has_chromaticities = false;
  int chromaticities[8] = {};  // cHRM: white x, y, then red, green, blue x, y
  int srgb_intent = -1;        // sRGB's rendering intent, -1 for none
};

// What a file holds besides its pixels, and how they were stored; carried
// from the input to the output, where the output's format can hold it.
struct ImageMetadata
{
  std::vector<guchar> icc;   // ICC colour profile
  std::vector<guchar> exif;  // EXIF as a TIFF-structured block (no "Exif" prefix)
  std::vector<guchar> xmp;   // XMP packet
  // A JPEG's extended XMP: each marker's GUID, length, offset and part of the
  // rest of the packet, as it stands; kept only into JPEG.
  std::vector<std::vector<guchar>> xmp_extension;
  std::vector<guchar> iptc;  // Photoshop image resources holding the IPTC record
  std::vector<ImageText> texts;  // in the file's order
  PngColour png_colour;
  int orientation = 0;       // 1 to 8 as in TIFF and EXIF, 0 when not given
  // Pixels per unit; unit 0 gives only the aspect, 1 is the inch, 2 the centimetre.
  double x_resolution = 0, y_resolution = 0;
  int resolution_unit = 0;  // meaningful only when x_resolution > 0
  int jpeg_quality = 0;     // 1 to 100, estimated from a JPEG's tables; 0 for other files
  int jpeg_h_sampling = 1, jpeg_v_sampling = 1;  // the luma's sampling factors
  int tiff_compression = 0;                      // the TIFF compression scheme, 0 for other files
  bool tiff_ycbcr =
      false;  // a JPEG-compressed TIFF stored as YCbCr, subsampled as the luma's factors say
};

// The samples' type, kept from the input to the output.
enum ImageDepth
{
  IMAGE_U8,
  IMAGE_U16,    // in the machine's byte order
  IMAGE_FLOAT,  // IEEE single precision, not clamped
};

struct Image
{
  int width;
  int height;
  GimpImageType type;  // GIMP_RGB_IMAGE, GIMP_RGBA_IMAGE, GIMP_GRAY_IMAGE or GIMP_GRAYA_IMAGE
  std::vector<guchar> pixels;  // height rows of width * bpp bytes, no gaps, alpha not premultiplied
  ImageMetadata metadata = {};
  ImageDepth depth = IMAGE_U8;
};

// The largest image read unless the caller allows more: 200 megapixels, which
// holds any camera's photo and keeps a hostile header from costing gigabytes.
const guint64 IMAGE_MAX_PIXELS = 200000000;
// zlib's level for PNG output: on photographs files about a tenth larger
// than its smallest, written in about two thirds of the time.
const int IMAGE_PNG_LEVEL = 3;

// Bytes per sample of the image's depth, and per pixel of its layout.
int image_sample_bytes(const Image &image);
int image_bpp(const Image &image);

// The image's values rounded to 8 bits (floating-point ones clamped to 0 .. 1
// first), for what works on 8-bit pixels only; an 8-bit image as it is.
Image image_8bit(const Image &image);
// The same for width pixels of row y from column x, into dst.
void image_row_8bit(const Image &image, int x, int y, int width, guchar *dst);

// A file's rows read top to bottom, after its header and metadata, which
// opening it gives. A failure leaves one sentence naming the file in error;
// nothing more may be read then.
class RowReader
{
public:
  virtual ~RowReader();
  // The next n rows, packed, into dst.
  virtual bool read(guchar *dst, int n) = 0;
  // All the rows into *pixels, grown as they arrive, so that a header that
  // promises more than the file holds costs little.
  virtual bool read_all(std::vector<guchar> *pixels, size_t rowbytes, int height);
  // After the last row: what follows the pixels in the file.
  virtual bool end() { return true; }
  std::string error;
  std::vector<std::string> lost;  // metadata left out, as image_load warns of it
  FILE *file = nullptr;           // closed with the reader
};

// A file's rows written top to bottom, after its header and metadata, which
// creating it wrote. A failure leaves the bare cause in why.
class RowWriter
{
public:
  virtual ~RowWriter() = default;
  virtual bool write(const guchar *src, int n) = 0;
  // After the last row.
  virtual bool end() = 0;
  std::string why;
};

// Reads a PNG, TIFF or JPEG file, told apart by its first bytes. Palette and
// low-depth grey PNGs are expanded to 8 bits (a transparent colour becomes
// alpha); TIFFs with premultiplied alpha are brought back to straight alpha.
// JPEG-compressed YCbCr TIFFs are read as RGB. 16-bit PNGs and TIFFs and
// 32-bit floating-point TIFFs keep their depth; other depths, CMYK, palette
// TIFFs, extra channels other than alpha, images of more than max_pixels
// pixels and files the libraries call damaged are refused.
// Memory is taken as pixel data arrives, so a header that promises more than
// the file holds costs little. On failure returns false, leaves *image as it
// was and sets *error to one sentence naming the file (no final period).
bool image_load(const std::string &path, Image *image, std::string *error,
                guint64 max_pixels = IMAGE_MAX_PIXELS);

// Opens the file as image_load reads it, *header getting all of the image
// but its pixels; rows are then read in order through the reader (memory
// follows the width, but for an interlaced PNG and a progressive JPEG, which
// the libraries decode whole) and its end() says whether all went well,
// warning of metadata left out. nullptr, with *error set, on failure.
std::unique_ptr<RowReader> image_open(const std::string &path, Image *header, std::string *error,
                                      guint64 max_pixels = IMAGE_MAX_PIXELS);
// The reader's end, which warns of metadata left out after the pixels.
bool image_read_end(RowReader *reader, const std::string &path, std::string *error);
// All the rows of a file just opened into *image, which holds its header,
// and the reader's end.
bool image_read_all(RowReader *reader, const std::string &path, Image *image, std::string *error);

// Writes the image in the format its extension names (.png, .tif, .tiff, .jpg,
// .jpeg, in any case; JPEG grey or RGB at 8 bits only, PNG not in floating
// point) in the image's depth, with the metadata the format can
// hold. JPEG takes the metadata's quality and sampling (95 and 4:4:4 when it
// has none), TIFF its compression (Deflate when it has none). The file is
// replaced atomically: written under a temporary name in the same folder,
// then renamed, so a failure, the file-size limit or a signal that ends the
// process leaves neither a partial file nor the temporary. A replaced file's
// permissions are kept, never a set-user-ID, set-group-ID or sticky bit; a
// symbolic link is replaced, the file it points to left as it is.
struct ImageSaveOptions
{
  int jpeg_quality = 0;             // 1 to 100; 0 keeps the input's estimate (95 without one)
  int png_level = IMAGE_PNG_LEVEL;  // zlib's 0 (none) to 9 (smallest)
};
bool image_save(const std::string &path, const Image &image, std::string *error,
                const ImageSaveOptions &options = {});

// image_save a band of rows at a time: create() writes the header and
// metadata of the header image (whose pixels are not used) under the
// temporary name, write() the rows in order, commit() renames the finished
// file over path; destroyed uncommitted, it leaves no file.
class ImageWriter
{
public:
  ~ImageWriter();
  bool create(const std::string &path, const Image &header, std::string *error,
              const ImageSaveOptions &options = {});
  bool write(const guchar *rows, int n, std::string *error);
  bool commit(std::string *error);

private:
  bool fail(std::string *error);
  std::string path_;
  TempFile temp_ = {"", -1};
  FILE *file_ = nullptr;
  std::unique_ptr<RowWriter> rows_;
  std::vector<std::string> lost_;
};

// Copies the file at from to path byte for byte, replacing path as
// image_save does (atomically, signals leaving no temporary).
bool image_file_copy(const std::string &from, const std::string &path, std::string *error);

// Whether path's extension names the format of the file at from, which
// must be an image file image_load reads.
bool image_format_kept(const std::string &from, const std::string &path);

// Why image_save would refuse an image of this layout and depth at path (an
// extension that names no format, alpha, more than 8 bits or a side longer
// than JPEG_SIDE_MAX into JPEG,
// floating point into PNG, or a folder that is missing or not writable), or
// the empty string; lets a command refuse before it does any work.
std::string image_save_refusal(const std::string &path, GimpImageType type,
                               ImageDepth depth = IMAGE_U8, guint64 width = 0,
                               guint64 height = 0);
// libjpeg's largest side.
const guint64 JPEG_SIDE_MAX = 65500;

// The rows of a streamed drawable of the in-memory host read from a file,
// and its result's rows written to another; error holds the failure.
class ImageStream : public memhost::RowSource, public memhost::RowSink
{
public:
  ImageStream(RowReader *reader, ImageWriter *writer) : reader_(reader), writer_(writer) {}
  bool read(guchar *rows, int n) override;
  bool write(const guchar *rows, int n) override;
  // A drawable of the header's size and layout over the stream.
  gint32 drawable(const Image &header);
  std::string error;

private:
  RowReader *reader_;
  ImageWriter *writer_;
};

// A new drawable of the in-memory host holding the image's pixels: an 8-bit
// one, or for a deeper image one of a 16-bit or floating-point precision (the
// values as stored, perceptual for 16 bits, linear for floating point), whose
// GEGL buffer holds them.
gint32 image_to_drawable(const Image &image);
// The same, the image's pixels given up: they move into an 8-bit drawable, or
// are freed once a deeper one's buffer holds them. The image keeps its size,
// layout, depth and metadata.
gint32 image_pixels_to_drawable(Image *image);
// The drawable's pixels back into the image made from it, which has none.
void image_pixels_from_drawable(Image *image, gint32 drawable_id);
// The drawable's pixels as an image of its depth; the drawable must be in one
// of the four layouts, at 8 bits or of a precision image_to_drawable makes.
Image drawable_to_image(gint32 drawable_id);
