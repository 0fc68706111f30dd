// The part of libgimp 2.0's API that the 2.10 plug-in's code, the preview
// widget and the CLI use: its records, enumerations and calls, as libgimp 2.0
// declares them (same names, fields, values and C linkage). A build without
// libgimp 2.0's development files compiles that code against this header and
// links memhost, which defines every call here; a build with them uses the
// real header, so this one must never add anything libgimp lacks.
#pragma once

#include <gegl.h>
#include <glib.h>

// Opens an extern "C" block in C++, closed by G_END_DECLS at the end; a call declared outside it
// would get a mangled name and fail to link.
G_BEGIN_DECLS

typedef enum
{
  // Values count up from 0 with each alpha variant right after its plain type, so GIMP_GRAY_IMAGE
  // is 2 and GIMP_GRAYA_IMAGE 3.
  GIMP_RGB_IMAGE,
  GIMP_RGBA_IMAGE,
  GIMP_GRAY_IMAGE,
  GIMP_GRAYA_IMAGE,
  GIMP_INDEXED_IMAGE,
  GIMP_INDEXEDA_IMAGE
} GimpImageType;

typedef enum
{
  // Each gamma value is its linear partner plus 50, as 100 and 150 for 8 bits.
  GIMP_PRECISION_U8_LINEAR = 100,
  GIMP_PRECISION_U8_GAMMA = 150,
  GIMP_PRECISION_U16_LINEAR = 200,
  GIMP_PRECISION_U16_GAMMA = 250,
  GIMP_PRECISION_U32_LINEAR = 300,
  GIMP_PRECISION_U32_GAMMA = 350,
  GIMP_PRECISION_HALF_LINEAR = 500,
  GIMP_PRECISION_HALF_GAMMA = 550,
  GIMP_PRECISION_FLOAT_LINEAR = 600,
  GIMP_PRECISION_FLOAT_GAMMA = 650,
  GIMP_PRECISION_DOUBLE_LINEAR = 700,
  GIMP_PRECISION_DOUBLE_GAMMA = 750
} GimpPrecision;

typedef enum
{
  GIMP_RUN_INTERACTIVE,
  GIMP_RUN_NONINTERACTIVE,
  GIMP_RUN_WITH_LAST_VALS
} GimpRunMode;

// Zero is an error here and success is 3, so a status has to be compared by name, not tested as a
// truth value.
typedef enum
{
  GIMP_PDB_EXECUTION_ERROR,
  GIMP_PDB_CALLING_ERROR,
  GIMP_PDB_PASS_THROUGH,
  GIMP_PDB_SUCCESS,
  GIMP_PDB_CANCEL
} GimpPDBStatusType;

typedef enum
{
  GIMP_INTERNAL,
  GIMP_PLUGIN,
  GIMP_EXTENSION,
  GIMP_TEMPORARY
} GimpPDBProcType;

typedef enum
{
  GIMP_PDB_INT32,
  GIMP_PDB_INT16,
  GIMP_PDB_INT8,
  GIMP_PDB_FLOAT,
  GIMP_PDB_STRING,
  GIMP_PDB_INT32ARRAY,
  GIMP_PDB_INT16ARRAY,
  GIMP_PDB_INT8ARRAY,
  GIMP_PDB_FLOATARRAY,
  GIMP_PDB_STRINGARRAY,
  GIMP_PDB_COLOR,
  GIMP_PDB_ITEM,
  GIMP_PDB_DISPLAY,
  GIMP_PDB_IMAGE,
  GIMP_PDB_LAYER,
  GIMP_PDB_CHANNEL,
  GIMP_PDB_DRAWABLE,
  GIMP_PDB_SELECTION,
  GIMP_PDB_COLORARRAY,
  GIMP_PDB_VECTORS,
  GIMP_PDB_PARASITE,
  GIMP_PDB_STATUS,
  // An end marker, equal to the number of types before it (22).
  GIMP_PDB_END
} GimpPDBArgType;

typedef struct _GimpDrawable GimpDrawable;
typedef struct _GimpTile GimpTile;
typedef struct _GimpPixelRgn GimpPixelRgn;
typedef struct _GimpParamDef GimpParamDef;
typedef union _GimpParamData GimpParamData;
typedef struct _GimpParam GimpParam;

// Tiles at the right and bottom edges are cut to the drawable: with tiles 64 wide, a drawable 100
// wide has columns of 64 and 36. A row of data is therefore ewidth * bpp bytes long.
struct _GimpTile
{
  guint ewidth;   // the width of the tile's pixels
  guint eheight;  // the height of the tile's pixels
  guint bpp;
  guint tile_num;  // row-major within the drawable
  // The data may be used while the count is above zero, between gimp_tile_ref and gimp_tile_unref.
  guint16 ref_count;
  guint dirty : 1;
  guint shadow : 1;
  guchar *data;
  GimpDrawable *drawable;
};

struct _GimpDrawable
{
  gint32 drawable_id;
  guint width;
  guint height;
  guint bpp;
  // Rows and columns are rounded up to include the cut tiles, so 100 pixels make 2 tiles of 64.
  guint ntile_rows;
  guint ntile_cols;
  GimpTile *tiles;
  // A second set of tiles that takes the results, so the originals stay readable until
  // gimp_drawable_merge_shadow.
  GimpTile *shadow_tiles;
};

struct _GimpPixelRgn
{
  guchar *data;
  GimpDrawable *drawable;
  gint bpp;
  gint rowstride;
  gint x, y;
  gint w, h;
  guint dirty : 1;
  guint shadow : 1;
  gint process_count;
};

struct _GimpParamDef
{
  GimpPDBArgType type;
  gchar *name;
  gchar *description;
};

// Nothing in the union tells which member is valid; the type beside it in GimpParam does. Images
// and drawables travel as ids, not pointers.
union _GimpParamData
{
  gint32 d_int32;
  gdouble d_float;
  gchar *d_string;
  gint32 d_image;
  gint32 d_drawable;
  GimpPDBStatusType d_status;
};

struct _GimpParam
{
  GimpPDBArgType type;
  GimpParamData data;
};

typedef void (*GimpInitProc)(void);
typedef void (*GimpQuitProc)(void);
typedef void (*GimpQueryProc)(void);
// The last two parameters are outputs. The returned array must outlive the call, so it cannot be a
// local of the run procedure.
typedef void (*GimpRunProc)(const gchar *name, gint n_params, const GimpParam *param,
                            gint *n_return_vals, GimpParam **return_vals);

typedef struct _GimpPlugInInfo GimpPlugInInfo;
// The init and quit entries may be NULL; query and run are needed.
struct _GimpPlugInInfo
{
  GimpInitProc init_proc;
  GimpQuitProc quit_proc;
  GimpQueryProc query_proc;
  GimpRunProc run_proc;
};

// Drawables and images.
gint gimp_drawable_width(gint32 drawable_ID);
gint gimp_drawable_height(gint32 drawable_ID);
gint gimp_drawable_bpp(gint32 drawable_ID);
GimpImageType gimp_drawable_type(gint32 drawable_ID);
gboolean gimp_drawable_has_alpha(gint32 drawable_ID);
gboolean gimp_drawable_is_rgb(gint32 drawable_ID);
gboolean gimp_drawable_is_gray(gint32 drawable_ID);
gint32 gimp_item_get_image(gint32 item_ID);
gboolean gimp_item_is_group(gint32 item_ID);
GimpPrecision gimp_image_get_precision(gint32 image_ID);
// The second corner is exclusive: x1 = 10 and x2 = 60 span 50 columns. Without a selection the
// result is FALSE and the bounds are the whole drawable.
gboolean gimp_drawable_mask_bounds(gint32 drawable_ID, gint *x1, gint *y1, gint *x2, gint *y2);
gboolean gimp_drawable_offsets(gint32 drawable_ID, gint *offset_x, gint *offset_y);
gint32 gimp_image_get_selection(gint32 image_ID);
gboolean gimp_drawable_merge_shadow(gint32 drawable_ID, gboolean undo);
gboolean gimp_drawable_update(gint32 drawable_ID, gint x, gint y, gint width, gint height);
GimpDrawable *gimp_drawable_get(gint32 drawable_ID);
void gimp_drawable_detach(GimpDrawable *drawable);
// Sends changed tiles back to GIMP, so it has to come before gimp_drawable_merge_shadow, with
// gimp_drawable_update last.
void gimp_drawable_flush(GimpDrawable *drawable);

// Deeper precisions, through GEGL.
gboolean gimp_plugin_enable_precision(void);
const Babl *gimp_drawable_get_format(gint32 drawable_ID);
GeglBuffer *gimp_drawable_get_buffer(gint32 drawable_ID);
// The caller owns a reference to the buffer and drops it with g_object_unref; written pixels must
// be flushed before the shadow is merged.
GeglBuffer *gimp_drawable_get_shadow_buffer(gint32 drawable_ID);

// Tiles and pixel regions.
GimpTile *gimp_drawable_get_tile(GimpDrawable *drawable, gboolean shadow, gint row, gint col);
// Takes a pixel position, where gimp_drawable_get_tile takes the tile's row and then its column:
// with tiles of 64, pixel (100, 10) lies in row 0, column 1.
GimpTile *gimp_drawable_get_tile2(GimpDrawable *drawable, gboolean shadow, gint x, gint y);
void gimp_tile_ref(GimpTile *tile);
// Gives zeroed data without fetching the pixels, which suits a tile about to be overwritten
// completely.
void gimp_tile_ref_zero(GimpTile *tile);
// Pass TRUE for dirty after writing, or the change is not sent back.
void gimp_tile_unref(GimpTile *tile, gboolean dirty);
void gimp_tile_flush(GimpTile *tile);
guint gimp_tile_width(void) G_GNUC_CONST;
guint gimp_tile_height(void) G_GNUC_CONST;
void gimp_tile_cache_ntiles(gulong ntiles);
void gimp_pixel_rgn_init(GimpPixelRgn *pr, GimpDrawable *drawable, gint x, gint y, gint width,
                         gint height, gint dirty, gint shadow);
void gimp_pixel_rgn_get_row(GimpPixelRgn *pr, guchar *buf, gint x, gint y, gint width);
// The position counts from the drawable's corner, not the region's, and buf must hold width *
// height * bpp bytes.
void gimp_pixel_rgn_get_rect(GimpPixelRgn *pr, guchar *buf, gint x, gint y, gint width,
                             gint height);

// Progress, displays and messages.
gboolean gimp_progress_init(const gchar *message);
// Despite the parameter's name, the value runs from 0.0 to 1.0.
gboolean gimp_progress_update(gdouble percentage);
gboolean gimp_displays_flush(void);
gboolean gimp_message(const gchar *message);

// Per-procedure data, registration and the environment.
gboolean gimp_procedural_db_get_data(const gchar *identifier, gpointer data);
// Ask for the size first: gimp_procedural_db_get_data copies that many bytes into the caller's
// memory.
gint gimp_procedural_db_get_data_size(const gchar *identifier);
gboolean gimp_procedural_db_set_data(const gchar *identifier, gconstpointer data, guint32 bytes);
void gimp_install_procedure(const gchar *name, const gchar *blurb, const gchar *help,
                            const gchar *author, const gchar *copyright, const gchar *date,
                            const gchar *menu_label, const gchar *image_types, GimpPDBProcType type,
                            gint n_params, gint n_return_vals, const GimpParamDef *params,
                            const GimpParamDef *return_vals);
gboolean gimp_plugin_menu_register(const gchar *procedure_name, const gchar *menu_path);
const gchar *gimp_gtkrc(void);

G_END_DECLS
