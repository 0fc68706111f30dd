// IPTC travels as the Photoshop image resource that holds the record: what
// JPEG's APP13 marker and TIFF's newer tag carry.
#include <algorithm>

#include "cli/codec.h"

std::vector<guchar> iptc_resource(const guchar *record, size_t size)
{
  // The signature, resource 0x0404, an empty name padded to two bytes and
  // the record's size, big-endian; then the record, padded to an even length.
  const size_t head = 12;
  std::vector<guchar> r(head + size + size % 2, 0);
  const guchar signature[] = {'8', 'B', 'I', 'M', 0x04, 0x04};
  std::copy(signature, signature + sizeof signature, r.begin());
  for (int i = 0; i < 4; i++)
    r[8 + i] = (guchar)(size >> (24 - 8 * i));
  std::copy(record, record + size, r.begin() + head);
  return r;
}
