// The formats behind the image front (imageio.h): one reader and writer per
// format file, and the checks they share. Readers report failures as one
// sentence naming the file; writers as the bare cause, which the front wraps.
#pragma once

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "cli/imageio.h"
#include "pixels/layout.h"

std::string quoted(const std::string &path);
GimpImageType layout_for_channels(int channels);
// Refuses an image without pixels, of more than max_pixels pixels, or too
// large for the engine.
bool size_check(const std::string &path, guint64 width, guint64 height, int channels,
                guint64 max_pixels, std::string *error);
// Grows the pixels to hold rows [0, rows) of the image, whose whole size the
// caller has reserved; memory is touched only for the rows added.
void image_rows_grow(Image *image, size_t rows);
// The refusal of samples of a kind the CLI does not read ("32-bit integer").
std::string depth_refusal(const std::string &path, const std::string &samples);

// The orientation an EXIF block gives (1 to 8), or 0 when it gives none.
int exif_orientation(const std::vector<guchar> &exif);
// The resolution IFD0 of an EXIF block gives, in ImageMetadata's units;
// nothing is set when it gives none.
void exif_resolution(const std::vector<guchar> &exif, double *x, double *y, int *unit);
// The smallest EXIF block that gives an orientation.
std::vector<guchar> exif_for_orientation(int orientation);

// One field of an IFD, its value in big-endian order.
struct ExifField
{
  guint16 tag, type;
  guint32 count;
  std::vector<guchar> value;
};
using ExifIfd = std::vector<ExifField>;
// An EXIF block taken apart: IFD0's fields and the EXIF, GPS and
// interoperability IFDs, without the pointers between them (laying them out
// adds those). IFD1, the thumbnail, is left out.
struct ExifParts
{
  ExifIfd ifd0, exif, gps, interop;
  // What taking the block apart left out: fields whose values cannot be
  // read, fields beyond the bound on all values, pointers not followed, and
  // named losses (a large maker note).
  size_t unreadable = 0, oversize = 0, pointers = 0;
  std::vector<std::string> lost;
  bool thumbnail = false;  // the block had an IFD1
};
// Copies bytes [at, at + n) of a TIFF-structured source to `to`; false past
// its end.
using ExifSource = std::function<bool(guint64 at, size_t n, guchar *to)>;
// False when the block has no readable IFD0.
bool exif_parse(const std::vector<guchar> &exif, ExifParts *parts);
// The EXIF IFD (with its interoperability IFD) and the GPS IFD at the given
// offsets (0 for none) of a classic TIFF source; false when neither is read.
bool exif_sub_ifds_read(const ExifSource &source, bool big, guint64 exif_at, guint64 gps_at,
                        ExifParts *parts);
// Appends to *lost a note on each kind of thing the parts left out of
// their block.
void exif_lost(const ExifParts &parts, std::vector<std::string> *lost);
// A big-endian block of the parts.
std::vector<guchar> exif_build(const ExifParts &parts);
// Appends the sub-IFDs to out, whose first byte is at file offset base, in
// the given byte order; their offsets (0 for none) go to *exif_at, *gps_at.
void exif_sub_ifds_write(const ExifParts &parts, bool big, guint32 base, std::vector<guchar> *out,
                         guint32 *exif_at, guint32 *gps_at);
// Appends the sub-IFDs to the classic TIFF file fd, whose IFD0 holds the
// EXIF and GPS pointer fields (as placeholders) for those the parts have,
// and points those fields at them.
bool exif_tiff_append(int fd, const ExifParts &parts, std::string *why);

// A bare IPTC record, as some files keep it, as the Photoshop image resource
// that holds it.
std::vector<guchar> iptc_resource(const guchar *record, size_t size);

// The text a JPEG's comment travels as.
const char COMMENT_KEY[] = "Comment";

// Readers and writers append to *lost a phrase for each block of metadata
// they leave out, rebuild or cut ("the XMP packet ... , left out"), which the
// front says in one warning line naming the file. Opening a file reads its
// header and metadata into *header (all of the image but its pixels); a
// writer's creation writes them. The readers read from file, which the
// caller keeps open; the TIFF writer closes fd.
std::unique_ptr<RowReader> png_open(FILE *file, const std::string &path, guint64 max_pixels,
                                    Image *header, std::string *error);
std::unique_ptr<RowWriter> png_create(FILE *file, const Image &header, int level,
                                      std::string *why, std::vector<std::string> *lost);

std::unique_ptr<RowReader> jpeg_open(FILE *file, const std::string &path, guint64 max_pixels,
                                     Image *header, std::string *error);
// quality 0 keeps the metadata's estimate, or 95 without one.
std::unique_ptr<RowWriter> jpeg_create(FILE *file, const Image &header, int quality,
                                       std::string *why, std::vector<std::string> *lost);

std::unique_ptr<RowReader> tiff_open(const std::string &path, guint64 max_pixels, Image *header,
                                     std::string *error);
std::unique_ptr<RowWriter> tiff_create(int fd, const std::string &path, const Image &header,
                                       std::string *why, std::vector<std::string> *lost);
// Whether pixels of this many bytes need BigTIFF's offsets.
bool tiff_needs_big(guint64 pixel_bytes);

// All the rows of an opened file into *image, which holds its header;
// memory is taken as the rows arrive.
bool rows_load(RowReader *reader, Image *image, std::string *error,
               std::vector<std::string> *lost);

// A whole file read as image_load reads it, from a file the caller keeps open.
bool png_load(FILE *file, const std::string &path, guint64 max_pixels, Image *image,
              std::string *error, std::vector<std::string> *lost);
bool jpeg_load(FILE *file, const std::string &path, guint64 max_pixels, Image *image,
               std::string *error, std::vector<std::string> *lost);
bool tiff_load(const std::string &path, guint64 max_pixels, Image *image, std::string *error,
               std::vector<std::string> *lost);
