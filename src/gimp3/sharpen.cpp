#include "gimp3/sharpen.h"

#include <memory>

#include "common/bdclosure.h"
#include "kernels/floatconv.h"
#include "gimp3/drawable_pixels.h"
#include "settings/messages.h"

namespace
{

// The engine reads and writes each tile once, so GEGL's cache of the
// drawable's tiles need hold little more than a band: with the size GIMP 3
// hands every plug-in (its own tile cache preference, by default half the
// memory) it would keep the whole drawable and its shadow. GIMP 3 sets that
// size after GEGL has read GEGL_CACHE_SIZE, so a GEGL_CACHE_SIZE of the
// user's own (in MB, as GEGL reads it) is applied here instead.
guint64 tile_cache_bytes()
{
  const char *own = g_getenv("GEGL_CACHE_SIZE");
  guint64 megabytes;
  if (!own || !g_ascii_string_to_unsigned(own, 10, 0, G_MAXUINT64 >> 20, &megabytes, nullptr))
    megabytes = 32;
  return megabytes << 20;
}

gboolean progress_update(gpointer data, gdouble fraction) noexcept
{
  gboolean *stopped = static_cast<gboolean *>(data);
  *stopped = !gimp_progress_update(fraction);
  return !*stopped;
}

}  // namespace

PostFilter drawable_post_filter(GimpDrawable *drawable, const NitidorConfig &settings,
                                const NitidorPost &post)
{
  const Babl *format = gimp_drawable_get_format(drawable);
  const bool linear = babl_get_model_flags(babl_format_get_model(format)) & BABL_MODEL_FLAG_LINEAR;
  return post_filter_for(settings, post, linear);
}

bool drawable_sharpen(GimpDrawable *drawable, const NitidorConfig &settings, std::string *error,
                      double motion_length, double motion_angle, const UserKernel *kernel,
                      const NitidorPost &post)
{
  gimp_progress_init(_("Computing matrix"));
  const std::unique_ptr<CMat, CMatFree> filter(
      design_filter(settings, TRUE, motion_length, motion_angle, kernel));
  if (!filter)
    {
      *error = _(MESSAGE_NO_USABLE_FILTER);
      return false;
    }
  gint x, y, width, height;
  // A selection that misses the drawable leaves nothing to filter.
  if (!gimp_drawable_mask_intersect(drawable, &x, &y, &width, &height))
    return true;

  gimp_progress_init(_("Applying convolution"));
  g_object_set(gegl_config(), "tile-cache-size", tile_cache_bytes(), nullptr);
  gboolean stopped = FALSE;
  BdClosure closure;
  bd_closure_init(&closure, progress_update, &stopped);
  {
    DrawablePixels pixels(drawable);
    convolve_float_image(pixels.image(), x, y, width, height, filter.get(),
                         2 * filter->half_size + 1, &closure,
                         drawable_post_filter(drawable, settings, post));
    if (stopped)
      pixels.keep_unwritten(x, y, width, height);
  }
  if (!gimp_drawable_merge_shadow(drawable, TRUE))
    {
      *error = _(MESSAGE_NOT_MERGED);
      return false;
    }
  gimp_drawable_update(drawable, x, y, width, height);
  return true;
}
