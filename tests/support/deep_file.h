// 16-bit PNG and TIFF and 32-bit floating-point TIFF files written and read
// with libpng and libtiff directly, not with the CLI's own code, for the
// tests of the CLI and of GIMP on deep files.
#pragma once

#include <string>

#include "support/float_reference.h"

namespace deep_file
{

struct Kind
{
  const char *name;
  const char *extension;  // with its dot
  int bits;               // per sample
  bool floating;
};

extern const Kind KINDS[3];  // 16-bit PNG, 16-bit TIFF, float TIFF

// What a file holds: its values as doubles (integers divided by their
// maximum), its depth and, when it has one, its XMP packet.
struct Contents
{
  float_reference::Image values;
  int bits = 0;
  bool floating = false;
  std::string xmp;
};

// Writes the values, integers rounded and clamped to their range, with the
// XMP packet when it is not empty. Fails the current test when it cannot.
void write(const std::string &path, const Kind &kind, const float_reference::Image &values,
           const std::string &xmp = "");

// Reads a file of any of the kinds; alpha is the last channel when the
// channels are 2 or 4. Fails the current test (and returns no pixels) when it
// cannot.
Contents read(const std::string &path);

// The values as the kind stores them: integers rounded to their range,
// floating point rounded to single precision.
float_reference::Image stored(const Kind &kind, const float_reference::Image &values);

}  // namespace deep_file
