// Image files for nitidor-cli: PNG, TIFF and JPEG in the four 8-bit layouts
// the plug-in works on, and the way between an image and a drawable of the
// in-memory host, on which the CLI runs the plug-in.
#pragma once

#include <libgimp/gimp.h>

#include <string>
#include <vector>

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

struct Image
{
  int width;
  int height;
  GimpImageType type;  // GIMP_RGB_IMAGE, GIMP_RGBA_IMAGE, GIMP_GRAY_IMAGE or GIMP_GRAYA_IMAGE
  std::vector<guchar> pixels;  // height rows of width * bpp bytes, no gaps, alpha not premultiplied
  ImageMetadata metadata = {};
};

// The largest image read unless the caller allows more: 200 megapixels, which
// holds any camera's photo and keeps a hostile header from costing gigabytes.
const guint64 IMAGE_MAX_PIXELS = 200000000;
// zlib's level for PNG output: on photographs files about a tenth larger
// than its smallest, written in about two thirds of the time.
const int IMAGE_PNG_LEVEL = 3;

// Bytes per pixel of the image's layout.
int image_bpp(const Image &image);

// Reads a PNG, TIFF or JPEG file, told apart by its first bytes. Palette and
// low-depth grey PNGs are expanded to 8 bits (a transparent colour becomes
// alpha); TIFFs with premultiplied alpha are brought back to straight alpha.
// JPEG-compressed YCbCr TIFFs are read as RGB. Deeper than 8 bits, floating
// point, CMYK, palette TIFFs, extra channels other than alpha, images of more
// than max_pixels pixels and files the libraries call damaged are refused.
// Memory is taken as pixel data arrives, so a header that promises more than
// the file holds costs little. On failure returns false, leaves *image as it
// was and sets *error to one sentence naming the file (no final period).
bool image_load(const std::string &path, Image *image, std::string *error,
                guint64 max_pixels = IMAGE_MAX_PIXELS);

// Writes the image in the format its extension names (.png, .tif, .tiff, .jpg,
// .jpeg, in any case; JPEG grey or RGB only) with the metadata the format can
// hold. JPEG takes the metadata's quality and sampling (95 and 4:4:4 when it
// has none), TIFF its compression (Deflate when it has none). The file is
// replaced atomically: written under a temporary name in the same folder,
// then renamed, so a failure or an interrupting SIGINT, SIGTERM or SIGHUP
// leaves neither a partial file nor the temporary. A replaced file's mode is
// kept.
struct ImageSaveOptions
{
  int jpeg_quality = 0;             // 1 to 100; 0 keeps the input's estimate (95 without one)
  int png_level = IMAGE_PNG_LEVEL;  // zlib's 0 (none) to 9 (smallest)
};
bool image_save(const std::string &path, const Image &image, std::string *error,
                const ImageSaveOptions &options = {});

// Why image_save would refuse an image of this layout at path (an extension
// that names no format, alpha into JPEG, or a folder that is missing or not
// writable), or the empty string; lets a command refuse before it does any
// work.
std::string image_save_refusal(const std::string &path, GimpImageType type);

// A new drawable of the in-memory host holding the image's pixels.
gint32 image_to_drawable(const Image &image);
// The same without a copy: the pixels move into the drawable, and the image
// keeps only its size, layout and metadata.
gint32 image_pixels_to_drawable(Image *image);
// The drawable's pixels as an image; the drawable must be in one of the four
// layouts.
Image drawable_to_image(gint32 drawable_id);
