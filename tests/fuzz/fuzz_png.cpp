// The PNG loader on arbitrary bytes: it may refuse them, but never crash,
// read out of bounds or leak.
#include <cstdio>

#include "cli/codec.h"
#include "fuzz_loader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
  FuzzFile f(data, size);
  FILE *file = fopen(f.path.c_str(), "rb");
  Image image;
  std::string error;
  std::vector<std::string> lost;
  png_load(file, f.path, FUZZ_MAX_PIXELS, &image, &error, &lost);
  fclose(file);
  return 0;
}
