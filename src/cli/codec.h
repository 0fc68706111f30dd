// The formats behind the image front (imageio.h): one reader and writer per
// format file, and the checks they share. Readers report failures as one
// sentence naming the file; writers as the bare cause, which the front wraps.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "cli/imageio.h"
#include "common/layout.h"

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
// The smallest EXIF block that gives an orientation.
std::vector<guchar> exif_for_orientation(int orientation);

bool png_load(FILE *file, const std::string &path, guint64 max_pixels, Image *image,
              std::string *error);
bool png_save(FILE *file, const Image &image, int level, std::string *why);

bool jpeg_load(FILE *file, const std::string &path, guint64 max_pixels, Image *image,
               std::string *error);
// quality 0 keeps the metadata's estimate, or 95 without one.
bool jpeg_save(FILE *file, const Image &image, int quality, std::string *why);

bool tiff_load(const std::string &path, guint64 max_pixels, Image *image, std::string *error);
// Writes to fd, which it closes.
bool tiff_save(int fd, const std::string &path, const Image &image, std::string *why);
