// The libgimp 2.0 calls of the plug-in, answered over drawables in memory the
// way GIMP 2.10's core and libgimp answer them. The libgimp functions keep
// the C linkage of their declarations in <libgimp/gimp.h>; everything in them
// that can throw (allocation in the containers) lives in noexcept helpers, so
// no C++ exception leaves through a C entry.
#include "host/memhost.h"
#include "common/fatal.h"
#include "pixels/layout.h"

#include <gegl.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <utility>

// memhost defines libgimp's legacy tile API, deprecated in 2.10, and uses it
// itself for pixel regions as libgimp does.
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"

namespace
{

struct Selection
{
  bool active;
  int x, y, width, height;
};

struct Drawable
{
  gint32 image_id;
  int width;
  int height;
  GimpImageType type;
  int bpp;
  bool group;
  std::vector<guchar> pixels;
  // GIMP creates the shadow buffer, all zero bytes, on the first shadow tile
  // and keeps it for the rest of the plug-in's run.
  std::vector<guchar> shadow;
  Selection selection;
  // A deeper image's pixels, in its own format, and its shadow (created with
  // the first request); null for an 8-bit image.
  std::shared_ptr<GeglBuffer> buffer;
  std::shared_ptr<GeglBuffer> shadow_buffer;
};

struct Host
{
  int tile_size = 128;
  gint32 next_id = 1;
  std::map<gint32, Drawable> drawables;
  std::map<gint32, GimpPrecision> images;
  std::vector<memhost::ProgressCall> progress;
  int progress_updates = 0;
  int refused_update = 0;
  memhost::ProgressHook progress_hook = nullptr;
  memhost::Counters counters = {};
  std::vector<memhost::UpdateCall> updates;
  gulong tile_cache_ntiles = 0;
  std::vector<std::string> messages;
  std::map<std::string, std::vector<guchar>> data;
  std::vector<memhost::Registration> registrations;
  bool precision_enabled = false;
};

Host &host() noexcept
{
  static Host state;
  return state;
}

// Each precision's channel type, as GEGL names it, its size and tone curve.
struct PrecisionFormat
{
  GimpPrecision precision;
  const char *type;
  int bytes;
  bool linear;
};

const PrecisionFormat precision_formats[] = {
    {GIMP_PRECISION_U8_LINEAR, "u8", 1, true},
    {GIMP_PRECISION_U8_GAMMA, "u8", 1, false},
    {GIMP_PRECISION_U16_LINEAR, "u16", 2, true},
    {GIMP_PRECISION_U16_GAMMA, "u16", 2, false},
    {GIMP_PRECISION_U32_LINEAR, "u32", 4, true},
    {GIMP_PRECISION_U32_GAMMA, "u32", 4, false},
    {GIMP_PRECISION_HALF_LINEAR, "half", 2, true},
    {GIMP_PRECISION_HALF_GAMMA, "half", 2, false},
    {GIMP_PRECISION_FLOAT_LINEAR, "float", 4, true},
    {GIMP_PRECISION_FLOAT_GAMMA, "float", 4, false},
    {GIMP_PRECISION_DOUBLE_LINEAR, "double", 8, true},
    {GIMP_PRECISION_DOUBLE_GAMMA, "double", 8, false},
};

const PrecisionFormat &precision_format(GimpPrecision precision) noexcept
{
  for (const PrecisionFormat &f : precision_formats)
    if (f.precision == precision)
      return f;
  NITIDOR_NOT_REACHED();
}

// Bytes per channel of the image's own format, which is what GIMP's tile
// protocol sends whatever the legacy bpp says.
int precision_channel_bytes(GimpPrecision precision) noexcept
{
  return precision_format(precision).bytes;
}

bool is_deep(GimpPrecision precision) noexcept { return precision_format(precision).bytes > 1; }

// GEGL's format of a drawable's pixels, as GIMP 2.10 names it.
const Babl *drawable_format(GimpImageType type, GimpPrecision precision) noexcept
{
  gegl_init(nullptr, nullptr);  // babl's formats exist from here on
  const PrecisionFormat &f = precision_format(precision);
  const bool rgb = type == GIMP_RGB_IMAGE || type == GIMP_RGBA_IMAGE;
  std::string name = rgb ? (f.linear ? "RGB" : "R'G'B'") : (f.linear ? "Y" : "Y'");
  if (type == GIMP_RGBA_IMAGE || type == GIMP_GRAYA_IMAGE)
    name += "A";
  return babl_format((name + " " + f.type).c_str());
}

std::shared_ptr<GeglBuffer> buffer_new(int width, int height, const Babl *format) noexcept
{
  const GeglRectangle extent = {0, 0, width, height};
  return std::shared_ptr<GeglBuffer>(gegl_buffer_new(&extent, format), g_object_unref);
}

Drawable *drawable_find(gint32 id) noexcept
{
  auto it = host().drawables.find(id);
  return it == host().drawables.end() ? nullptr : &it->second;
}

// For the C++ API, where an unknown id is the calling program's mistake.
Drawable &drawable_lookup(gint32 id) noexcept
{
  Drawable *d = drawable_find(id);
  if (!d)
    g_error("memhost: no drawable with id %d", id);
  return *d;
}

// The selection's box clamped coordinate by coordinate to the drawable, as
// gimp_item_mask_bounds does; false without a selection, the box then being
// the whole drawable.
bool drawable_mask_bounds(const Drawable &d, int *x1, int *y1, int *x2, int *y2)
{
  const Selection &s = d.selection;
  if (!s.active)
    {
      *x1 = 0;
      *y1 = 0;
      *x2 = d.width;
      *y2 = d.height;
      return false;
    }
  *x1 = std::clamp(s.x, 0, d.width);
  *y1 = std::clamp(s.y, 0, d.height);
  *x2 = std::clamp(s.x + s.width, 0, d.width);
  *y2 = std::clamp(s.y + s.height, 0, d.height);
  return true;
}

std::vector<guchar> &shadow_of(Drawable &d) noexcept
{
  if (d.shadow.empty())
    d.shadow.assign(d.pixels.size(), 0);
  return d.shadow;
}

// The rectangle GIMP computes for a tile number on its own grid of the
// drawable; false for a number outside the grid.
bool tile_rect(const Drawable &d, guint tile_num, int *x, int *y, int *width, int *height)
{
  const int size = host().tile_size;
  const guint cols = (d.width + size - 1) / size;
  const guint rows = (d.height + size - 1) / size;
  if (tile_num >= cols * rows)
    return false;
  *x = (int)(tile_num % cols) * size;
  *y = (int)(tile_num / cols) * size;
  *width = std::min(size, d.width - *x);
  *height = std::min(size, d.height - *y);
  return true;
}

// GIMP's side of a tile request: copies a tile from the drawable's pixels or
// shadow into newly allocated tile data, or back. Ends the process where GIMP
// would end the plug-in.
void tile_transfer(GimpTile *tile, bool put) noexcept
{
  const gint32 id = tile->drawable->drawable_id;
  Drawable *d = drawable_find(id);
  if (!d)
    g_error("Plug-in tried %s invalid drawable %d (killing)", put ? "writing to" : "reading from",
            id);
  if (put && !tile->shadow && d->group)
    g_error("Plug-in tried writing to a group layer %d (killing)", id);
  int x, y, width, height;
  if (!tile_rect(*d, tile->tile_num, &x, &y, &width, &height))
    g_error("Plug-in requested invalid tile (killing)");
  // A deeper image sends native pixels, which libgimp's 8-bit tile refuses;
  // GIMP would store an 8-bit put unconverted, so a put is refused as well.
  const int native_bpp = d->bpp * precision_channel_bytes(gimp_image_get_precision(d->image_id));
  if ((int)tile->ewidth != width || (int)tile->eheight != height || (int)tile->bpp != native_bpp)
    g_error("received tile info did not match computed tile info");
  NITIDOR_ASSERT (d->pixels.size() == (size_t)d->width * d->height * d->bpp);

  std::vector<guchar> &store = tile->shadow ? shadow_of(*d) : d->pixels;
  const size_t row_bytes = (size_t)width * d->bpp;
  if (!put)
    tile->data = g_new(guchar, row_bytes * height);
  for (int r = 0; r < height; r++)
    {
      guchar *pixel = store.data() + ((size_t)(y + r) * d->width + x) * d->bpp;
      guchar *tile_row = tile->data + r * row_bytes;
      if (put)
        std::memcpy(pixel, tile_row, row_bytes);
      else
        std::memcpy(tile_row, pixel, row_bytes);
    }
}

void tiles_flush(GimpTile *tiles, guint n_tiles)
{
  if (!tiles)
    return;
  for (guint i = 0; i < n_tiles; i++)
    if (tiles[i].ref_count > 0 && tiles[i].dirty)
      gimp_tile_flush(&tiles[i]);
}

void drawable_tiles_flush(GimpDrawable *drawable)
{
  const guint n_tiles = drawable->ntile_rows * drawable->ntile_cols;
  tiles_flush(drawable->tiles, n_tiles);
  tiles_flush(drawable->shadow_tiles, n_tiles);
}

// Copies a rectangle of the region's drawable (or its shadow) into buf (rows
// of width * bpp bytes), one tile at a time and with the same tile traffic as
// libgimp's pixel regions.
void pixel_rgn_read(GimpPixelRgn *pr, guchar *buf, int x, int y, int width, int height)
{
  const int tw = gimp_tile_width();
  const int th = gimp_tile_height();
  const size_t buf_stride = (size_t)pr->bpp * width;
  for (int ty = y; ty < y + height; ty = (ty / th + 1) * th)
    for (int tx = x; tx < x + width; tx = (tx / tw + 1) * tw)
      {
        GimpTile *tile = gimp_drawable_get_tile2(pr->drawable, pr->shadow, tx, ty);
        gimp_tile_ref(tile);
        const int x_end = std::min(x + width, tx / tw * tw + (int)tile->ewidth);
        const int y_end = std::min(y + height, ty / th * th + (int)tile->eheight);
        const size_t nbytes = (size_t)(x_end - tx) * pr->bpp;
        for (int row = ty; row < y_end; row++)
          {
            const guchar *in_tile =
                tile->data + ((size_t)(row % th) * tile->ewidth + tx % tw) * tile->bpp;
            std::memcpy(buf + (size_t)(row - y) * buf_stride + (size_t)(tx - x) * pr->bpp, in_tile,
                        nbytes);
          }
        gimp_tile_unref(tile, FALSE);
      }
}

bool rect_in_drawable(const GimpPixelRgn *pr, int x, int y, int width, int height)
{
  return x >= 0 && y >= 0 && width >= 0 && height >= 0 && x + width <= (int)pr->drawable->width &&
         y + height <= (int)pr->drawable->height;
}

// GIMP replaces every character other than letters, digits and '-' by '-'.
std::string identifier_canonical(const char *identifier) noexcept
{
  std::string canonical(identifier);
  for (char &c : canonical)
    if (!g_ascii_isalnum(c) && c != '-')
      c = '-';
  return canonical;
}

const std::vector<guchar> *stored_find(const char *identifier) noexcept
{
  auto it = host().data.find(identifier_canonical(identifier));
  return it == host().data.end() ? nullptr : &it->second;
}

void stored_put(const char *identifier, const guchar *bytes, size_t nbytes) noexcept
{
  host().data[identifier_canonical(identifier)].assign(bytes, bytes + nbytes);
}

void progress_record(bool init, const char *text, double fraction) noexcept
{
  host().progress.push_back({init, text, fraction});
  if (host().progress_hook)
    host().progress_hook(host().progress.back());
}

void update_record(gint32 id, int x, int y, int width, int height) noexcept
{
  host().updates.push_back({id, x, y, width, height});
}

void message_record(const char *text) noexcept { host().messages.emplace_back(text); }

const char *or_empty(const char *text) { return text ? text : ""; }

void registration_record(const gchar *name, const gchar *blurb, const gchar *help,
                         const gchar *author, const gchar *copyright, const gchar *date,
                         const gchar *menu_label, const gchar *image_types, GimpPDBProcType type,
                         gint n_params, gint n_return_vals, const GimpParamDef *params,
                         const GimpParamDef *return_vals) noexcept
{
  memhost::Registration r;
  r.name = or_empty(name);
  r.blurb = or_empty(blurb);
  r.help = or_empty(help);
  r.author = or_empty(author);
  r.copyright = or_empty(copyright);
  r.date = or_empty(date);
  r.menu_path = or_empty(menu_label);
  r.image_types = or_empty(image_types);
  r.type = type;
  if (params)
    r.params.assign(params, params + std::max(n_params, 0));
  if (return_vals)
    r.return_vals.assign(return_vals, return_vals + std::max(n_return_vals, 0));
  host().registrations.push_back(std::move(r));
}

}  // namespace

// ---- Drawables ----------------------------------------------------------

gint gimp_drawable_width(gint32 drawable_ID)
{
  const Drawable *d = drawable_find(drawable_ID);
  return d ? d->width : 0;
}

gint gimp_drawable_height(gint32 drawable_ID)
{
  const Drawable *d = drawable_find(drawable_ID);
  return d ? d->height : 0;
}

// The 8-bit size, also for deeper images, as the legacy API reports it.
gint gimp_drawable_bpp(gint32 drawable_ID)
{
  const Drawable *d = drawable_find(drawable_ID);
  return d ? d->bpp : 0;
}

// libgimp answers 0, which reads as GIMP_RGB_IMAGE, for an unknown id.
GimpImageType gimp_drawable_type(gint32 drawable_ID)
{
  const Drawable *d = drawable_find(drawable_ID);
  return d ? d->type : (GimpImageType)0;
}

gboolean gimp_drawable_has_alpha(gint32 drawable_ID)
{
  const Drawable *d = drawable_find(drawable_ID);
  return d && layout_has_alpha(d->type);
}

gboolean gimp_drawable_is_rgb(gint32 drawable_ID)
{
  const Drawable *d = drawable_find(drawable_ID);
  return d && (d->type == GIMP_RGB_IMAGE || d->type == GIMP_RGBA_IMAGE);
}

gboolean gimp_drawable_is_gray(gint32 drawable_ID)
{
  const Drawable *d = drawable_find(drawable_ID);
  return d && (d->type == GIMP_GRAY_IMAGE || d->type == GIMP_GRAYA_IMAGE);
}

gint32 gimp_item_get_image(gint32 item_ID)
{
  const Drawable *d = drawable_find(item_ID);
  return d ? d->image_id : -1;
}

gboolean gimp_item_is_group(gint32 item_ID)
{
  const Drawable *d = drawable_find(item_ID);
  return d && d->group;
}

// libgimp answers 0, no precision at all, for an unknown image.
GimpPrecision gimp_image_get_precision(gint32 image_ID)
{
  auto it = host().images.find(image_ID);
  return it == host().images.end() ? (GimpPrecision)0 : it->second;
}

// An unknown id leaves the four outputs as they were, as libgimp does when
// the procedure fails.
gboolean gimp_drawable_mask_bounds(gint32 drawable_ID, gint *x1, gint *y1, gint *x2, gint *y2)
{
  const Drawable *d = drawable_find(drawable_ID);
  if (!d)
    return FALSE;
  return drawable_mask_bounds(*d, x1, y1, x2, y2);
}

// GIMP applies the shadow over the selection's box clipped to the drawable
// (nothing when that is empty or no shadow was ever touched) and refuses
// layer groups.
gboolean gimp_drawable_merge_shadow(gint32 drawable_ID, gboolean undo)
{
  Drawable *d = drawable_find(drawable_ID);
  if (!d || d->group)
    return FALSE;
  host().counters.shadow_merges++;

  int x1, y1, x2, y2;
  drawable_mask_bounds(*d, &x1, &y1, &x2, &y2);
  if ((d->buffer ? !d->shadow_buffer : d->shadow.empty()) || x1 >= x2 || y1 >= y2)
    return TRUE;
  if (d->buffer)
    {
      const GeglRectangle box = {x1, y1, x2 - x1, y2 - y1};
      gegl_buffer_copy(d->shadow_buffer.get(), &box, GEGL_ABYSS_NONE, d->buffer.get(), &box);
    }
  else
    {
      const size_t row_bytes = (size_t)(x2 - x1) * d->bpp;
      for (int y = y1; y < y2; y++)
        {
          const size_t offset = ((size_t)y * d->width + x1) * d->bpp;
          std::memcpy(d->pixels.data() + offset, d->shadow.data() + offset, row_bytes);
        }
    }
  if (undo)
    host().counters.undo_steps++;
  return TRUE;
}

gboolean gimp_drawable_update(gint32 drawable_ID, gint x, gint y, gint width, gint height)
{
  if (!drawable_find(drawable_ID))
    return FALSE;
  host().counters.drawable_updates++;
  update_record(drawable_ID, x, y, width, height);
  return TRUE;
}

GimpDrawable *gimp_drawable_get(gint32 drawable_ID)
{
  const gint width = gimp_drawable_width(drawable_ID);
  const gint height = gimp_drawable_height(drawable_ID);
  const gint bpp = gimp_drawable_bpp(drawable_ID);
  g_return_val_if_fail(width > 0 && height > 0 && bpp > 0, NULL);

  GimpDrawable *drawable = g_new0(GimpDrawable, 1);
  drawable->drawable_id = drawable_ID;
  drawable->width = width;
  drawable->height = height;
  drawable->bpp = bpp;
  drawable->ntile_rows = (height + gimp_tile_height() - 1) / gimp_tile_height();
  drawable->ntile_cols = (width + gimp_tile_width() - 1) / gimp_tile_width();
  return drawable;
}

// Tiles still referenced keep their data, as in libgimp: releasing it is the
// job of the plug-in's own unref.
void gimp_drawable_detach(GimpDrawable *drawable)
{
  g_return_if_fail(drawable != NULL);
  host().counters.drawables_detached++;
  drawable_tiles_flush(drawable);
  g_free(drawable->tiles);
  g_free(drawable->shadow_tiles);
  g_free(drawable);
}

void gimp_drawable_flush(GimpDrawable *drawable)
{
  g_return_if_fail(drawable != NULL);
  host().counters.drawable_flushes++;
  drawable_tiles_flush(drawable);
}

gboolean gimp_plugin_enable_precision(void)
{
  host().precision_enabled = true;
  return TRUE;
}

const Babl *gimp_drawable_get_format(gint32 drawable_ID)
{
  const Drawable *d = drawable_find(drawable_ID);
  return d ? drawable_format(d->type, gimp_image_get_precision(d->image_id)) : nullptr;
}

// Without high precision GIMP sends a deeper image's pixels as it sends
// tiles, in a form libgimp refuses: the plug-in is ended. memhost holds 8-bit
// pixels as bytes only; the plug-in reads those through tiles.
static Drawable *drawable_for_buffer(gint32 drawable_ID) noexcept
{
  Drawable *d = drawable_find(drawable_ID);
  if (!d)
    return nullptr;
  if (!host().precision_enabled)
    g_error("received tile info did not match computed tile info");
  if (!d->buffer)
    g_error("memhost: the buffers of 8-bit drawables are not held");
  return d;
}

GeglBuffer *gimp_drawable_get_buffer(gint32 drawable_ID)
{
  Drawable *d = drawable_for_buffer(drawable_ID);
  return d ? (GeglBuffer *)g_object_ref(d->buffer.get()) : nullptr;
}

// All zeros at first, like the tile shadow.
GeglBuffer *gimp_drawable_get_shadow_buffer(gint32 drawable_ID)
{
  Drawable *d = drawable_for_buffer(drawable_ID);
  if (!d)
    return nullptr;
  if (!d->shadow_buffer)
    d->shadow_buffer = buffer_new(d->width, d->height, gegl_buffer_get_format(d->buffer.get()));
  return (GeglBuffer *)g_object_ref(d->shadow_buffer.get());
}

// libgimp trusts row and col; memhost refuses a tile outside the grid rather
// than hand out memory past the array.
GimpTile *gimp_drawable_get_tile(GimpDrawable *drawable, gboolean shadow, gint row, gint col)
{
  g_return_val_if_fail(drawable != NULL, NULL);
  g_return_val_if_fail(row >= 0 && row < (gint)drawable->ntile_rows, NULL);
  g_return_val_if_fail(col >= 0 && col < (gint)drawable->ntile_cols, NULL);

  GimpTile **tiles = shadow ? &drawable->shadow_tiles : &drawable->tiles;
  if (!*tiles)
    {
      const guint tw = gimp_tile_width();
      const guint th = gimp_tile_height();
      const guint right_width = drawable->width - (drawable->ntile_cols - 1) * tw;
      const guint bottom_height = drawable->height - (drawable->ntile_rows - 1) * th;
      *tiles = g_new(GimpTile, drawable->ntile_rows * drawable->ntile_cols);
      for (guint r = 0, k = 0; r < drawable->ntile_rows; r++)
        for (guint c = 0; c < drawable->ntile_cols; c++, k++)
          {
            GimpTile *tile = &(*tiles)[k];
            tile->ewidth = c == drawable->ntile_cols - 1 ? right_width : tw;
            tile->eheight = r == drawable->ntile_rows - 1 ? bottom_height : th;
            tile->bpp = drawable->bpp;
            tile->tile_num = k;
            tile->ref_count = 0;
            tile->dirty = FALSE;
            tile->shadow = shadow ? TRUE : FALSE;
            tile->data = NULL;
            tile->drawable = drawable;
          }
    }
  return &(*tiles)[row * drawable->ntile_cols + col];
}

// C division, as in libgimp: a negative coordinate short of a whole tile
// falls into the first row or column.
GimpTile *gimp_drawable_get_tile2(GimpDrawable *drawable, gboolean shadow, gint x, gint y)
{
  g_return_val_if_fail(drawable != NULL, NULL);
  return gimp_drawable_get_tile(drawable, shadow, y / (gint)gimp_tile_height(),
                                x / (gint)gimp_tile_width());
}

// ---- Tiles --------------------------------------------------------------

void gimp_tile_ref(GimpTile *tile)
{
  g_return_if_fail(tile != NULL);
  if (tile->shadow)
    host().counters.shadow_tile_refs++;
  else
    host().counters.tile_refs++;

  tile->ref_count++;
  if (tile->ref_count == 1)
    {
      tile_transfer(tile, false);
      tile->dirty = FALSE;
    }
}

void gimp_tile_ref_zero(GimpTile *tile)
{
  g_return_if_fail(tile != NULL);
  if (tile->shadow)
    host().counters.shadow_zero_refs++;
  tile->ref_count++;
  if (tile->ref_count == 1)
    tile->data = g_new0(guchar, (gsize)tile->ewidth * tile->eheight * tile->bpp);
}

void gimp_tile_unref(GimpTile *tile, gboolean dirty)
{
  g_return_if_fail(tile != NULL);
  g_return_if_fail(tile->ref_count > 0);
  tile->ref_count--;
  tile->dirty |= dirty ? 1 : 0;
  if (tile->ref_count == 0)
    {
      gimp_tile_flush(tile);
      g_free(tile->data);
      tile->data = NULL;
    }
}

void gimp_tile_flush(GimpTile *tile)
{
  g_return_if_fail(tile != NULL);
  if (tile->data && tile->dirty)
    {
      tile_transfer(tile, true);
      tile->dirty = FALSE;
    }
}

guint gimp_tile_width(void) { return host().tile_size; }

guint gimp_tile_height(void) { return host().tile_size; }

void gimp_tile_cache_ntiles(gulong ntiles) { host().tile_cache_ntiles = ntiles; }

// ---- Pixel regions ------------------------------------------------------

void gimp_pixel_rgn_init(GimpPixelRgn *pr, GimpDrawable *drawable, gint x, gint y, gint width,
                         gint height, gint dirty, gint shadow)
{
  g_return_if_fail(pr != NULL);
  g_return_if_fail(drawable != NULL);
  g_return_if_fail(x >= 0 && x + width <= (gint)drawable->width);
  g_return_if_fail(y >= 0 && y + height <= (gint)drawable->height);

  pr->data = NULL;
  pr->drawable = drawable;
  pr->bpp = drawable->bpp;
  pr->rowstride = 0;
  pr->x = x;
  pr->y = y;
  pr->w = width;
  pr->h = height;
  pr->dirty = dirty ? 1 : 0;
  pr->shadow = shadow ? 1 : 0;
}

// As in libgimp, the coordinates are checked against the drawable, not the
// region.
void gimp_pixel_rgn_get_row(GimpPixelRgn *pr, guchar *buf, gint x, gint y, gint width)
{
  g_return_if_fail(pr != NULL && pr->drawable != NULL && buf != NULL);
  g_return_if_fail(rect_in_drawable(pr, x, y, width, 1));
  pixel_rgn_read(pr, buf, x, y, width, 1);
}

void gimp_pixel_rgn_get_rect(GimpPixelRgn *pr, guchar *buf, gint x, gint y, gint width, gint height)
{
  g_return_if_fail(pr != NULL && pr->drawable != NULL && buf != NULL);
  g_return_if_fail(rect_in_drawable(pr, x, y, width, height));
  pixel_rgn_read(pr, buf, x, y, width, height);
}

// ---- Progress, displays, messages ---------------------------------------

gboolean gimp_progress_init(const gchar *message)
{
  progress_record(true, or_empty(message), 0.0);
  return TRUE;
}

gboolean gimp_progress_update(gdouble percentage)
{
  progress_record(false, "", percentage);
  return ++host().progress_updates == host().refused_update ? FALSE : TRUE;
}

gboolean gimp_displays_flush(void)
{
  host().counters.displays_flushed++;
  return TRUE;
}

gboolean gimp_message(const gchar *message)
{
  g_return_val_if_fail(message != NULL, FALSE);
  message_record(message);
  return TRUE;
}

// ---- Per-procedure data -------------------------------------------------

// Copies the stored size whatever the caller's buffer holds, as GIMP does.
gboolean gimp_procedural_db_get_data(const gchar *identifier, gpointer data)
{
  g_return_val_if_fail(identifier != NULL, FALSE);
  const std::vector<guchar> *blob = stored_find(identifier);
  if (!blob)
    return FALSE;
  std::memcpy(data, blob->data(), blob->size());
  return TRUE;
}

gint gimp_procedural_db_get_data_size(const gchar *identifier)
{
  g_return_val_if_fail(identifier != NULL, 0);
  const std::vector<guchar> *blob = stored_find(identifier);
  return blob ? (gint)blob->size() : 0;
}

// GIMP's procedure takes 1 byte at least.
gboolean gimp_procedural_db_set_data(const gchar *identifier, gconstpointer data, guint32 bytes)
{
  if (!identifier || !data || bytes < 1 || bytes > G_MAXINT32)
    return FALSE;
  stored_put(identifier, static_cast<const guchar *>(data), bytes);
  return TRUE;
}

// ---- Registration and environment ---------------------------------------

void gimp_install_procedure(const gchar *name, const gchar *blurb, const gchar *help,
                            const gchar *author, const gchar *copyright, const gchar *date,
                            const gchar *menu_label, const gchar *image_types, GimpPDBProcType type,
                            gint n_params, gint n_return_vals, const GimpParamDef *params,
                            const GimpParamDef *return_vals)
{
  registration_record(name, blurb, help, author, copyright, date, menu_label, image_types, type,
                      n_params, n_return_vals, params, return_vals);
}

// GIMP's own answer: the System theme in its data folder, which GIMP2_DATADIR
// overrides.
const gchar *gimp_gtkrc(void)
{
  static gchar *filename = NULL;
  if (!filename)
    {
      const gchar *dir = g_getenv("GIMP2_DATADIR");
      filename =
          g_build_filename(dir ? dir : MEMHOST_GIMP_DATA_DIR, "themes", "System", "gtkrc", NULL);
    }
  return filename;
}

// ---- The C++ API ----------------------------------------------------------

namespace memhost
{

void reset() { host() = Host(); }

void set_tile_size(int size)
{
  NITIDOR_ASSERT (size > 0);
  host().tile_size = size;
}

namespace
{

// A new image of the precision holding the drawable, which is filled in by
// the caller; the drawable's id.
gint32 image_with_drawable(int width, int height, GimpImageType type, GimpPrecision precision,
                           Drawable **drawable)
{
  NITIDOR_ASSERT (width > 0 && height > 0);
  Host &h = host();
  const gint32 image_id = h.next_id++;
  const gint32 id = h.next_id++;
  h.images[image_id] = precision;

  Drawable d = {};
  d.image_id = image_id;
  d.width = width;
  d.height = height;
  d.type = type;
  d.bpp = layout_bpp(type);
  *drawable = &h.drawables.emplace(id, std::move(d)).first->second;
  return id;
}

}  // namespace

gint32 create_drawable(int width, int height, GimpImageType type, std::vector<guchar> given)
{
  Drawable *d = nullptr;
  const gint32 id = image_with_drawable(width, height, type, GIMP_PRECISION_U8_GAMMA, &d);
  if (given.empty())
    d->pixels.assign((size_t)width * height * d->bpp, 0);
  else
    {
      NITIDOR_ASSERT (given.size() == (size_t)width * height * d->bpp);
      d->pixels = std::move(given);
    }
  return id;
}

gint32 create_deep_drawable(int width, int height, GimpImageType type, GimpPrecision precision)
{
  NITIDOR_ASSERT (is_deep(precision));
  Drawable *d = nullptr;
  const gint32 id = image_with_drawable(width, height, type, precision, &d);
  d->buffer = buffer_new(width, height, drawable_format(type, precision));
  return id;
}

gint32 drawable_image(gint32 drawable_id) { return drawable_lookup(drawable_id).image_id; }

void set_image_precision(gint32 image_id, GimpPrecision precision)
{
  auto it = host().images.find(image_id);
  if (it == host().images.end())
    g_error("memhost: no image with id %d", image_id);
  precision_channel_bytes(precision);  // refuses a value that is no precision
  it->second = precision;
  for (auto &entry : host().drawables)
    {
      Drawable &d = entry.second;
      if (d.image_id != image_id)
        continue;
      d.shadow_buffer.reset();
      d.buffer.reset();
      if (!is_deep(precision))
        continue;
      d.buffer = buffer_new(d.width, d.height, drawable_format(d.type, precision));
      const GeglRectangle extent = {0, 0, d.width, d.height};
      gegl_buffer_set(d.buffer.get(), &extent, 0, drawable_format(d.type, GIMP_PRECISION_U8_GAMMA),
                      d.pixels.data(), GEGL_AUTO_ROWSTRIDE);
    }
}

GeglBuffer *buffer(gint32 drawable_id) { return drawable_lookup(drawable_id).buffer.get(); }

bool precision_enabled() { return host().precision_enabled; }

void set_group(gint32 drawable_id, bool is_group) { drawable_lookup(drawable_id).group = is_group; }

int drawable_width(gint32 drawable_id) { return drawable_lookup(drawable_id).width; }

int drawable_height(gint32 drawable_id) { return drawable_lookup(drawable_id).height; }

int drawable_bpp(gint32 drawable_id) { return drawable_lookup(drawable_id).bpp; }

std::vector<guchar> &pixels(gint32 drawable_id) { return drawable_lookup(drawable_id).pixels; }

void set_selection(gint32 drawable_id, int x, int y, int width, int height)
{
  drawable_lookup(drawable_id).selection = {width > 0 && height > 0, x, y, width, height};
}

void clear_selection(gint32 drawable_id) { drawable_lookup(drawable_id).selection = {}; }

const std::vector<ProgressCall> &progress_log() { return host().progress; }

void refuse_progress_update(int n) { host().refused_update = n; }

void set_progress_hook(ProgressHook hook) { host().progress_hook = hook; }

const Counters &counters() { return host().counters; }

const std::vector<UpdateCall> &updates() { return host().updates; }

gulong tile_cache_ntiles() { return host().tile_cache_ntiles; }

const std::vector<std::string> &messages() { return host().messages; }

bool stored_data(const std::string &identifier, std::vector<guchar> *bytes)
{
  const std::vector<guchar> *blob = stored_find(identifier.c_str());
  if (!blob)
    return false;
  *bytes = *blob;
  return true;
}

void set_stored_data(const std::string &identifier, const std::vector<guchar> &bytes)
{
  if (bytes.empty())
    host().data.erase(identifier_canonical(identifier.c_str()));
  else
    stored_put(identifier.c_str(), bytes.data(), bytes.size());
}

const std::vector<Registration> &registrations() { return host().registrations; }

}  // namespace memhost
