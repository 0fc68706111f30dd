#include "plugin/nitidor.h"

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "common/bdclosure.h"
#include "engine/conv.h"
#include "common/util.h"
#include "pixels/eightbit.h"
#include "pixels/kernel_pixels.h"
#include "pixels/prevman.h"
#include "plugin/deep_run.h"
#include "plugin/estimate_procedure.h"
#include "plugin/run_threads.h"
#include "settings/messages.h"
#include "settings/table.h"

// The tile-based drawable calls are libgimp's legacy API, deprecated in 2.10.
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"

const GimpPlugInInfo PLUG_IN_INFO = {nullptr, nullptr, query, run};

const char *const PROCEDURE_NAME = "plug_in_nitidor";
const char *const FULL_PROCEDURE_NAME = "plug_in_nitidor_full";
const char *const MOTION_PROCEDURE_NAME = "plug_in_nitidor_motion";
const char *const KERNEL_PROCEDURE_NAME = "plug_in_nitidor_kernel";

NitidorConfig my_config = default_config;
NitidorPost my_post = default_post;
NitidorMotion my_motion = default_motion;
const SettingRecords my_settings = {&my_config, &my_post, &my_motion};
std::shared_ptr<const UserKernel> my_kernel;
GimpDrawable *drawable = nullptr;
gint sx1, sy1, sx2, sy2;
std::shared_ptr<CMat> matrix;
gboolean matrix_needs_updating = TRUE;
gboolean run_flag = FALSE;
NitidorWidgets my_widgets = {};

namespace
{

// The run mode, the image and the drawable, then one argument per setting.
const int NARGS = 3 + setting_count;

// How a row's value travels in the PDB.
GimpPDBArgType pdb_type(const Setting &setting)
{
  return setting.kind == SETTING_REAL ? GIMP_PDB_FLOAT : GIMP_PDB_INT32;
}

// The rows a procedure takes beyond plug_in_nitidor's settings, as its help
// tells them: "name (accepted values): what it does".
std::string extra_arguments_help(unsigned carrier)
{
  std::string help;
  for (const Setting &setting : settings_in(carrier))
    if (!(setting.carriers & IN_NITIDOR))
      help += std::string(" ") + setting.name + " (" + setting_range_words(setting, "") +
              "): " + _(setting.help);
  return help;
}

// Callers of a non-interactive run have no dialog to keep them in range, so
// the help says what the design and the engine accept.
std::string procedure_help()
{
  std::string help =
      _("Sharpens the selection of an RGB or grey drawable by deconvolution: the blur is "
        "modelled as a uniform disc of the given radius combined with a Gaussian, and the "
        "drawable is convolved with the FIR Wiener filter of (2 mat_size + 1) x "
        "(2 mat_size + 1) weights designed for it.");
  std::string accepted, offered;
  for (const Setting &setting : config_settings())
    {
      const std::string separator = &setting == setting_table ? " " : ", ";
      accepted += separator + setting.name + " " +
                  setting_range_words(setting, _("the tile size (128 in GIMP 2.10)"));
      offered += separator + setting.name + " " + setting_number_words(setting.dialog_minimum) +
                 _(" to ") + setting_number_words(setting.dialog_maximum);
    }
  return help + _(" Accepted values:") + accepted + _(". The dialog offers") + offered +
         _(". Works at the image's own precision.");
}

// GIMP keeps the pointers until the plug-in exits.
const std::vector<GimpParamDef> &procedure_args()
{
  static std::vector<GimpParamDef> args;
  if (args.empty())
    {
      args = {{GIMP_PDB_INT32, (gchar *)"run_mode", (gchar *)"Interactive, non-interactive"},
              {GIMP_PDB_IMAGE, (gchar *)"image", (gchar *)"Input image (unused)"},
              {GIMP_PDB_DRAWABLE, (gchar *)"drawable", (gchar *)"Input drawable"}};
      for (const Setting &setting : config_settings())
        args.push_back({pdb_type(setting), (gchar *)setting.name, (gchar *)_(setting.blurb)});
    }
  return args;
}

// The arguments of a procedure that takes plug_in_nitidor's and then rows of
// its own (IN_FULL, IN_MOTION).
std::vector<GimpParamDef> arguments_beyond(unsigned carrier)
{
  std::vector<GimpParamDef> args = procedure_args();
  for (const Setting &setting : settings_in(carrier))
    if (!(setting.carriers & IN_NITIDOR))
      args.push_back({pdb_type(setting), (gchar *)setting.name, (gchar *)_(setting.blurb)});
  return args;
}

const std::vector<GimpParamDef> &full_procedure_args()
{
  static const std::vector<GimpParamDef> args = arguments_beyond(IN_FULL);
  return args;
}

const std::vector<GimpParamDef> &motion_args()
{
  static const std::vector<GimpParamDef> args = arguments_beyond(IN_MOTION);
  return args;
}

// The run mode, the image, the drawable and the kernel's drawable, then the
// settings the kernel leaves.
const std::vector<GimpParamDef> &kernel_args()
{
  static std::vector<GimpParamDef> args;
  if (args.empty())
    {
      const std::vector<GimpParamDef> &plain = procedure_args();
      args = {plain[0], plain[1], plain[2],
              {GIMP_PDB_DRAWABLE, (gchar *)"kernel",
               (gchar *)"Grey drawable holding the blur kernel"}};
      for (const Setting &setting : settings_in(IN_KERNEL))
        args.push_back({pdb_type(setting), (gchar *)setting.name, (gchar *)_(setting.blurb)});
    }
  return args;
}

const char AUTHOR[] = "Nitidor developers";

// A byte copy, so that the alignment bytes of the stored record are zero.
void config_set_defaults(NitidorConfig *config)
{
  std::memcpy(config, &default_config, sizeof *config);
}

// Every run starts from the state of a fresh plug-in process, as the CLI and
// the tests make several runs in one process.
void run_state_reset()
{
  matrix.reset();
  matrix_needs_updating = TRUE;
  run_flag = FALSE;
  config_set_defaults(&my_config);
  std::memcpy(&my_post, &default_post, sizeof my_post);
  my_motion = default_motion;
  my_kernel.reset();
}

// What the engine stored before GIMP asked it to stop: it stores whole tiles,
// row by row and left to right, one per progress report.
struct ConvolutionProgress
{
  int tiles_stored;
  gboolean stopped;
};

// GIMP's shadow starts empty, so after an early stop the tiles the engine
// never reached would merge as zero bytes over the selection. They get the
// drawable's own pixels instead: the run keeps what it finished and loses
// nothing else.
void shadow_fill_unreached(GimpDrawable *target, int x, int y, int width, int height,
                           int first_tile)
{
  const int tw = tile_width(), th = tile_height();
  const int strip_x = floorm(x, tw);
  const int columns = ceilm(x + width - strip_x, tw) / tw;
  const int row_y = floorm(y, th);
  const int rows = (y + height - 1) / th - row_y / th + 1;
  for (int k = first_tile; k < columns * rows; k++)
    {
      const int tx = strip_x + (k % columns) * tw;
      const int ty = row_y + (k / columns) * th;
      GimpTile *original = gimp_drawable_get_tile2(target, FALSE, tx, ty);
      GimpTile *shadow = gimp_drawable_get_tile2(target, TRUE, tx, ty);
      gimp_tile_ref(original);
      gimp_tile_ref_zero(shadow);
      std::memcpy(shadow->data, original->data,
                  (size_t)original->ewidth * original->eheight * original->bpp);
      gimp_tile_unref(shadow, TRUE);
      gimp_tile_unref(original, FALSE);
    }
}

bool config_is_finite(const NitidorConfig &config)
{
  for (const Setting &setting : config_settings())
    if (!std::isfinite(setting_get(setting, config)))
      return false;
  return true;
}

// The record stored by the last successful interactive run. GIMP copies the
// stored size whatever the buffer, so only a blob of exactly our size is read.
bool stored_config_fetch(NitidorConfig *config)
{
  if (gimp_procedural_db_get_data_size(PROCEDURE_NAME) != (gint)sizeof(NitidorConfig))
    return false;
  return gimp_procedural_db_get_data(PROCEDURE_NAME, config);
}

bool stored_post_fetch(NitidorPost *post)
{
  if (gimp_procedural_db_get_data_size(FULL_PROCEDURE_NAME) != (gint)sizeof(NitidorPost))
    return false;
  return gimp_procedural_db_get_data(FULL_PROCEDURE_NAME, post);
}

// The motion the dialog chose last, when a valid one is stored.
void stored_motion_fetch()
{
  NitidorMotion stored;
  if (gimp_procedural_db_get_data_size(MOTION_PROCEDURE_NAME) == (gint)sizeof stored &&
      gimp_procedural_db_get_data(MOTION_PROCEDURE_NAME, &stored) &&
      motion_error(stored).empty())
    my_motion = {stored.shake ? TRUE : FALSE, stored.length, stored.angle};
}

// Why the drawable cannot be filtered, or nullptr: a group cannot take a
// merged shadow.
const gchar *drawable_refusal(gint32 drawable_id)
{
  if (gimp_item_is_group(drawable_id))
    return _(MESSAGE_LAYER_GROUP);
  return nullptr;
}

// The settings of the rows the procedure (carrier) takes, from the
// arguments that hold them in the table's order.
void settings_from_args(const GimpParam *arg, unsigned carrier)
{
  for (const Setting &setting : settings_in(carrier))
    {
      setting_set(setting, my_settings,
                  setting.kind == SETTING_REAL ? arg->data.d_float : arg->data.d_int32);
      arg++;
    }
}

// The procedure of the current run: PROCEDURE_NAME, FULL_PROCEDURE_NAME,
// MOTION_PROCEDURE_NAME or KERNEL_PROCEDURE_NAME itself.
const char *procedure = PROCEDURE_NAME;

// The motion's and the kernel's procedures take their settings from their
// arguments in every run mode; on a refusal sets *message.
GimpPDBStatusType shake_settings_settle(const GimpParam *param, std::string *message)
{
  if (procedure == MOTION_PROCEDURE_NAME)
    {
      settings_from_args(param + 3, IN_MOTION);
      my_motion.shake = TRUE;
      *message = config_error(my_config);
      if (message->empty())
        *message = motion_error(my_motion);
      return message->empty() ? GIMP_PDB_SUCCESS : GIMP_PDB_CALLING_ERROR;
    }
  my_config.radius = 0;
  my_config.gauss = 0;
  settings_from_args(param + 4, IN_KERNEL);
  *message = config_error(my_config);
  if (!message->empty())
    return GIMP_PDB_CALLING_ERROR;
  auto kernel = std::make_shared<UserKernel>();
  *message = drawable_kernel(param[3].data.d_drawable, my_config.mat_size, kernel.get());
  if (!message->empty())
    {
      *message = "The kernel cannot be used: " + *message;
      return GIMP_PDB_CALLING_ERROR;
    }
  my_kernel = kernel;
  return GIMP_PDB_SUCCESS;
}

// Where the settings come from, by procedure and run mode; on a refusal sets
// *message.
GimpPDBStatusType settings_settle(GimpRunMode run_mode, bool full, const GimpParam *param,
                                  std::string *message)
{
  if (procedure == MOTION_PROCEDURE_NAME || procedure == KERNEL_PROCEDURE_NAME)
    return shake_settings_settle(param, message);
  if (run_mode == GIMP_RUN_NONINTERACTIVE)
    {
      settings_from_args(param + 3, full ? IN_FULL : IN_NITIDOR);
      // The returned message is the caller's whole report: a batch run has no
      // user to show a gimp_message to.
      *message = config_error(my_config);
      if (message->empty())
        *message = post_config_error(my_post);
      return message->empty() ? GIMP_PDB_SUCCESS : GIMP_PDB_CALLING_ERROR;
    }
  if (!stored_post_fetch(&my_post) || !post_config_error(my_post).empty())
    std::memcpy(&my_post, &default_post, sizeof my_post);
  // The stored record is untrusted. The dialog brings finite values into its
  // ranges; a last-values run has no dialog to do it.
  if (!stored_config_fetch(&my_config) || !config_is_finite(my_config) ||
      (run_mode != GIMP_RUN_INTERACTIVE && !config_error(my_config).empty()))
    config_set_defaults(&my_config);
  stored_motion_fetch();
  if (run_mode == GIMP_RUN_INTERACTIVE && !dialog())
    return GIMP_PDB_EXECUTION_ERROR;
  return GIMP_PDB_SUCCESS;
}

// Filters the drawable with the settled settings, then flushes the displays
// and stores the settings as the run mode asks.
GimpPDBStatusType drawable_sharpen(GimpRunMode run_mode, std::string *message)
{
  if (!gimp_drawable_is_rgb(drawable->drawable_id) && !gimp_drawable_is_gray(drawable->drawable_id))
    {
      *message = _(MESSAGE_NOT_RGB_OR_GREY);
      return GIMP_PDB_EXECUTION_ERROR;
    }
  const gchar *error = nullptr;
  const GimpPDBStatusType status = doit(&error);
  if (status != GIMP_PDB_SUCCESS)
    {
      *message = error;
      return status;
    }
  if (run_mode != GIMP_RUN_NONINTERACTIVE)
    gimp_displays_flush();
  if (run_mode == GIMP_RUN_INTERACTIVE && procedure != MOTION_PROCEDURE_NAME &&
      procedure != KERNEL_PROCEDURE_NAME)
    {
      gimp_procedural_db_set_data(PROCEDURE_NAME, &my_config, sizeof my_config);
      gimp_procedural_db_set_data(FULL_PROCEDURE_NAME, &my_post, sizeof my_post);
      // Field by field over zeros, so that the alignment bytes are zero too.
      NitidorMotion stored;
      std::memset(&stored, 0, sizeof stored);
      stored.shake = my_motion.shake;
      stored.length = my_motion.length;
      stored.angle = my_motion.angle;
      gimp_procedural_db_set_data(MOTION_PROCEDURE_NAME, &stored, sizeof stored);
    }
  return GIMP_PDB_SUCCESS;
}

}  // namespace

void query() noexcept
{
  const std::string help = procedure_help() + " Version " NITIDOR_VERSION ".";
  gimp_install_procedure(PROCEDURE_NAME, _("Nitidor with FIR Wiener Deconvolution"), help.c_str(),
                         AUTHOR, AUTHOR, "1999", "Nitidor ...", "RGB*, GRAY*", GIMP_PLUGIN, NARGS,
                         0, procedure_args().data(), nullptr);
  // A menu label with its path is deprecated in GIMP 2.10, which says so at
  // every start.
  gimp_plugin_menu_register(PROCEDURE_NAME, "<Image>/Filters/Enhance");
  const std::string full_help =
      "Sharpens as plug_in_nitidor does, with the stages after the filter as its last "
      "arguments:" +
      extra_arguments_help(IN_FULL) + " " + procedure_help() + " Version " NITIDOR_VERSION ".";
  gimp_install_procedure(FULL_PROCEDURE_NAME,
                         "Nitidor with a halo limit, strength and linear light", full_help.c_str(),
                         AUTHOR, AUTHOR, "2027", nullptr, "RGB*, GRAY*", GIMP_PLUGIN,
                         (gint)full_procedure_args().size(), 0, full_procedure_args().data(),
                         nullptr);
  estimate_procedure_install();
  const std::string version = " Version " NITIDOR_VERSION ".";
  const std::string motion_help =
      "As plug_in_nitidor, for a blur that also holds a straight camera motion, combined with "
      "the disc and the Gaussian:" +
      extra_arguments_help(IN_MOTION) +
      " Takes its settings from its arguments in every run mode." + version;
  gimp_install_procedure(MOTION_PROCEDURE_NAME, "Nitidor for camera shake", motion_help.c_str(),
                         AUTHOR, AUTHOR, "2027", nullptr, "RGB*, GRAY*", GIMP_PLUGIN,
                         (gint)motion_args().size(), 0, motion_args().data(), nullptr);
  const std::string kernel_help =
      std::string(_(KERNEL_PROCEDURE_HELP)) +
      " mat_size, correlation and noise are those of plug_in_nitidor; a refused kernel is a "
      "calling error. Takes its settings from its arguments in every run mode." + version;
  gimp_install_procedure(KERNEL_PROCEDURE_NAME, "Nitidor with a kernel of your own",
                         kernel_help.c_str(), AUTHOR, AUTHOR, "2027", nullptr, "RGB*, GRAY*",
                         GIMP_PLUGIN, (gint)kernel_args().size(), 0, kernel_args().data(),
                         nullptr);
}

void run(const gchar *name, gint nparams, const GimpParam *param, gint *nreturn_vals,
         GimpParam **return_vals) noexcept
{
  if (name && !std::strcmp(name, ESTIMATE_PROCEDURE_NAME))
    {
      estimate_procedure_run(nparams, param, nreturn_vals, return_vals);
      return;
    }
  static GimpParam values[2];
  static std::string message;

  GimpPDBStatusType status = GIMP_PDB_SUCCESS;
  message.clear();
  run_state_reset();

  // A call through the PDB can pass fewer arguments than registered, and the
  // run mode and the drawable are needed before anything else.
  const GimpRunMode run_mode =
      nparams >= 1 ? (GimpRunMode)param[0].data.d_int32 : GIMP_RUN_NONINTERACTIVE;
  const bool full = name && !std::strcmp(name, FULL_PROCEDURE_NAME);
  procedure = full ? FULL_PROCEDURE_NAME : PROCEDURE_NAME;
  int nargs = full ? (int)full_procedure_args().size() : NARGS;
  if (name && !std::strcmp(name, MOTION_PROCEDURE_NAME))
    procedure = MOTION_PROCEDURE_NAME, nargs = (int)motion_args().size();
  else if (name && !std::strcmp(name, KERNEL_PROCEDURE_NAME))
    procedure = KERNEL_PROCEDURE_NAME, nargs = (int)kernel_args().size();
  const bool all_arguments = run_mode == GIMP_RUN_NONINTERACTIVE ||
                             procedure == MOTION_PROCEDURE_NAME ||
                             procedure == KERNEL_PROCEDURE_NAME;
  if (nparams < 3 || (all_arguments && nparams != nargs))
    {
      status = GIMP_PDB_CALLING_ERROR;
      gchar *text = g_strdup_printf(_("%s takes %d arguments, not %d"), procedure, nargs,
                                    nparams);
      message = text;
      g_free(text);
    }
  else if (!(drawable = gimp_drawable_get(param[2].data.d_drawable)))
    {
      status = GIMP_PDB_CALLING_ERROR;
      message = _(MESSAGE_NO_DRAWABLE);
    }
  else
    {
      gimp_tile_cache_ntiles(20);
      // Before any tile: deeper images are then read in their own format.
      gimp_plugin_enable_precision();
      if (const gchar *refusal = drawable_refusal(drawable->drawable_id))
        {
          status = GIMP_PDB_EXECUTION_ERROR;
          message = refusal;
        }
      else
        status = settings_settle(run_mode, full, param, &message);
      if (status == GIMP_PDB_SUCCESS)
        status = drawable_sharpen(run_mode, &message);
      gimp_drawable_detach(drawable);
      drawable = nullptr;
    }

  if (!message.empty() && run_mode == GIMP_RUN_INTERACTIVE)
    gimp_message(message.c_str());

  values[0].type = GIMP_PDB_STATUS;
  values[0].data.d_status = status;
  *nreturn_vals = 1;
  if (!message.empty())
    {
      // Callers such as Script-Fu show this text with the failure.
      values[1].type = GIMP_PDB_STRING;
      values[1].data.d_string = (gchar *)message.c_str();
      *nreturn_vals = 2;
    }
  *return_vals = values;
}

gboolean check_config()
{
  const std::string error = config_error(my_config);
  if (error.empty())
    return TRUE;
  gimp_message(error.c_str());
  return FALSE;
}

void set_matrix_needs_updating(gboolean flag)
{
  matrix_needs_updating = flag;
  if (my_widgets.update_button)
    gtk_widget_set_sensitive(my_widgets.update_button, flag);
}

void update_matrix()
{
  if (!matrix_needs_updating)
    return;
  CMat *filter = design_filter(my_config, TRUE, my_motion.shake ? my_motion.length : 0,
                               my_motion.angle, my_kernel.get());
  if (!filter)
    {
      matrix.reset();
      return;
    }
  matrix.reset(filter, finish_and_free_c_mat);
  set_matrix_needs_updating(FALSE);
}

PostFilter current_post_filter()
{
  // Linear precisions hold linear light already, in bytes as in floats.
  const GimpPrecision precision =
      gimp_image_get_precision(gimp_item_get_image(drawable->drawable_id));
  return post_filter_for(my_config, my_post, precision % 100 == 0);
}

GimpPDBStatusType doit(const gchar **error)
{
  ConvolutionProgress progress = {0, FALSE};
  BdClosure closure;
  bd_closure_init(&closure, gimp_progress_update_fun, &progress);

  gimp_progress_init(_("Computing matrix"));
  update_matrix();
  // This run is the filter's last user: take it out of the cache, so it is
  // released when the run returns, however it returns.
  std::shared_ptr<CMat> filter;
  filter.swap(matrix);
  set_matrix_needs_updating(TRUE);
  if (!filter)
    {
      *error = _(MESSAGE_NO_USABLE_FILTER);
      return GIMP_PDB_EXECUTION_ERROR;
    }

  gimp_progress_init(_("Applying convolution"));
  const gint32 id = drawable->drawable_id;
  gimp_drawable_mask_bounds(id, &sx1, &sy1, &sx2, &sy2);
  const int width = sx2 - sx1;
  const int height = sy2 - sy1;
  // A selection that misses the drawable leaves nothing to filter.
  if (width <= 0 || height <= 0)
    return GIMP_PDB_SUCCESS;
  const PostFilter post = current_post_filter();
  if (drawable_is_deep(id))
    return drawable_convolve_deep(id, sx1, sy1, width, height, filter.get(), post, error);

  TileSource source;
  TileSink sink;
  tile_source_init_from_drawable(&source, drawable, sx1, sy1, width, height);
  tile_sink_init_from_drawable(&sink, drawable, sx1, sy1, width, height);
  run_threads_settle(2 * filter->half_size + 1, &source);
  convolve_image_post(&source, &sink, sx1, sy1, width, height, BOUNDARY_MIRROR, filter.get(),
                      2 * filter->half_size + 1, &closure, post);
  if (progress.stopped)
    shadow_fill_unreached(drawable, sx1, sy1, width, height, progress.tiles_stored);

  gimp_drawable_flush(drawable);
  if (!gimp_drawable_merge_shadow(id, TRUE))
    {
      *error = _(MESSAGE_NOT_MERGED);
      return GIMP_PDB_EXECUTION_ERROR;
    }
  gimp_drawable_update(id, sx1, sy1, width, height);
  return GIMP_PDB_SUCCESS;
}

gboolean gimp_progress_update_fun(gpointer data, gdouble fraction) noexcept
{
  ConvolutionProgress *progress = (ConvolutionProgress *)data;
  const gboolean go_on = gimp_progress_update(fraction);
  progress->tiles_stored++;
  progress->stopped = !go_on;
  return go_on;
}
