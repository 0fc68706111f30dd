// A GIMP plug-in that does only the tile traffic of a whole-drawable run,
// the baseline for timing the plug-in in GIMP: with the same tile cache,
// every tile of the drawable is read, its shadow tile fetched, given the same
// bytes and written back, row by row, left to right; then the shadow is
// merged as one undoable step and the area updated. No progress is reported.
#include <libgimp/gimp.h>

#include <cstring>

#pragma GCC diagnostic ignored "-Wdeprecated-declarations"

namespace
{

void query()
{
  static const GimpParamDef args[] = {
      {GIMP_PDB_INT32, (gchar *)"run-mode", (gchar *)"The run mode"},
      {GIMP_PDB_IMAGE, (gchar *)"image", (gchar *)"Input image"},
      {GIMP_PDB_DRAWABLE, (gchar *)"drawable", (gchar *)"Input drawable"},
  };
  gimp_install_procedure("plug-in-nitidor-bench-copy", "Tile traffic baseline",
                         "Copies every tile of the drawable through its shadow.", "Nitidor",
                         "Nitidor", "2024", nullptr, "RGB*, GRAY*", GIMP_PLUGIN, G_N_ELEMENTS(args),
                         0, args, nullptr);
}

void run(const gchar *, gint, const GimpParam *param, gint *nreturn_vals, GimpParam **return_vals)
{
  static GimpParam values[1];
  values[0].type = GIMP_PDB_STATUS;
  values[0].data.d_status = GIMP_PDB_SUCCESS;
  *nreturn_vals = 1;
  *return_vals = values;

  GimpDrawable *drawable = gimp_drawable_get(param[2].data.d_drawable);
  gimp_tile_cache_ntiles(20);
  const gint tw = gimp_tile_width(), th = gimp_tile_height();
  for (gint ty = 0; ty < (gint)drawable->height; ty += th)
    for (gint tx = 0; tx < (gint)drawable->width; tx += tw)
      {
        GimpTile *src = gimp_drawable_get_tile2(drawable, FALSE, tx, ty);
        gimp_tile_ref(src);
        GimpTile *dst = gimp_drawable_get_tile2(drawable, TRUE, tx, ty);
        gimp_tile_ref(dst);
        std::memcpy(dst->data, src->data, (size_t)src->ewidth * src->eheight * src->bpp);
        gimp_tile_unref(dst, TRUE);
        gimp_tile_unref(src, FALSE);
      }
  gimp_drawable_flush(drawable);
  gimp_drawable_merge_shadow(drawable->drawable_id, TRUE);
  gimp_drawable_update(drawable->drawable_id, 0, 0, drawable->width, drawable->height);
  gimp_drawable_detach(drawable);
}

const GimpPlugInInfo PLUG_IN_INFO = {nullptr, nullptr, query, run};

}  // namespace

int main(int argc, char *argv[]) { return gimp_main(&PLUG_IN_INFO, argc, argv); }
