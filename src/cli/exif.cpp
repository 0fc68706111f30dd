// EXIF blocks: the orientation the formats trade, and a block taken apart
// into its IFDs and laid out again, which is how EXIF crosses into and out
// of a TIFF file (where the EXIF IFD sits among the file's own IFDs) and how
// a block too large for a JPEG marker loses its thumbnail.
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "cli/codec.h"

namespace
{

const guint16 ORIENTATION_TAG = 0x0112;
const guint16 SHORT_TYPE = 3;
const guint16 LONG_TYPE = 4;
const guint16 EXIF_IFD_TAG = 0x8769;
const guint16 GPS_IFD_TAG = 0x8825;
const guint16 INTEROP_IFD_TAG = 0xA005;
// All the values of a block together, far above any camera's (maker notes
// included), so a hostile count costs little.
const size_t EXIF_VALUES_MAX = 4 << 20;

using Bytes = std::vector<guchar>;

// Bytes of one element of a field's type, 0 for a type TIFF does not define;
// a rational is two elements.
size_t element_size(guint16 type)
{
  switch (type)
    {
    case 1:  // BYTE
    case 2:  // ASCII
    case 6:  // SBYTE
    case 7:  // UNDEFINED
      return 1;
    case 3:  // SHORT
    case 8:  // SSHORT
      return 2;
    case 4:   // LONG
    case 5:   // RATIONAL
    case 9:   // SLONG
    case 10:  // SRATIONAL
    case 11:  // FLOAT
    case 13:  // IFD
      return 4;
    case 12:  // DOUBLE
      return 8;
    default:
      return 0;
    }
}

size_t value_size(guint16 type, guint32 count)
{
  const size_t rational = type == 5 || type == 10 ? 2 : 1;
  return element_size(type) * rational * count;
}

// Between big-endian and the other order, element by element.
void value_swap(guint16 type, Bytes *value)
{
  const size_t n = element_size(type);
  for (size_t at = 0; n > 1 && at + n <= value->size(); at += n)
    std::reverse(value->begin() + at, value->begin() + at + n);
}

guint32 get(const guchar *p, int n, bool big)
{
  guint32 v = 0;
  for (int i = 0; i < n; i++)
    v |= (guint32)p[i] << 8 * (big ? n - 1 - i : i);
  return v;
}

void put(Bytes *out, size_t at, guint32 v, int n, bool big)
{
  for (int i = 0; i < n; i++)
    (*out)[at + i] = (guchar)(v >> 8 * (big ? n - 1 - i : i));
}

const guint16 MAKER_NOTE_TAG = 0x927C;

// Fields whose values are offsets into the block they came from: the
// sub-IFDs, strips, tiles and a thumbnail. Laid out anew they would point at
// whatever lands there.
bool points_into_the_block(const ExifField &f)
{
  switch (f.tag)
    {
    case EXIF_IFD_TAG:
    case GPS_IFD_TAG:
    case INTEROP_IFD_TAG:
    case 0x0111:  // StripOffsets
    case 0x0144:  // TileOffsets
    case 0x014A:  // SubIFDs
    case 0x0201:  // JPEGInterchangeFormat
      return true;
    default:
      return f.type == 13;  // IFD
    }
}

// What a rebuilt block leaves out, for the one warning line of its file.
void lost_note(std::vector<std::string> *lost, size_t count, const char *what)
{
  if (count)
    lost->push_back("EXIF " + std::string(what) + " (" + std::to_string(count) + ")");
}

// The IFD at `at`; fields of unknown types or whose values cannot be read
// are left out and counted in parts->lost. False when the IFD itself cannot
// be read.
bool ifd_read(const ExifSource &source, bool big, guint64 at, ExifIfd *ifd, size_t *budget,
              ExifParts *parts)
{
  guchar head[2];
  if (!source(at, 2, head))
    return false;
  const guint32 count = get(head, 2, big);
  Bytes entries((size_t)count * 12);
  if (!source(at + 2, entries.size(), entries.data()))
    return false;
  for (guint32 i = 0; i < count; i++)
    {
      const guchar *e = entries.data() + (size_t)i * 12;
      ExifField f = {(guint16)get(e, 2, big), (guint16)get(e + 2, 2, big), get(e + 4, 4, big), {}};
      const size_t size = value_size(f.type, f.count);
      if (size > *budget && f.tag == MAKER_NOTE_TAG)
        parts->lost.push_back("the EXIF maker note of " + std::to_string(size) +
                              " bytes, beyond the 4 MB a block may hold");
      else if (size > *budget)
        parts->oversize++;
      if (size == 0 && f.count)
        parts->unreadable++;
      if (size == 0 || size > *budget)
        continue;
      f.value.resize(size);
      if (size <= 4)
        std::memcpy(f.value.data(), e + 8, size);
      else if (!source(get(e + 8, 4, big), size, f.value.data()))
        {
          parts->unreadable++;
          continue;
        }
      *budget -= size;
      if (!big)
        value_swap(f.type, &f.value);
      ifd->push_back(std::move(f));
    }
  return true;
}

// Takes the pointer field `tag` out of the IFD: the offset it held, or 0.
guint32 pointer_take(ExifIfd *ifd, guint16 tag)
{
  guint32 offset = 0;
  for (auto f = ifd->begin(); f != ifd->end(); ++f)
    if (f->tag == tag)
      {
        if (f->count == 1 && (f->type == LONG_TYPE || f->type == 13))
          offset = get(f->value.data(), 4, true);
        ifd->erase(f);
        break;
      }
  return offset;
}

// Leaves out the pointers left in the IFD once those that are followed are
// taken: a second EXIF pointer, one in the wrong IFD, a thumbnail's offset.
void pointers_drop(ExifIfd *ifd, ExifParts *parts)
{
  const size_t before = ifd->size();
  ifd->erase(std::remove_if(ifd->begin(), ifd->end(), points_into_the_block), ifd->end());
  parts->pointers += before - ifd->size();
}

void pointer_add(ExifIfd *ifd, guint16 tag, guint32 offset)
{
  Bytes value(4);
  put(&value, 0, offset, 4, true);
  ifd->push_back({tag, LONG_TYPE, 1, value});
}

// Appends the IFD to out, which starts at file offset base, with its values
// after it; returns the IFD's offset.
guint32 ifd_write(Bytes *out, guint32 base, bool big, ExifIfd ifd)
{
  std::stable_sort(ifd.begin(), ifd.end(),
                   [](const ExifField &a, const ExifField &b) { return a.tag < b.tag; });
  out->resize((out->size() + 1) / 2 * 2);
  const size_t start = out->size();
  out->resize(start + 2 + 12 * ifd.size() + 4, 0);
  put(out, start, (guint32)ifd.size(), 2, big);
  for (size_t i = 0; i < ifd.size(); i++)
    {
      const size_t e = start + 2 + 12 * i;
      Bytes value = ifd[i].value;
      if (!big)
        value_swap(ifd[i].type, &value);
      put(out, e, ifd[i].tag, 2, big);
      put(out, e + 2, ifd[i].type, 2, big);
      put(out, e + 4, ifd[i].count, 4, big);
      if (value.size() <= 4)
        std::copy(value.begin(), value.end(), out->begin() + e + 8);
      else
        {
          out->resize((out->size() + 1) / 2 * 2);
          put(out, e + 8, base + (guint32)out->size(), 4, big);
          out->insert(out->end(), value.begin(), value.end());
        }
    }
  return base + (guint32)start;
}

}  // namespace

int exif_orientation(const std::vector<guchar> &exif)
{
  ExifParts parts;
  if (!exif_parse(exif, &parts))
    return 0;
  for (const ExifField &f : parts.ifd0)
    if (f.tag == ORIENTATION_TAG && f.type == SHORT_TYPE && f.count == 1)
      {
        const guint32 value = get(f.value.data(), 2, true);
        return value >= 1 && value <= 8 ? (int)value : 0;
      }
  return 0;
}

void exif_resolution(const std::vector<guchar> &exif, double *x, double *y, int *unit)
{
  ExifParts parts;
  if (!exif_parse(exif, &parts))
    return;
  double value[2] = {0, 0};
  int given_unit = 2;  // EXIF's default: the inch
  for (const ExifField &f : parts.ifd0)
    if ((f.tag == 0x011A || f.tag == 0x011B) && f.type == 5 && f.count == 1)
      {
        const guint32 d = get(f.value.data() + 4, 4, true);
        value[f.tag - 0x011A] = d ? (double)get(f.value.data(), 4, true) / d : 0;
      }
    else if (f.tag == 0x0128 && f.type == SHORT_TYPE && f.count == 1)
      given_unit = (int)get(f.value.data(), 2, true);
  if (value[0] > 0 && value[1] > 0)
    {
      *x = value[0];
      *y = value[1];
      // EXIF counts 1 for none, 2 for the inch, 3 for the centimetre.
      *unit = given_unit == 3 ? 2 : given_unit == 2 ? 1 : 0;
    }
}

std::vector<guchar> exif_for_orientation(int orientation)
{
  ExifParts parts;
  parts.ifd0.push_back({ORIENTATION_TAG, SHORT_TYPE, 1, {0, (guchar)orientation}});
  return exif_build(parts);
}

bool exif_sub_ifds_read(const ExifSource &source, bool big, guint64 exif_at, guint64 gps_at,
                        ExifParts *parts)
{
  size_t budget = EXIF_VALUES_MAX;
  if (exif_at && ifd_read(source, big, exif_at, &parts->exif, &budget, parts))
    {
      const guint32 interop_at = pointer_take(&parts->exif, INTEROP_IFD_TAG);
      pointers_drop(&parts->exif, parts);
      if (interop_at && ifd_read(source, big, interop_at, &parts->interop, &budget, parts))
        pointers_drop(&parts->interop, parts);
    }
  if (gps_at && ifd_read(source, big, gps_at, &parts->gps, &budget, parts))
    pointers_drop(&parts->gps, parts);
  return !parts->exif.empty() || !parts->gps.empty();
}

bool exif_parse(const std::vector<guchar> &exif, ExifParts *parts)
{
  if (exif.size() < 8 ||
      (std::memcmp(exif.data(), "MM\0*", 4) && std::memcmp(exif.data(), "II*\0", 4)))
    return false;
  const bool big = exif[0] == 'M';
  const ExifSource source = [&](guint64 at, size_t n, guchar *to) {
    if (at > exif.size() || n > exif.size() - at)
      return false;
    // An IFD without entries asks for none.
    if (n)
      std::memcpy(to, exif.data() + at, n);
    return true;
  };
  ExifParts got;
  size_t budget = EXIF_VALUES_MAX;
  const guint32 ifd0_at = get(exif.data() + 4, 4, big);
  if (!ifd_read(source, big, ifd0_at, &got.ifd0, &budget, &got))
    return false;
  const guint32 exif_at = pointer_take(&got.ifd0, EXIF_IFD_TAG);
  const guint32 gps_at = pointer_take(&got.ifd0, GPS_IFD_TAG);
  pointers_drop(&got.ifd0, &got);
  exif_sub_ifds_read(source, big, exif_at, gps_at, &got);
  // IFD1's offset follows IFD0's entries.
  guchar count[2], next[4];
  got.thumbnail = source(ifd0_at, 2, count) &&
                  source(ifd0_at + 2 + 12 * (guint64)get(count, 2, big), 4, next) &&
                  get(next, 4, big) != 0;
  *parts = std::move(got);
  return true;
}

void exif_lost(const ExifParts &parts, std::vector<std::string> *lost)
{
  lost->insert(lost->end(), parts.lost.begin(), parts.lost.end());
  lost_note(lost, parts.unreadable, "fields whose values cannot be read");
  lost_note(lost, parts.oversize, "fields beyond the 4 MB a block may hold");
  lost_note(lost, parts.pointers, "pointers that cannot be followed");
}

void exif_sub_ifds_write(const ExifParts &parts, bool big, guint32 base, std::vector<guchar> *out,
                         guint32 *exif_at, guint32 *gps_at)
{
  ExifIfd exif = parts.exif;
  if (!parts.interop.empty())
    pointer_add(&exif, INTEROP_IFD_TAG, ifd_write(out, base, big, parts.interop));
  *exif_at = exif.empty() ? 0 : ifd_write(out, base, big, exif);
  *gps_at = parts.gps.empty() ? 0 : ifd_write(out, base, big, parts.gps);
}

std::vector<guchar> exif_build(const ExifParts &parts)
{
  Bytes out = {'M', 'M', 0, '*', 0, 0, 0, 0};
  guint32 exif_at = 0, gps_at = 0;
  exif_sub_ifds_write(parts, true, 0, &out, &exif_at, &gps_at);
  ExifIfd ifd0 = parts.ifd0;
  if (exif_at)
    pointer_add(&ifd0, EXIF_IFD_TAG, exif_at);
  if (gps_at)
    pointer_add(&ifd0, GPS_IFD_TAG, gps_at);
  put(&out, 4, ifd_write(&out, 0, true, ifd0), 4, true);
  return out;
}

bool exif_tiff_append(int fd, const ExifParts &parts, std::string *why)
{
  *why = "cannot add the EXIF IFD";
  guchar head[8];
  if (pread(fd, head, 8, 0) != 8 ||
      (std::memcmp(head, "MM\0*", 4) && std::memcmp(head, "II*\0", 4)))
    return false;
  const bool big = head[0] == 'M';
  const guint32 ifd0 = get(head + 4, 4, big);
  guchar count_bytes[2];
  if (pread(fd, count_bytes, 2, ifd0) != 2)
    return false;
  Bytes entries((size_t)get(count_bytes, 2, big) * 12);
  const off_t end = lseek(fd, 0, SEEK_END);
  if (pread(fd, entries.data(), entries.size(), ifd0 + 2) != (ssize_t)entries.size() || end < 0 ||
      end >= G_MAXUINT32)
    return false;
  const guint32 base = (guint32)(end + 1) / 2 * 2;
  Bytes out;
  guint32 at[2] = {0, 0};
  exif_sub_ifds_write(parts, big, base, &out, &at[0], &at[1]);
  // Offsets past 4 GB would have wrapped.
  if ((guint64)base + out.size() > G_MAXUINT32 ||
      pwrite(fd, out.data(), out.size(), base) != (ssize_t)out.size())
    return false;
  const guint16 tags[2] = {EXIF_IFD_TAG, GPS_IFD_TAG};
  for (size_t e = 0; e < entries.size(); e += 12)
    for (int i = 0; i < 2; i++)
      if (get(&entries[e], 2, big) == tags[i] && at[i])
        {
          const guint32 type = get(&entries[e + 2], 2, big);
          if ((type != LONG_TYPE && type != 13) || get(&entries[e + 4], 4, big) != 1)
            return false;
          Bytes value(4);
          put(&value, 0, at[i], 4, big);
          if (pwrite(fd, value.data(), 4, ifd0 + 2 + e + 8) != 4)
            return false;
          at[i] = 0;
        }
  if (at[0] || at[1])
    return false;
  why->clear();
  return true;
}
