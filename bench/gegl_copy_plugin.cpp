// A GIMP plug-in that does only the GEGL traffic of a whole-drawable run on
// an image deeper than 8 bits, the baseline for timing the plug-in's float
// path in GIMP: with high precision enabled, the drawable is read through
// its buffer in the drawable's own format, in bands of 64 whole rows as the
// float path reads them, and each band is written unchanged into the shadow
// buffer; then the shadow is flushed, merged as one undoable step and the
// area updated. No progress is reported.
#include <gegl.h>
#include <libgimp/gimp.h>

#include <algorithm>
#include <vector>

namespace
{

const int BAND_ROWS = 64;

void query()
{
  static const GimpParamDef args[] = {
      {GIMP_PDB_INT32, (gchar *)"run-mode", (gchar *)"The run mode"},
      {GIMP_PDB_IMAGE, (gchar *)"image", (gchar *)"Input image"},
      {GIMP_PDB_DRAWABLE, (gchar *)"drawable", (gchar *)"Input drawable"},
  };
  gimp_install_procedure("plug-in-nitidor-bench-gegl-copy", "GEGL traffic baseline",
                         "Copies the drawable through its shadow buffer.", "Nitidor", "Nitidor",
                         "2026", nullptr, "RGB*, GRAY*", GIMP_PLUGIN, G_N_ELEMENTS(args), 0, args,
                         nullptr);
}

void run(const gchar *, gint, const GimpParam *param, gint *nreturn_vals, GimpParam **return_vals)
{
  static GimpParam values[1];
  values[0].type = GIMP_PDB_STATUS;
  values[0].data.d_status = GIMP_PDB_SUCCESS;
  *nreturn_vals = 1;
  *return_vals = values;

  gimp_plugin_enable_precision();
  gegl_init(nullptr, nullptr);
  const gint32 id = param[2].data.d_drawable;
  const Babl *format = gimp_drawable_get_format(id);
  GeglBuffer *source = gimp_drawable_get_buffer(id);
  GeglBuffer *shadow = gimp_drawable_get_shadow_buffer(id);
  const int width = gimp_drawable_width(id), height = gimp_drawable_height(id);
  std::vector<guchar> band((size_t)width * BAND_ROWS * babl_format_get_bytes_per_pixel(format));
  for (int y = 0; y < height; y += BAND_ROWS)
    {
      const GeglRectangle rows = {0, y, width, std::min(BAND_ROWS, height - y)};
      gegl_buffer_get(source, &rows, 1.0, format, band.data(), GEGL_AUTO_ROWSTRIDE,
                      GEGL_ABYSS_NONE);
      gegl_buffer_set(shadow, &rows, 0, format, band.data(), GEGL_AUTO_ROWSTRIDE);
    }
  gegl_buffer_flush(shadow);
  g_object_unref(shadow);
  g_object_unref(source);
  gimp_drawable_merge_shadow(id, TRUE);
  gimp_drawable_update(id, 0, 0, width, height);
}

const GimpPlugInInfo PLUG_IN_INFO = {nullptr, nullptr, query, run};

}  // namespace

int main(int argc, char *argv[]) { return gimp_main(&PLUG_IN_INFO, argc, argv); }
