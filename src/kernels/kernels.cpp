#include "kernels/kernels.h"

#include <glib.h>

namespace
{

const KernelPath *kernel_path_choose()
{
  const char *simd = g_getenv("NITIDOR_SIMD");
  if (simd && !g_ascii_strcasecmp(simd, "off"))
    return &kernel_path_portable;
  // A path the processor cannot run is never entered.
  if (__builtin_cpu_supports("avx2"))
    return &kernel_path_avx2;
  return &kernel_path_portable;
}

}  // namespace

const KernelPath *kernel_path()
{
  static const KernelPath *const path = kernel_path_choose();
  return path;
}
