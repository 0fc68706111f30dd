#include "host/memhost_state.h"
#include "common/fatal.h"

#include <algorithm>

namespace memhost_state
{

namespace
{

// Each precision's channel type, as GEGL names it, its size and tone curve.
struct PrecisionFormat
{
  GimpPrecision precision;
  const char *type;
  int bytes;
  bool linear;
};

const PrecisionFormat precision_formats[] = {
    {GIMP_PRECISION_U8_LINEAR, "u8", 1, true},
    {GIMP_PRECISION_U8_GAMMA, "u8", 1, false},
    {GIMP_PRECISION_U16_LINEAR, "u16", 2, true},
    {GIMP_PRECISION_U16_GAMMA, "u16", 2, false},
    {GIMP_PRECISION_U32_LINEAR, "u32", 4, true},
    {GIMP_PRECISION_U32_GAMMA, "u32", 4, false},
    {GIMP_PRECISION_HALF_LINEAR, "half", 2, true},
    {GIMP_PRECISION_HALF_GAMMA, "half", 2, false},
    {GIMP_PRECISION_FLOAT_LINEAR, "float", 4, true},
    {GIMP_PRECISION_FLOAT_GAMMA, "float", 4, false},
    {GIMP_PRECISION_DOUBLE_LINEAR, "double", 8, true},
    {GIMP_PRECISION_DOUBLE_GAMMA, "double", 8, false},
};

const PrecisionFormat &precision_format(GimpPrecision precision) noexcept
{
  for (const PrecisionFormat &f : precision_formats)
    if (f.precision == precision)
      return f;
  NITIDOR_NOT_REACHED();
}

}  // namespace

Host &host() noexcept
{
  static Host state;
  return state;
}

// Bytes per channel of the image's own format, which is what GIMP's tile
// protocol sends whatever the legacy bpp says.
int precision_channel_bytes(GimpPrecision precision) noexcept
{
  return precision_format(precision).bytes;
}

bool is_deep(GimpPrecision precision) noexcept { return precision_format(precision).bytes > 1; }

// GEGL's format of a drawable's pixels, as GIMP 2.10 names it.
const Babl *drawable_format(GimpImageType type, GimpPrecision precision) noexcept
{
  gegl_init(nullptr, nullptr);  // babl's formats exist from here on
  const PrecisionFormat &f = precision_format(precision);
  const bool rgb = type == GIMP_RGB_IMAGE || type == GIMP_RGBA_IMAGE;
  std::string name = rgb ? (f.linear ? "RGB" : "R'G'B'") : (f.linear ? "Y" : "Y'");
  if (type == GIMP_RGBA_IMAGE || type == GIMP_GRAYA_IMAGE)
    name += "A";
  return babl_format((name + " " + f.type).c_str());
}

std::shared_ptr<GeglBuffer> buffer_new(int width, int height, const Babl *format) noexcept
{
  const GeglRectangle extent = {0, 0, width, height};
  return std::shared_ptr<GeglBuffer>(gegl_buffer_new(&extent, format), g_object_unref);
}

Drawable *drawable_find(gint32 id) noexcept
{
  auto it = host().drawables.find(id);
  return it == host().drawables.end() ? nullptr : &it->second;
}

// The selection's box clamped coordinate by coordinate to the drawable, as
// gimp_item_mask_bounds does; false without a selection, the box then being
// the whole drawable.
bool drawable_mask_bounds(const Drawable &d, int *x1, int *y1, int *x2, int *y2) noexcept
{
  const Selection &s = d.selection;
  if (!s.active)
    {
      *x1 = 0;
      *y1 = 0;
      *x2 = d.width;
      *y2 = d.height;
      return false;
    }
  *x1 = std::clamp(s.x, 0, d.width);
  *y1 = std::clamp(s.y, 0, d.height);
  *x2 = std::clamp(s.x + s.width, 0, d.width);
  *y2 = std::clamp(s.y + s.height, 0, d.height);
  return true;
}

RowStream &stream_of(Drawable &d) noexcept
{
  if (!d.stream)
    {
      Box box;
      drawable_mask_bounds(d, &box.x1, &box.y1, &box.x2, &box.y2);
      const int pixel = d.bpp * precision_channel_bytes(host().images[d.image_id]);
      d.stream = std::make_shared<RowStream>(d.width, d.height, pixel, host().tile_size,
                                             d.stream_source, d.stream_sink, box);
    }
  return *d.stream;
}

std::vector<guchar> &shadow_of(Drawable &d) noexcept
{
  if (d.shadow.empty())
    d.shadow.assign(d.pixels.size(), 0);
  return d.shadow;
}

// GIMP replaces every character other than letters, digits and '-' by '-'.
std::string identifier_canonical(const char *identifier) noexcept
{
  std::string canonical(identifier);
  for (char &c : canonical)
    if (!g_ascii_isalnum(c) && c != '-')
      c = '-';
  return canonical;
}

const std::vector<guchar> *stored_find(const char *identifier) noexcept
{
  auto it = host().data.find(identifier_canonical(identifier));
  return it == host().data.end() ? nullptr : &it->second;
}

void stored_put(const char *identifier, const guchar *bytes, size_t nbytes) noexcept
{
  host().data[identifier_canonical(identifier)].assign(bytes, bytes + nbytes);
}

const char *or_empty(const char *text) { return text ? text : ""; }

}  // namespace memhost_state
