// The TIFF loader on arbitrary bytes: it may refuse them, but never crash,
// read out of bounds or leak.
#include <cstdio>

#include "cli/codec.h"
#include "fuzz_loader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
  FuzzFile f(data, size);
  Image image;
  std::string error;
  std::vector<std::string> lost;
  tiff_load(f.path, FUZZ_MAX_PIXELS, &image, &error, &lost);
  return 0;
}
