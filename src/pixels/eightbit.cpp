/*
 * Fetches a rectangle of a drawable as 8-bit pixels by one of two routes. On an 8-bit image the
 * bytes come unchanged through a pixel region, in the drawable's own layout. On a deeper one they
 * come from the GEGL buffer, and babl converts them to the format chosen from the drawable's type.
 */
#include "pixels/eightbit.h"

// The pixel region calls are libgimp's legacy API, deprecated in 2.10.
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"

bool drawable_is_deep(gint32 drawable_id)
{
  const GimpPrecision precision = gimp_image_get_precision(gimp_item_get_image(drawable_id));
  return precision != GIMP_PRECISION_U8_GAMMA && precision != GIMP_PRECISION_U8_LINEAR;
}

const Babl *drawable_format_8bit(gint32 drawable_id)
{
  // Indexed by GimpImageType, whose first four values are RGB, RGBA, grey and grey with alpha. The
  // palette types that follow have no entry, so they must not get here.
  static const char *const names[] = {"R'G'B' u8", "R'G'B'A u8", "Y' u8", "Y'A u8"};
  const GimpImageType type = gimp_drawable_type(drawable_id);
  return babl_format_with_space(names[type], gimp_drawable_get_format(drawable_id));
}

void drawable_get_rect_8bit(GimpDrawable *drawable, guchar *dst, int x, int y, int width,
                            int height)
{
  const gint32 id = drawable->drawable_id;
  if (!drawable_is_deep(id))
    {
      GimpPixelRgn region;
      gimp_pixel_rgn_init(&region, drawable, x, y, width, height, FALSE, FALSE);
      gimp_pixel_rgn_get_rect(&region, dst, x, y, width, height);
      return;
    }
  // libgimp's GEGL calls need it, and plug-ins start it themselves.
  gegl_init(nullptr, nullptr);
  GeglBuffer *buffer = gimp_drawable_get_buffer(id);
  const GeglRectangle rect = {x, y, width, height};
  gegl_buffer_get(buffer, &rect, 1.0, drawable_format_8bit(id), dst, GEGL_AUTO_ROWSTRIDE,
                  GEGL_ABYSS_NONE);
  g_object_unref(buffer);
}
