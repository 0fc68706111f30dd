// The pixel layouts of GIMP's image types: the colour (or index) bytes of a
// pixel first, then one alpha byte for the types with alpha.
#pragma once

#include <libgimp/gimp.h>

#include "common/fatal.h"

inline bool layout_has_alpha(GimpImageType type)
{
  return type == GIMP_RGBA_IMAGE || type == GIMP_GRAYA_IMAGE || type == GIMP_INDEXEDA_IMAGE;
}

// Bytes per pixel at 8 bits per channel.
inline int layout_bpp(GimpImageType type)
{
  switch (type)
    {
    case GIMP_RGB_IMAGE:
      return 3;
    case GIMP_RGBA_IMAGE:
      return 4;
    case GIMP_GRAY_IMAGE:
    case GIMP_INDEXED_IMAGE:
      return 1;
    case GIMP_GRAYA_IMAGE:
    case GIMP_INDEXEDA_IMAGE:
      return 2;
    }
  NITIDOR_NOT_REACHED();
}

// Colour (or index) channels: the bytes the filter changes.
inline int layout_colors(GimpImageType type)
{
  return layout_bpp(type) - (layout_has_alpha(type) ? 1 : 0);
}
