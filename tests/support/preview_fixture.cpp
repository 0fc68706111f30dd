// Drawables are the legacy 8-bit API the widget uses.
#define GIMP_DISABLE_DEPRECATION_WARNINGS

#include "support/preview_fixture.h"

#include <cstring>

#include "pixels/layout.h"
#include "host/memhost.h"

reference::Image random_image_of_type(int width, int height, GimpImageType type, unsigned seed)
{
  return reference::random_image(width, height, layout_bpp(type), layout_colors(type), seed);
}

reference::Image uniform_image(int width, int height, GimpImageType type,
                               const std::vector<guchar> &value)
{
  reference::Image image;
  image.width = width;
  image.height = height;
  image.bpp = layout_bpp(type);
  image.ncolors = layout_colors(type);
  // value holds one pixel, so it needs bpp bytes for the buffer to match the image's dimensions.
  for (int i = 0; i < width * height; i++)
    image.pixels.insert(image.pixels.end(), value.begin(), value.end());
  return image;
}

GimpDrawable *drawable_from_image(const reference::Image &image, GimpImageType type)
{
  gint32 id = memhost::create_drawable(image.width, image.height, type);
  // The bytes go in unconverted, so the image's bpp has to be that of type.
  memhost::pixels(id) = image.pixels;
  return gimp_drawable_get(id);
}

void drawable_release(GimpDrawable *drawable) { gimp_drawable_detach(drawable); }

// A snapshot of the geometry: after a zoom or scroll it has to be taken again.
preview_reference::View view_of(GimpPreview *preview)
{
  preview_reference::View view;
  view.scale = preview->scale;
  view.xoffset = preview->xoffset;
  view.yoffset = preview->yoffset;
  view.width = preview->width;
  view.height = preview->height;
  return view;
}

std::vector<guchar> shown_pixels(GimpPreview *preview)
{
  std::vector<guchar> rgb;
  GdkPixbuf *pixbuf = gtk_image_get_pixbuf(preview->priv->image);
  if (!pixbuf)
    return rgb;
  int width = gdk_pixbuf_get_width(pixbuf), height = gdk_pixbuf_get_height(pixbuf);
  const guchar *pixels = gdk_pixbuf_get_pixels(pixbuf);
  // Copies width * 3 bytes a row and leaves out the padding up to the rowstride, so the result can
  // be compared with tightly packed pixels. This relies on a pixbuf of three channels without
  // alpha.
  for (int y = 0; y < height; y++)
    rgb.insert(rgb.end(), pixels + y * gdk_pixbuf_get_rowstride(pixbuf),
               pixels + y * gdk_pixbuf_get_rowstride(pixbuf) + width * 3);
  return rgb;
}

// Clicks towards index one step at a time, rereading scale_index after each click: from 3 to 1
// takes two clicks on minus. It can return without having arrived, so a test that depends on the
// scale has to check it.
void zoom_to(GimpPreview *preview, int index)
{
  // Bounded, so that buttons that do nothing fail the test instead of hanging it.
  for (int n = 0; n < PREVIEW_SCALE_COUNT && preview->priv->scale_index != index; n++)
    gtk_button_clicked(preview->priv->scale_index < index ? preview->priv->plus_button
                                                          : preview->priv->minus_button);
}
