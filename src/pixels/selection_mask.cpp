#include "pixels/selection_mask.h"

gboolean selection_mask_get(gint32 drawable_id, int x, int y, int width, int height,
                            guchar *mask)
{
  gint x1, y1, x2, y2;
  if (!gimp_drawable_mask_bounds(drawable_id, &x1, &y1, &x2, &y2))
    return FALSE;
  // The selection channel covers the image; the drawable may lie anywhere
  // on it, and the image's outside is unselected (the abyss).
  // libgimp's GEGL calls need it, and plug-ins start it themselves.
  gegl_init(nullptr, nullptr);
  gint ox = 0, oy = 0;
  gimp_drawable_offsets(drawable_id, &ox, &oy);
  const gint32 channel = gimp_image_get_selection(gimp_item_get_image(drawable_id));
  GeglBuffer *buffer = gimp_drawable_get_buffer(channel);
  const GeglRectangle rect = {x + ox, y + oy, width, height};
  // Linear coverage, the values GIMP's merge weighs with.
  gegl_buffer_get(buffer, &rect, 1.0, babl_format("Y u8"), mask, GEGL_AUTO_ROWSTRIDE,
                  GEGL_ABYSS_NONE);
  g_object_unref(buffer);
  return TRUE;
}

void selection_mask_apply(const guchar *mask, const guchar *own, int n, int bpp,
                          guchar *filtered)
{
  for (int i = 0; i < n; i++)
    {
      const int m = mask[i];
      if (m == 255)
        continue;
      for (int c = 0; c < bpp; c++)
        {
          guchar &v = filtered[i * bpp + c];
          v = (guchar)((v * m + own[i * bpp + c] * (255 - m) + 127) / 255);
        }
    }
}
