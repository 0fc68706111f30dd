// The plug-in shell: registration, the run entry, the settings of the current
// run and the cache of the current deconvolution filter, shared by the run,
// the settings dialog and the preview hook.
#pragma once

#include <gtk/gtk.h>
#include <libgimp/gimp.h>

#include <memory>

#include "filter/matrix.h"
#include "settings/config.h"
#include "settings/post_config.h"
#include "settings/table.h"

// No init, no quit; query and run.
extern const GimpPlugInInfo PLUG_IN_INFO;

// The name under which the procedure is registered and its settings stored.
extern const char *const PROCEDURE_NAME;
// The procedures for a straight camera motion (the five settings, then its
// length and angle) and for a kernel taken from another drawable.
extern const char *const MOTION_PROCEDURE_NAME;
extern const char *const KERNEL_PROCEDURE_NAME;

// The procedure that takes the stages after the filter as well, and the key
// of their stored record.
extern const char *const FULL_PROCEDURE_NAME;

// The dialog's widgets; every field stays empty until the dialog fills it.
struct NitidorWidgets
{
  GtkWidget *preview;
  // The rows' controls (spin or check buttons), by the table's order; empty
  // for a row the dialog lacks.
  GtkWidget *entries[setting_row_count];
  GtkWidget *ok_button;
  GtkWidget *update_button;
  GtkWidget *estimate_button;
  GtkWidget *estimate_label;  // what the last estimate found
  GtkWidget *blur_kind;       // Out of focus or Camera shake
  GtkWidget *motion_box;      // the motion's settings, shown for a camera shake
};

// The control of the setting of that name.
GtkWidget *setting_entry(const char *name);

extern NitidorConfig my_config;
// The blur the current run undoes besides the disc and the Gaussian: a
// straight motion (length 0: none), or a kernel of the user's own in place of
// all three. The motion is stored, as the dialog left it, under
// MOTION_PROCEDURE_NAME.
extern NitidorMotion my_motion;
extern std::shared_ptr<const UserKernel> my_kernel;
extern NitidorPost my_post;
// The records above, for the table's rows.
extern const SettingRecords my_settings;
extern GimpDrawable *drawable;
// Bounding box of the selection in drawable coordinates; sx2 and sy2 are one
// past the last column and row.
extern gint sx1, sy1, sx2, sy2;

// The current filter, empty while none exists (also after a design that gave
// no usable filter). It is shared: a rendering keeps the filter alive by
// taking a copy of the pointer before it starts, and uses that copy (and its
// half_size for the filter side) until it returns, because an update_matrix
// run by an event dispatched during the rendering replaces `matrix`. The
// filter is released when the last copy goes.
extern std::shared_ptr<CMat> matrix;
extern gboolean matrix_needs_updating;
extern gboolean run_flag;
extern NitidorWidgets my_widgets;

void query() noexcept;
void run(const gchar *name, gint nparams, const GimpParam *param, gint *nreturn_vals,
         GimpParam **return_vals) noexcept;

// TRUE when the design and the engine can serve my_config; otherwise tells the
// user through gimp_message which setting lies outside its accepted range
// (the text of config_error) and returns FALSE. Changes nothing.
gboolean check_config();

// Stores the flag; the dialog's Preview button, if it exists, is clickable
// exactly while the filter is out of date.
void set_matrix_needs_updating(gboolean flag);

// Makes `matrix` current for my_config, computing it only when the settings
// changed. When the settings give no usable filter, `matrix` is left empty and
// the filter stays out of date.
void update_matrix();

// The engine's stages after the filter for my_config and my_post on the
// drawable.
PostFilter current_post_filter();

// Filters the selection's bounding box of `drawable` in place, as one undoable
// step, with GIMP's progress bar. On failure returns an error status, sets
// *error to a static text saying why and leaves the drawable untouched.
GimpPDBStatusType doit(const gchar **error);

// The progress function of doit's convolution: gimp_progress_update's answer.
// Its data is doit's own record of the tiles stored and of a refusal.
gboolean gimp_progress_update_fun(gpointer data, gdouble fraction) noexcept;

// The settings dialog; TRUE only when it was left with OK.
gboolean dialog();
