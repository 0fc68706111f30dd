// Fatal checks of internal invariants. They log at GLib's error level, which
// always aborts the process, in the form
//   file src/engine/conv.cpp: line 42 (convolve_image): assertion failed: (expr)
// with the bare function name, whatever the language's idea of a signature.
#pragma once

#include <glib.h>

#define NITIDOR_ASSERT(expr)                                                                   \
  do                                                                                           \
    {                                                                                          \
      if (G_UNLIKELY(!(expr)))                                                                 \
        g_error("file %s: line %d (%s): assertion failed: (%s)", __FILE__, __LINE__, __func__, \
                #expr);                                                                        \
    }                                                                                          \
  while (0)

#define NITIDOR_NOT_REACHED() \
  g_error("file %s: line %d (%s): should not be reached", __FILE__, __LINE__, __func__)
