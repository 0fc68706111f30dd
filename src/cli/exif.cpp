// The one EXIF field the formats trade between them: the orientation, which
// TIFF keeps as a tag of its own and PNG and JPEG only inside EXIF.
#include <cstring>

#include "cli/codec.h"

namespace
{

const guint16 ORIENTATION_TAG = 0x0112;
const guint16 SHORT_TYPE = 3;

}  // namespace

int exif_orientation(const std::vector<guchar> &exif)
{
  const size_t n = exif.size();
  if (n < 8)
    return 0;
  const bool big = exif[0] == 'M';
  if (std::memcmp(exif.data(), big ? "MM\0*" : "II*\0", 4))
    return 0;
  auto u16 = [&](size_t at) -> guint32 {
    return big ? exif[at] << 8 | exif[at + 1] : exif[at + 1] << 8 | exif[at];
  };
  auto u32 = [&](size_t at) -> guint32 {
    return big ? u16(at) << 16 | u16(at + 2) : u16(at + 2) << 16 | u16(at);
  };
  const guint64 ifd = u32(4);
  if (ifd + 2 > n)
    return 0;
  const guint32 count = u16(ifd);
  for (guint64 e = ifd + 2; e + 12 <= n && e < ifd + 2 + 12 * (guint64)count; e += 12)
    if (u16(e) == ORIENTATION_TAG && u16(e + 2) == SHORT_TYPE && u32(e + 4) == 1)
      {
        const guint32 value = u16(e + 8);
        return value >= 1 && value <= 8 ? (int)value : 0;
      }
  return 0;
}

std::vector<guchar> exif_for_orientation(int orientation)
{
  // Big-endian header, IFD0 at offset 8 with one entry, no next IFD.
  return {'M',
          'M',
          0,
          '*',
          0,
          0,
          0,
          8,
          0,
          1,
          ORIENTATION_TAG >> 8,
          ORIENTATION_TAG & 0xFF,
          0,
          SHORT_TYPE,
          0,
          0,
          0,
          1,
          0,
          (guchar)orientation,
          0,
          0,
          0,
          0,
          0,
          0};
}
