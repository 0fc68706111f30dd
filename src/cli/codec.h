// The formats behind the image front (imageio.h): one reader and writer per
// format file, and the checks they share. Readers report failures as one
// sentence naming the file; writers as the bare cause, which the front wraps.
#pragma once

#include <cstdio>
#include <string>

#include "cli/imageio.h"
#include "common/layout.h"

std::string quoted(const std::string &path);
GimpImageType layout_for_channels(int channels);
// Refuses an image without pixels or one too large for the engine.
bool size_check(const std::string &path, guint64 width, guint64 height, int channels,
                std::string *error);
std::string depth_refusal(const std::string &path, int bits);

bool png_load(FILE *file, const std::string &path, Image *image, std::string *error);
bool png_save(FILE *file, const Image &image, std::string *why);

bool jpeg_load(FILE *file, const std::string &path, Image *image, std::string *error);
bool jpeg_save(FILE *file, const Image &image, std::string *why);

bool tiff_load(const std::string &path, Image *image, std::string *error);
// Writes to fd, which it closes.
bool tiff_save(int fd, const std::string &path, const Image &image, std::string *why);
