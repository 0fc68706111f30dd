// Images deeper than 8 bits on the in-memory host, for the tests of the
// plug-in's float path: the precisions and layouts, their GEGL formats, and
// drawables of random values.
#pragma once

#include <gegl.h>
#include <libgimp/gimp.h>

#include <vector>

#include "support/float_reference.h"

namespace deep_fixture
{

struct Precision
{
  const char *name;
  GimpPrecision precision;
  const char *scheme;  // Script-Fu's name
  const char *type;    // GEGL's name of the channel type
  int bytes;
  bool linear;
  double max;        // of an integer type; 0 for floating point
  double tolerance;  // relative, of a floating-point type
};

extern const Precision PRECISIONS[10];

struct Layout
{
  const char *name;
  GimpImageType type;
  const char *scheme;  // Script-Fu's layer type
  int nchannels;
  int ncolors;
};

extern const Layout LAYOUTS[4];

// The layout in the precision's model and tone curve, in the given type.
const Babl *format_of(const Layout &layout, const Precision &p, const char *type);

// A drawable of the precision holding random values: beyond 0 .. 1 for
// floating point, all of the range for integers.
gint32 deep_drawable(int width, int height, const Layout &layout, const Precision &p,
                     unsigned seed);

// The drawable's values as doubles: integers divided by their maximum here,
// floating-point ones widened by GEGL, which is exact.
float_reference::Image values_of(gint32 id, const Layout &layout, const Precision &p);

// The drawable's pixels as stored, row by row.
std::vector<guchar> native_bytes(gint32 id, const Layout &layout, const Precision &p);
void native_bytes_set(gint32 id, const Layout &layout, const Precision &p,
                      const std::vector<guchar> &bytes);

}  // namespace deep_fixture
