// What the loaders' fuzz targets share: the bytes as a file each loader can
// open, and a pixel limit that keeps each run small.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Images beyond this are refused at once, as --max-pixels would.
const unsigned long long FUZZ_MAX_PIXELS = 1 << 22;

// A memory file holding the bytes, and its path; closed by its destructor.
struct FuzzFile
{
  int fd;
  std::string path;
  FuzzFile(const uint8_t *data, size_t size);
  ~FuzzFile();
};
