// IPTC travels as the Photoshop image resource that holds the record: what
// JPEG's APP13 marker and TIFF's newer tag carry.
#include "cli/codec.h"

std::vector<guchar> iptc_resource(const guchar *record, size_t size)
{
  std::vector<guchar> r = {'8',
                           'B',
                           'I',
                           'M',
                           0x04,
                           0x04,
                           0,
                           0,
                           (guchar)(size >> 24),
                           (guchar)(size >> 16),
                           (guchar)(size >> 8),
                           (guchar)size};
  r.insert(r.end(), record, record + size);
  if (size % 2)
    r.push_back(0);
  return r;
}
