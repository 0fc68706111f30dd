// The in-memory host: the libgimp 2.0 calls the plug-in makes, implemented
// over drawables held in memory, so that the CLI and the in-process tests run
// the plug-in's own code without GIMP. It has exactly the calls the plug-in,
// the preview widget and the CLI make; one that nothing makes is not kept.
// The libgimp functions themselves are defined with C linkage in memhost.cpp;
// this header is the C++ API for the programs that link memhost, to set up
// drawables and look at what the plug-in asked of the host.
//
// Where the plug-in can tell, the host answers as GIMP 2.10 does: unknown ids
// make the calls fail with libgimp's defaults (0, FALSE, -1, NULL); tiles are
// cut on a fixed grid from the origin; shadow tiles start as zero bytes and
// reach the drawable only through gimp_drawable_merge_shadow; a plug-in that
// GIMP would kill (a tile of a deeper than 8-bit image, a direct write to a
// layer group, a tile of a vanished drawable) ends with a fatal error naming
// the reason. Unlike libgimp, memhost keeps no tile cache: a tile's data is
// written back, when dirty, and released as soon as its last reference goes.
// gimp_message only records its text (see messages()); the program decides
// whether to show it.
#pragma once

#include <libgimp/gimp.h>

#include <string>
#include <vector>

namespace memhost
{

// Forgets every image, drawable, stored datum and log; the tile size goes back
// to 128, as in GIMP 2.10. GimpDrawable records still held refer to nothing
// afterwards.
void reset();

// Tile size of the grid every drawable is cut into (64 and 128 are used).
// Set it before getting drawables: libgimp declares gimp_tile_width and
// gimp_tile_height constant, so a caller may keep an earlier answer.
void set_tile_size(int size);

// A new 8-bit image holding one drawable of the given size and layout
// (GIMP_RGB_IMAGE ... GIMP_INDEXEDA_IMAGE). Pixels start as zero bytes, or
// as the given ones (as pixels() holds them), which are taken over without a
// copy. Returns the drawable's id; image and drawable ids never coincide.
gint32 create_drawable(int width, int height, GimpImageType type, std::vector<guchar> given = {});
// A new image of a deeper precision holding one drawable, whose GEGL buffer
// (see buffer()) starts as zeros; no 8-bit pixels are kept for it.
gint32 create_deep_drawable(int width, int height, GimpImageType type, GimpPrecision precision);

// A streamed drawable: its rows come from the source, top to bottom, as the
// plug-in's tile reads reach them, and the result's rows (the shadow inside
// the selection's box, its own pixels elsewhere, as the merge makes them) go
// to the sink top to bottom as soon as no tile can change them; the rest go
// at gimp_drawable_merge_shadow. Only a window of rows some tile rows high
// is held, so the plug-in must read and write tile rows top to bottom, as
// its 8-bit engine and its float path do; reading a row the window has left
// is fatal. When
// the source or the sink fails, tiles read as zeros, nothing more is
// written and every gimp_progress_update answers FALSE, which ends the run.
// Set the selection before the first tile. Both must outlive the drawable.
class RowSource
{
public:
  virtual ~RowSource() = default;
  virtual bool read(guchar *rows, int n) = 0;
};
class RowSink
{
public:
  virtual ~RowSink() = default;
  virtual bool write(const guchar *rows, int n) = 0;
};
// Rows of a deeper precision are in its own format; the plug-in reads and
// writes them through GEGL buffers then, whose tiles are made from the rows
// on demand, as GIMP 2.10 hands them to a plug-in.
gint32 create_streamed_drawable(int width, int height, GimpImageType type, RowSource *source,
                                RowSink *sink, GimpPrecision precision = GIMP_PRECISION_U8_GAMMA);
// Whether every row of the streamed drawable reached the sink.
bool stream_done(gint32 drawable_id);

// The image that holds a drawable; its precision is U8 gamma unless changed.
// A deeper precision converts the image's drawables, as GIMP's Image >
// Precision does, from their 8-bit pixels (read as perceptual values) into
// GEGL buffers of the image's format, which hold their pixels from then on.
// It makes every tile transfer fatal, as GIMP's legacy tile protocol does,
// and so is every buffer request before gimp_plugin_enable_precision.
gint32 drawable_image(gint32 drawable_id);
void set_image_precision(gint32 image_id, GimpPrecision precision);

// A deeper drawable's pixels, to read and write with gegl_buffer_get and
// gegl_buffer_set (nullptr for an 8-bit one). The host keeps the reference.
GeglBuffer *buffer(gint32 drawable_id);

// Whether gimp_plugin_enable_precision was called since reset.
bool precision_enabled();

// Marks a drawable as a layer group: it reads like any layer but
// gimp_drawable_merge_shadow fails on it, as in GIMP.
void set_group(gint32 drawable_id, bool is_group);

int drawable_width(gint32 drawable_id);
int drawable_height(gint32 drawable_id);
int drawable_bpp(gint32 drawable_id);

// The drawable's pixels: height rows of width * bpp bytes, no gaps. Writable;
// its size must stay the same.
std::vector<guchar> &pixels(gint32 drawable_id);

// A rectangular selection, in the drawable's coordinates; it is clipped to the
// drawable as gimp_drawable_mask_bounds does (a selection that misses the
// drawable gives an empty box). An empty rectangle, like clear_selection,
// selects nothing (the whole drawable is then the bounding box).
void set_selection(gint32 drawable_id, int x, int y, int width, int height);
void clear_selection(gint32 drawable_id);

// Progress: every gimp_progress_init and gimp_progress_update, in order.
struct ProgressCall
{
  bool init;         // true for gimp_progress_init
  std::string text;  // its message (init only)
  double fraction;   // the fraction (update only)
};
const std::vector<ProgressCall> &progress_log();
// Makes the n-th gimp_progress_update (counted from 1 since reset) return
// FALSE; 0 refuses none.
void refuse_progress_update(int n);
// Called with every progress call as it is made, for a program that shows
// progress live; nullptr (also after reset) calls nothing. It must not throw.
typedef void (*ProgressHook)(const ProgressCall &call);
void set_progress_hook(ProgressHook hook);

// What the plug-in asked the host to do, counted since reset.
struct Counters
{
  int tile_refs;           // gimp_tile_ref on drawable tiles (pixel regions included)
  int shadow_tile_refs;    // gimp_tile_ref on shadow tiles
  int shadow_zero_refs;    // gimp_tile_ref_zero on shadow tiles (nothing fetched)
  int shadow_merges;       // successful gimp_drawable_merge_shadow calls
  int undo_steps;          // merges that pushed an undo step (a non-empty area)
  int drawable_updates;    // gimp_drawable_update calls
  int drawable_flushes;    // gimp_drawable_flush calls
  int drawables_detached;  // gimp_drawable_detach calls
  int displays_flushed;    // gimp_displays_flush calls
};
const Counters &counters();

// Every successful gimp_drawable_update, in order.
struct UpdateCall
{
  gint32 drawable_id;
  int x, y, width, height;
};
const std::vector<UpdateCall> &updates();

// The last argument of gimp_tile_cache_ntiles; 0 until it is called.
gulong tile_cache_ntiles();

// Texts given to gimp_message, in order.
const std::vector<std::string> &messages();

// Per-procedure data, as gimp_procedural_db_set_data stored it; identifiers
// are canonicalised as GIMP does ("plug_in_x" and "plug-in-x" are one).
// Storing no bytes removes the entry, since GIMP never stores an empty blob.
bool stored_data(const std::string &identifier, std::vector<guchar> *bytes);
void set_stored_data(const std::string &identifier, const std::vector<guchar> &bytes);

// The procedure registered by gimp_install_procedure, as the plug-in gave it.
struct Registration
{
  std::string name, blurb, help, author, copyright, date, menu_label, image_types;
  std::vector<std::string> menu_paths;  // as gimp_plugin_menu_register gave them
  GimpPDBProcType type;
  std::vector<GimpParamDef> params;  // strings point into the plug-in's table
  std::vector<GimpParamDef> return_vals;
};
const std::vector<Registration> &registrations();

}  // namespace memhost
