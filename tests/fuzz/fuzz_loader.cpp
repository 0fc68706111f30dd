/*
 * Puts the input bytes in an anonymous memory file, which loaders open afresh through its /proc
 * path.
 */
#include "fuzz_loader.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdlib>

FuzzFile::FuzzFile(const uint8_t *data, size_t size)
{
  fd = memfd_create("fuzz", 0);
  if (fd < 0 || write(fd, data, size) != (ssize_t)size)
    std::abort();
  path = "/proc/self/fd/" + std::to_string(fd);
}

FuzzFile::~FuzzFile() { close(fd); }
