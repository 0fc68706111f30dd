// Image files for nitidor-cli: PNG, TIFF and JPEG in the four 8-bit layouts
// the plug-in works on, and the way between an image and a drawable of the
// in-memory host, on which the CLI runs the plug-in.
#pragma once

#include <libgimp/gimp.h>

#include <string>
#include <vector>

struct Image
{
  int width;
  int height;
  GimpImageType type;          // GIMP_RGB_IMAGE, GIMP_RGBA_IMAGE, GIMP_GRAY_IMAGE or GIMP_GRAYA_IMAGE
  std::vector<guchar> pixels;  // height rows of width * bpp bytes, no gaps, alpha not premultiplied
};

// Bytes per pixel of the image's layout.
int image_bpp(const Image &image);

// Reads a PNG, TIFF or JPEG file, told apart by its first bytes. Palette and
// low-depth grey PNGs are expanded to 8 bits (a transparent colour becomes
// alpha); TIFFs with premultiplied alpha are brought back to straight alpha.
// Deeper than 8 bits, floating point, CMYK, palette TIFFs and extra channels
// other than alpha are refused. On failure returns false, leaves *image as it
// was and sets *error to one sentence naming the file (no final period).
bool image_load(const std::string &path, Image *image, std::string *error);

// Writes the image in the format its extension names (.png, .tif, .tiff, .jpg,
// .jpeg, in any case; JPEG at quality 95, grey or RGB only). The file is
// replaced atomically: written under a temporary name in the same folder,
// then renamed, so a failure leaves neither a partial file nor the temporary.
bool image_save(const std::string &path, const Image &image, std::string *error);

// Why image_save would refuse an image of this layout at path (an extension
// that names no format, or alpha into JPEG), or the empty string; lets a
// command refuse before it does any work.
std::string image_save_refusal(const std::string &path, GimpImageType type);

// A new drawable of the in-memory host holding the image's pixels.
gint32 image_to_drawable(const Image &image);
// The drawable's pixels as an image; the drawable must be in one of the four
// layouts.
Image drawable_to_image(gint32 drawable_id);
