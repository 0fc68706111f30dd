/*
 * Filters deep images through GEGL with one float convolution and two destinations. The run writes
 * the drawable's shadow and merges it, while the preview writes a temporary buffer and converts
 * that to 8 bits. Both read the drawable's own buffer, so the source pixels stay unchanged while
 * rows are filtered.
 */
#include "plugin/deep_run.h"

#include "common/bdclosure.h"
#include "kernels/floatconv.h"
#include "pixels/eightbit.h"
#include "gegl/geglimage.h"
#include "settings/messages.h"

namespace
{

// Returning FALSE stops the convolution; the flag behind data tells drawable_convolve_deep
// afterwards that it was stopped.
gboolean band_progress_update(gpointer data, gdouble fraction) noexcept
{
  gboolean *stopped = static_cast<gboolean *>(data);
  *stopped = !gimp_progress_update(fraction);
  return !*stopped;
}

}  // namespace

GimpPDBStatusType drawable_convolve_deep(gint32 drawable_id, int x, int y, int width, int height,
                                         const CMat *filter, const PostFilter &post,
                                         const gchar **error)
{
  gegl_init(nullptr, nullptr);
  GeglBuffer *source = gimp_drawable_get_buffer(drawable_id);
  GeglBuffer *shadow = gimp_drawable_get_shadow_buffer(drawable_id);

  GeglImage gegl_image;
  FloatImage image;
  gegl_image_init(&gegl_image, &image, source, shadow, gimp_drawable_get_format(drawable_id));
  gboolean stopped = FALSE;
  BdClosure closure;
  bd_closure_init(&closure, band_progress_update, &stopped);
  // The full side of the matrix: a half_size of 5 gives 11.
  convolve_float_image(&image, x, y, width, height, filter, 2 * filter->half_size + 1, &closure,
                       post);

  // The shadow starts empty: where the run never reached, it gets the
  // drawable's own pixels, so a stopped run loses nothing.
  if (stopped)
    gegl_image_keep_unreached(&gegl_image, x, y, width, height);
  // Pending writes must reach GIMP before the merge reads the shadow.
  gegl_buffer_flush(shadow);
  g_object_unref(shadow);
  g_object_unref(source);

  if (!gimp_drawable_merge_shadow(drawable_id, TRUE))
    {
      *error = _(MESSAGE_NOT_MERGED);
      return GIMP_PDB_EXECUTION_ERROR;
    }
  // Comes after the merge, so that the displays redraw the area with the new pixels.
  gimp_drawable_update(drawable_id, x, y, width, height);
  return GIMP_PDB_SUCCESS;
}

// The result goes into a buffer of the drawable's own format first, so that
// integer values are rounded and clamped as the run rounds them.
void drawable_preview_deep(gint32 drawable_id, int x, int y, int width, int height,
                           const CMat *filter, const PostFilter &post, BdClosure *closure,
                           guchar *dst)
{
  gegl_init(nullptr, nullptr);
  const Babl *format = gimp_drawable_get_format(drawable_id);
  GeglBuffer *source = gimp_drawable_get_buffer(drawable_id);
  const GeglRectangle rect = {x, y, width, height};
  // The buffer's extent is the rectangle in drawable coordinates, so the same x and y address
  // source and result.
  GeglBuffer *result = gegl_buffer_new(&rect, format);
  // Filled with the drawable's own pixels beforehand, so rows a stopped run never reaches need no
  // repair, unlike the shadow's.
  gegl_buffer_copy(source, &rect, GEGL_ABYSS_NONE, result, &rect);

  GeglImage gegl_image;
  FloatImage image;
  gegl_image_init(&gegl_image, &image, source, result, format);
  convolve_float_image(&image, x, y, width, height, filter, 2 * filter->half_size + 1, closure,
                       post);
  // Scale 1.0 only converts the format; dst needs height rows of width pixels.
  gegl_buffer_get(result, &rect, 1.0, drawable_format_8bit(drawable_id), dst, GEGL_AUTO_ROWSTRIDE,
                  GEGL_ABYSS_NONE);
  g_object_unref(result);
  g_object_unref(source);
}
