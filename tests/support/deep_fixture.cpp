/*
 * Creates drawables of random values at each deeper precision on memhost and moves their pixels in
 * and out through GEGL. deep_drawable fills one, native_bytes and native_bytes_set copy samples in
 * the precision's own type, and values_of gives doubles. They all describe their data with
 * format_of, so the layout and precision passed must be those the drawable was made with.
 */
#include "support/deep_fixture.h"

#include <cstdint>
#include <string>

#include "host/memhost.h"

namespace deep_fixture
{

// A max of 0 steers two choices: the wider random range in deep_drawable and the direct read as
// doubles in values_of.
const Precision PRECISIONS[10] = {
    {"u16_linear", GIMP_PRECISION_U16_LINEAR, "PRECISION-U16-LINEAR", "u16", 2, true, 65535, 0},
    {"u16_gamma", GIMP_PRECISION_U16_GAMMA, "PRECISION-U16-GAMMA", "u16", 2, false, 65535, 0},
    {"u32_linear", GIMP_PRECISION_U32_LINEAR, "PRECISION-U32-LINEAR", "u32", 4, true, 4294967295.0,
     0},
    {"u32_gamma", GIMP_PRECISION_U32_GAMMA, "PRECISION-U32-GAMMA", "u32", 4, false, 4294967295.0,
     0},
    {"half_linear", GIMP_PRECISION_HALF_LINEAR, "PRECISION-HALF-LINEAR", "half", 2, true, 0, 1e-3},
    {"half_gamma", GIMP_PRECISION_HALF_GAMMA, "PRECISION-HALF-GAMMA", "half", 2, false, 0, 1e-3},
    {"float_linear", GIMP_PRECISION_FLOAT_LINEAR, "PRECISION-FLOAT-LINEAR", "float", 4, true, 0,
     1e-6},
    {"float_gamma", GIMP_PRECISION_FLOAT_GAMMA, "PRECISION-FLOAT-GAMMA", "float", 4, false, 0,
     1e-6},
    {"double_linear", GIMP_PRECISION_DOUBLE_LINEAR, "PRECISION-DOUBLE-LINEAR", "double", 8, true, 0,
     1e-6},
    {"double_gamma", GIMP_PRECISION_DOUBLE_GAMMA, "PRECISION-DOUBLE-GAMMA", "double", 8, false, 0,
     1e-6},
};

const Layout LAYOUTS[4] = {{"rgb", GIMP_RGB_IMAGE, "RGB-IMAGE", 3, 3},
                           {"rgba", GIMP_RGBA_IMAGE, "RGBA-IMAGE", 4, 3},
                           {"gray", GIMP_GRAY_IMAGE, "GRAY-IMAGE", 1, 1},
                           {"graya", GIMP_GRAYA_IMAGE, "GRAYA-IMAGE", 2, 1}};

const Babl *format_of(const Layout &layout, const Precision &p, const char *type)
{
  // The prime marks a gamma-encoded model in Babl's names: linear rgba as half is "RGBA half", and
  // gamma graya as u16 is "Y'A u16".
  std::string name = layout.ncolors == 3 ? (p.linear ? "RGB" : "R'G'B'") : (p.linear ? "Y" : "Y'");
  if (layout.nchannels > layout.ncolors)
    name += "A";
  return babl_format((name + " " + type).c_str());
}

gint32 deep_drawable(int width, int height, const Layout &layout, const Precision &p, unsigned seed)
{
  const gint32 id = memhost::create_drawable(width, height, layout.type);
  memhost::set_image_precision(memhost::drawable_image(id), p.precision);
  // Integer types cannot hold values outside 0 .. 1, so only floating point gets -0.2 .. 1.3. For
  // a gamma precision the numbers count as already encoded.
  const float_reference::Image values = float_reference::random_image(
      width, height, layout.nchannels, layout.ncolors, p.max ? 0.0 : -0.2, p.max ? 1.0 : 1.3, seed);
  const GeglRectangle all = {0, 0, width, height};
  gegl_buffer_set(memhost::buffer(id), &all, 0, format_of(layout, p, "double"),
                  values.pixels.data(), GEGL_AUTO_ROWSTRIDE);
  return id;
}

std::vector<guchar> native_bytes(gint32 id, const Layout &layout, const Precision &p)
{
  const int w = memhost::drawable_width(id), h = memhost::drawable_height(id);
  // Rows are packed without padding: a 10 x 4 rgba drawable in half takes 10 * 4 * 4 * 2 = 320
  // bytes.
  std::vector<guchar> bytes((size_t)w * h * layout.nchannels * p.bytes);
  const GeglRectangle all = {0, 0, w, h};
  gegl_buffer_get(memhost::buffer(id), &all, 1.0, format_of(layout, p, p.type), bytes.data(),
                  GEGL_AUTO_ROWSTRIDE, GEGL_ABYSS_NONE);
  return bytes;
}

// The inverse of native_bytes. GEGL gets only a pointer, so bytes must hold the full packed size
// for this layout and precision.
void native_bytes_set(gint32 id, const Layout &layout, const Precision &p,
                      const std::vector<guchar> &bytes)
{
  const GeglRectangle all = {0, 0, memhost::drawable_width(id), memhost::drawable_height(id)};
  gegl_buffer_set(memhost::buffer(id), &all, 0, format_of(layout, p, p.type), bytes.data(),
                  GEGL_AUTO_ROWSTRIDE);
}

float_reference::Image values_of(gint32 id, const Layout &layout, const Precision &p)
{
  float_reference::Image img;
  img.width = memhost::drawable_width(id);
  img.height = memhost::drawable_height(id);
  img.nchannels = layout.nchannels;
  img.ncolors = layout.ncolors;
  img.pixels.resize((size_t)img.width * img.height * img.nchannels);
  if (p.max == 0)
    {
      const GeglRectangle all = {0, 0, img.width, img.height};
      gegl_buffer_get(memhost::buffer(id), &all, 1.0, format_of(layout, p, "double"),
                      img.pixels.data(), GEGL_AUTO_ROWSTRIDE, GEGL_ABYSS_NONE);
      return img;
    }
  const std::vector<guchar> bytes = native_bytes(id, layout, p);
  // An integer type is either 4 bytes wide or 2. In u16, 65535 becomes 1.0 and 13107 becomes 0.2.
  for (size_t i = 0; i < img.pixels.size(); i++)
    img.pixels[i] = p.bytes == 4 ? reinterpret_cast<const uint32_t *>(bytes.data())[i] / p.max
                                 : reinterpret_cast<const uint16_t *>(bytes.data())[i] / p.max;
  return img;
}

}  // namespace deep_fixture
