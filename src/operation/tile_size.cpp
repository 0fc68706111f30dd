// The engine asks its host for the tile size, which bounds the filter's size
// on GIMP's tiles. In GEGL the operation reads whole rectangles, so its host
// answers with GEGL's own tile size.
#include <gegl.h>

#include "common/host_tile_size.h"

namespace
{

guint gegl_tile_dimension(const char *name)
{
  gint value = 128;
  g_object_get(gegl_config(), name, &value, nullptr);
  return (guint)value;
}

}  // namespace

guint gimp_tile_width(void) { return gegl_tile_dimension("tile-width"); }

guint gimp_tile_height(void) { return gegl_tile_dimension("tile-height"); }
