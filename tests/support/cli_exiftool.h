// What exiftool, a reader of its own, finds in an image file: the judge of
// the metadata nitidor-cli keeps.
#pragma once

#include <string>
#include <vector>

// The tags, one "[GROUP] NAME : VALUE" a line, sorted; those of the file
// system, of exiftool itself and those it derives are left out. Fails the
// current test when exiftool cannot be run.
std::vector<std::string> exiftool_tags(const std::string &path);

// A PNG's chunk types in the order of the file, its pixel data left out.
std::vector<std::string> exiftool_png_chunks(const std::string &path);

// Writes the tags given as exiftool's arguments (-Title=T ...) into the file.
void exiftool_write(const std::string &path, std::vector<std::string> tags);
