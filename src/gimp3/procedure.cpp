/*
 * Builds the four procedures GIMP calls and carries settings between their configs and plain
 * records. The rows of the settings table drive both directions: a row's dashed name registers a
 * property here and later finds it again. All the builders hand GIMP the same nitidor_run, which
 * reads the config back through settings_of, motion_of and post_of. These readers tolerate
 * properties a procedure lacks and fall back to defaults or no motion, so one run function serves
 * them all. The writers, settings_set, post_set and motion_set, need their properties to exist and
 * clamp the numbers they store.
 */
#include "gimp3/procedure.h"

#include <string>

#include "gimp3/effect.h"
#include "gimp3/run.h"
#include "settings/table.h"

const char *const NITIDOR_PROCEDURE = "plug-in-nitidor";
const char *const MOTION_PROCEDURE = "plug-in-nitidor-motion";
// nitidor_run compares the procedure's name with this string to decide whether to fetch the kernel
// argument, so registration and comparison must share the constant.
const char *const KERNEL_PROCEDURE = "plug-in-nitidor-kernel";
const char *const NITIDOR_FULL_PROCEDURE = "plug-in-nitidor-full";

namespace
{

// N_ only marks the text for translation; the lookup with _ happens when a procedure is built.
// Both plug-in-nitidor and plug-in-nitidor-full use it.
const char BLURB[] = N_("Sharpen a blurred or out-of-focus photo by deconvolution");

const char HELP[] =
    N_("Undoes a known blur: describe it with Radius (a defocus disc) and Gauss (a soft, "
       "Gaussian blur), and Nitidor designs the filter that best reverses it for a photo with "
       "the given Correlation and Noise, then applies it to the selection (the pixels around "
       "the selection feed the filter too). Works on RGB and grey layers, layer masks and "
       "channels of any precision; 8-bit images get exactly the bytes of the command-line "
       "nitidor-cli.");

// The row as an argument of the procedure; an aux argument (kept with the
// settings, no argument of the calls) when aux.
void setting_argument_add(GimpProcedure *procedure, const Setting &setting, bool aux = false)
{
  const std::string name = setting_dashed_name(setting);
  const char *label = _(setting.label), *help = _(setting.help);
  // The limits given here become the property's range, the one settings_set and setting_value_set
  // clamp into. A new kind needs its own case: without one no property is registered, and the
  // writers rely on finding it.
  switch (setting.kind)
    {
    case SETTING_INTEGER:
      (aux ? gimp_procedure_add_int_aux_argument : gimp_procedure_add_int_argument)(
          procedure, name.c_str(), label, help, (gint)setting.dialog_minimum,
          (gint)setting.dialog_maximum, (gint)setting.default_value, G_PARAM_READWRITE);
      return;
    case SETTING_REAL:
      (aux ? gimp_procedure_add_double_aux_argument : gimp_procedure_add_double_argument)(
          procedure, name.c_str(), label, help, setting.dialog_minimum, setting.dialog_maximum,
          setting.default_value, G_PARAM_READWRITE);
      return;
    // A boolean has no range, and its default is a number in the table: 0 gives FALSE, anything
    // else TRUE.
    case SETTING_BOOLEAN:
      (aux ? gimp_procedure_add_boolean_aux_argument : gimp_procedure_add_boolean_argument)(
          procedure, name.c_str(), label, help, setting.default_value != 0, G_PARAM_READWRITE);
      return;
    }
}

void settings_add(GimpProcedure *procedure)
{
  // The table's order becomes the order of the arguments, so moving a row changes the signature of
  // the procedures built from it.
  for (const Setting &setting : config_settings())
    setting_argument_add(procedure, setting);
}

// The rows the procedure (carrier) takes beyond plug-in-nitidor's settings.
void arguments_beyond_add(GimpProcedure *procedure, unsigned carrier, bool aux)
{
  // Rows that also carry IN_NITIDOR are passed over, because the callers have already run
  // settings_add and a property name can be registered just once per procedure.
  for (const Setting &setting : settings_in(carrier))
    if (!(setting.carriers & IN_NITIDOR))
      setting_argument_add(procedure, setting, aux);
}

const char MOTION_HELP[] =
    N_("As plug-in-nitidor, for a photo blurred by the camera moving while the shutter was "
       "open: the disc and Gaussian are combined with a straight motion of motion-length "
       "pixels at motion-angle degrees.");

const char KERNEL_HELP[] =
    N_("Sharpens the selection by deconvolution with a blur kernel of your own: the grey "
       "drawable kernel (without alpha, at most 2 x mat-size + 1 pixels wide and high), such "
       "as a star's image or a measured point spread function, its values normalised to unit "
       "sum and centred on the pixel nearest their centroid. An empty or negative kernel, or "
       "one larger than the filter, is refused.");

// Shared by the three procedures that get no menu label or path and so are reached by calls alone.
// Blurb and help must come in untranslated (marked with N_), since they are translated here.
GimpProcedure *procedure_common(GimpPlugIn *plug_in, const char *name, const char *blurb,
                                const char *help)
{
  GimpProcedure *procedure = gimp_image_procedure_new(plug_in, name, GIMP_PDB_PROC_TYPE_PLUGIN,
                                                      nitidor_run, nullptr, nullptr);
  // The star admits the variants with alpha; indexed images are left out. drawables_refusal checks
  // the drawable's type again at run time.
  gimp_procedure_set_image_types(procedure, "RGB*, GRAY*");
  gimp_procedure_set_sensitivity_mask(procedure, GIMP_PROCEDURE_SENSITIVE_DRAWABLE);
  // The version is appended after the translation, so a new version leaves the translators' text
  // unchanged. NITIDOR_VERSION has to be a string literal for the pieces to join.
  const std::string text = std::string(_(help)) + " Version " NITIDOR_VERSION ".";
  gimp_procedure_set_documentation(procedure, _(blurb), text.c_str(), name);
  gimp_procedure_set_attribution(procedure, "Nitidor developers", "Nitidor developers", "2027");
  return procedure;
}

// The value must already be initialised to the property's type, and the property must exist.
// Validation changes the value in place, so the caller's copy holds the clamped number afterwards.
void setting_value_set(GObject *config, const char *name, GValue *value)
{
  GParamSpec *pspec = g_object_class_find_property(G_OBJECT_GET_CLASS(config), name);
  // Clamps, where GObject would refuse an out-of-range value with a warning.
  g_param_value_validate(pspec, value);
  g_object_set_property(config, name, value);
}

}  // namespace

GimpProcedure *nitidor_procedure_new(GimpPlugIn *plug_in)
{
  GimpProcedure *procedure = gimp_image_procedure_new(
      plug_in, NITIDOR_PROCEDURE, GIMP_PDB_PROC_TYPE_PLUGIN, nitidor_run, nullptr, nullptr);
  gimp_procedure_set_image_types(procedure, "RGB*, GRAY*");
  gimp_procedure_set_sensitivity_mask(procedure, GIMP_PROCEDURE_SENSITIVE_DRAWABLE);
  gimp_procedure_set_menu_label(procedure, _("_Nitidor..."));
  gimp_procedure_add_menu_path(procedure, "<Image>/Filters/Enhance");
  const std::string help = std::string(_(HELP)) + " Version " NITIDOR_VERSION ".";
  gimp_procedure_set_documentation(procedure, _(BLURB), help.c_str(), NITIDOR_PROCEDURE);
  gimp_procedure_set_attribution(procedure, "Nitidor developers", "Nitidor developers", "1999");
  // These are the arguments of a call; what is added below goes in as aux arguments, which the
  // config stores without changing the call's signature.
  settings_add(procedure);
  // The dialog's choice of blur, kept with the settings but no argument of
  // the procedure's, whose calls stay as they are.
  gimp_procedure_add_choice_aux_argument(
      procedure, "blur-kind", _("_Blur"), _("What blurred the photo"),
      gimp_choice_new_with_values("focus", 0, _("Out of focus"), nullptr, "shake", 1,
                                  _("Camera shake"), nullptr, nullptr),
      "focus", G_PARAM_READWRITE);
  arguments_beyond_add(procedure, IN_MOTION, true);
  // The stages after the filter likewise.
  arguments_beyond_add(procedure, IN_FULL, true);
  // nitidor_run consults effect_chosen for this procedure alone, so the other builders go without
  // this call.
  effect_choice_add(procedure);
  return procedure;
}

GimpProcedure *motion_procedure_new(GimpPlugIn *plug_in)
{
  GimpProcedure *procedure = procedure_common(
      plug_in, MOTION_PROCEDURE, N_("Sharpen a photo blurred by camera shake"), MOTION_HELP);
  settings_add(procedure);
  // Added as real arguments here, after the shared settings. The config gets no blur-kind, so
  // motion_of takes its length and angle as they stand.
  arguments_beyond_add(procedure, IN_MOTION, false);
  return procedure;
}

GimpProcedure *nitidor_full_procedure_new(GimpPlugIn *plug_in)
{
  GimpProcedure *procedure = procedure_common(
      plug_in, NITIDOR_FULL_PROCEDURE, BLURB,
      N_("Sharpens as plug-in-nitidor does, with the stages after the filter (each argument "
         "says what it does) as its last arguments."));
  settings_add(procedure);
  arguments_beyond_add(procedure, IN_FULL, false);
  return procedure;
}

// Starts from default_post and overwrites the stages for which the config has a property; for
// plug-in-nitidor-motion, which has none of them, the defaults come back whole.
NitidorPost post_of(GimpProcedureConfig *config)
{
  NitidorPost post = default_post;
  for (const Setting &setting : all_settings())
    if (setting.record == RECORD_POST)
      {
        const std::string name = setting_dashed_name(setting);
        if (!g_object_class_find_property(G_OBJECT_GET_CLASS(config), name.c_str()))
          continue;
        GValue value = G_VALUE_INIT;
        g_object_get_property(G_OBJECT(config), name.c_str(), &value);
        // A stage is read either as a boolean or as a double, so a RECORD_POST row of integer kind
        // would need a branch of its own here and in post_set.
        setting_set(setting, &post,
                    G_VALUE_HOLDS_BOOLEAN(&value) ? g_value_get_boolean(&value)
                                                  : g_value_get_double(&value));
        g_value_unset(&value);
      }
  return post;
}

// The counterpart of post_of, but with a stricter precondition: the config needs a property for
// every RECORD_POST row, because the property's type is read without a test.
void post_set(GObject *config, const NitidorPost &post)
{
  for (const Setting &setting : all_settings())
    if (setting.record == RECORD_POST)
      {
        const std::string name = setting_dashed_name(setting);
        GParamSpec *pspec =
            g_object_class_find_property(G_OBJECT_GET_CLASS(config), name.c_str());
        GValue value = G_VALUE_INIT;
        g_value_init(&value, G_PARAM_SPEC_VALUE_TYPE(pspec));
        if (setting.kind == SETTING_BOOLEAN)
          g_value_set_boolean(&value, setting_get(setting, post) != 0);
        else
          g_value_set_double(&value, setting_get(setting, post));
        setting_value_set(config, name.c_str(), &value);
        g_value_unset(&value);
      }
}

GimpProcedure *kernel_procedure_new(GimpPlugIn *plug_in)
{
  GimpProcedure *procedure =
      procedure_common(plug_in, KERNEL_PROCEDURE,
                       N_("Sharpen by deconvolution with a kernel of your own"), KERNEL_HELP);
  // The kernel is registered before the settings and so is the first argument; FALSE says that no
  // drawable is not an acceptable value.
  gimp_procedure_add_drawable_argument(procedure, "kernel", _("_Kernel"),
                                       _("The grey drawable that holds the blur kernel"), FALSE,
                                       G_PARAM_READWRITE);
  // The kernel takes the place of the disc and the Gaussian.
  for (const Setting &setting : settings_in(IN_KERNEL))
    setting_argument_add(procedure, setting);
  return procedure;
}

// A setting without a property keeps its value from default_config, as the disc and Gaussian do
// for plug-in-nitidor-kernel.
NitidorConfig settings_of(GimpProcedureConfig *config)
{
  NitidorConfig settings = default_config;
  for (const Setting &setting : config_settings())
    {
      const std::string name = setting_dashed_name(setting);
      if (!g_object_class_find_property(G_OBJECT_GET_CLASS(config), name.c_str()))
        continue;
      // The row holds a pointer to an int member or to a double one. g_object_get writes straight
      // through the address, so the member's type must match the type the property was registered
      // with.
      if (setting.integer)
        g_object_get(config, name.c_str(), &(settings.*setting.integer), nullptr);
      else
        g_object_get(config, name.c_str(), &(settings.*setting.real), nullptr);
    }
  return settings;
}

// Every row of config_settings needs its property in the config here, unlike in settings_of.
void settings_set(GObject *config, const NitidorConfig &settings)
{
  for (const Setting &setting : config_settings())
    {
      const std::string name = setting_dashed_name(setting);
      GParamSpec *pspec = g_object_class_find_property(G_OBJECT_GET_CLASS(config), name.c_str());
      GValue value = G_VALUE_INIT;
      g_value_init(&value, G_PARAM_SPEC_VALUE_TYPE(pspec));
      if (setting.integer)
        g_value_set_int(&value, settings.*setting.integer);
      else
        g_value_set_double(&value, settings.*setting.real);
      // Clamps, where GObject would refuse an out-of-range value with a warning.
      g_param_value_validate(pspec, &value);
      g_object_set_property(config, name.c_str(), &value);
      g_value_unset(&value);
    }
}

MotionSettings motion_of(GimpProcedureConfig *config)
{
  MotionSettings motion = {0, 0};
  GObjectClass *klass = G_OBJECT_GET_CLASS(config);
  if (!g_object_class_find_property(klass, "motion-length"))
    return motion;
  // The dialog's config keeps its length even while "focus" is chosen: with focus and a stored
  // length of 12 the result is still {0, 0}. Id 1 is "shake" as registered in
  // nitidor_procedure_new. A config without blur-kind skips this test.
  if (g_object_class_find_property(klass, "blur-kind") &&
      gimp_procedure_config_get_choice_id(config, "blur-kind") != 1)
    return motion;
  g_object_get(config, "motion-length", &motion.length, "motion-angle", &motion.angle, nullptr);
  return motion;
}

// A motion of {15, 30} stores shake, 15 and 30. A motion of {0, 30} stores focus and returns,
// leaving the earlier length and angle in the config for a later switch to shake.
void motion_set(GimpProcedureConfig *config, const MotionSettings &motion)
{
  g_object_set(config, "blur-kind", motion.length > 0 ? "shake" : "focus", nullptr);
  // Written as a negation so that a NaN length also counts as no motion, in agreement with the
  // choice made above.
  if (!(motion.length > 0))
    return;
  GValue value = G_VALUE_INIT;
  g_value_init(&value, G_TYPE_DOUBLE);
  g_value_set_double(&value, motion.length);
  setting_value_set(G_OBJECT(config), "motion-length", &value);
  // The same GValue can serve again, as both properties are doubles.
  g_value_set_double(&value, motion.angle);
  setting_value_set(G_OBJECT(config), "motion-angle", &value);
  g_value_unset(&value);
}
