/*
 * Converts single values between the sRGB curve and linear light, and keeps the decoded bytes in a
 * table.
 */
#include "kernels/transfer.h"

#include <cmath>

double transfer_decode(double encoded)
{
  const double a = std::fabs(encoded);
  const double linear = a <= 0.04045 ? a / 12.92 : std::pow((a + 0.055) / 1.055, 2.4);
  return encoded < 0 ? -linear : linear;
}

double transfer_encode(double linear)
{
  const double a = std::fabs(linear);
  const double encoded = a <= 0.0031308 ? a * 12.92 : 1.055 * std::pow(a, 1 / 2.4) - 0.055;
  return linear < 0 ? -encoded : encoded;
}

namespace
{

struct ByteTable
{
  double values[256];
  ByteTable()
  {
    for (int b = 0; b < 256; b++)
      values[b] = transfer_decode(b / 255.0);
  }
};

}  // namespace

const double *transfer_decode_bytes()
{
  // Built on the first call; C++ makes racing threads wait for it, and all callers share this
  // table.
  static const ByteTable table;
  return table.values;
}
