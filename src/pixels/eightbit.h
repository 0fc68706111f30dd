// A drawable's pixels at 8 bits per channel, for showing them: its own bytes
// on an 8-bit image, and on a deeper one its values converted to perceptual
// 8-bit, as GIMP shows them.
#pragma once

#include <libgimp/gimp.h>

// Whether the drawable's image has more than 8 bits per channel.
bool drawable_is_deep(gint32 drawable_id);

// The perceptual 8-bit format of a deeper drawable's layout, in its space.
const Babl *drawable_format_8bit(gint32 drawable_id);

// The rectangle's pixels, packed rows of width times the layout's 8-bit
// pixel size.
void drawable_get_rect_8bit(GimpDrawable *drawable, guchar *dst, int x, int y, int width,
                            int height);
