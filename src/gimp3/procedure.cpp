#include "gimp3/procedure.h"

#include <string>
#include <utility>

#include "gimp3/effect.h"
#include "gimp3/run.h"
#include "settings/table.h"

const char *const NITIDOR_PROCEDURE = "plug-in-nitidor";
const char *const MOTION_PROCEDURE = "plug-in-nitidor-motion";
const char *const KERNEL_PROCEDURE = "plug-in-nitidor-kernel";
const char *const NITIDOR_FULL_PROCEDURE = "plug-in-nitidor-full";

namespace
{

const char BLURB[] = N_("Sharpen a blurred or out-of-focus photo by deconvolution");

const char HELP[] =
    N_("Undoes a known blur: describe it with Radius (a defocus disc) and Gauss (a soft, "
       "Gaussian blur), and Nitidor designs the filter that best reverses it for a photo with "
       "the given Correlation and Noise, then applies it to the selection (the pixels around "
       "the selection feed the filter too). Works on RGB and grey layers, layer masks and "
       "channels of any precision; 8-bit images get exactly the bytes of the command-line "
       "nitidor-cli.");

void setting_argument_add(GimpProcedure *procedure, const Setting &setting)
{
  const std::string name = setting_dashed_name(setting);
  if (setting.integer)
    gimp_procedure_add_int_argument(procedure, name.c_str(), _(setting.label), _(setting.help),
                                    (gint)setting.dialog_minimum, (gint)setting.dialog_maximum,
                                    (gint)setting.default_value, G_PARAM_READWRITE);
  else
    gimp_procedure_add_double_argument(procedure, name.c_str(), _(setting.label),
                                       _(setting.help), setting.dialog_minimum,
                                       setting.dialog_maximum, setting.default_value,
                                       G_PARAM_READWRITE);
}

void settings_add(GimpProcedure *procedure)
{
  for (const Setting &setting : setting_table)
    setting_argument_add(procedure, setting);
}

const char LENGTH_BLURB[] = N_("Length in pixels of the straight camera motion to undo, each "
                               "point smeared along a line; 0 for none");
const char ANGLE_BLURB[] = N_("Direction of the motion in degrees, anticlockwise from the "
                              "horizontal as the picture is seen (90 is up and down)");
const double MAX_LENGTH = 50, MAX_ANGLE = 180;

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

GimpProcedure *procedure_common(GimpPlugIn *plug_in, const char *name, const char *blurb,
                                const char *help)
{
  GimpProcedure *procedure = gimp_image_procedure_new(plug_in, name, GIMP_PDB_PROC_TYPE_PLUGIN,
                                                      nitidor_run, nullptr, nullptr);
  gimp_procedure_set_image_types(procedure, "RGB*, GRAY*");
  gimp_procedure_set_sensitivity_mask(procedure, GIMP_PROCEDURE_SENSITIVE_DRAWABLE);
  const std::string text = std::string(_(help)) + " Version " NITIDOR_VERSION ".";
  gimp_procedure_set_documentation(procedure, _(blurb), text.c_str(), name);
  gimp_procedure_set_attribution(procedure, "Nitidor developers", "Nitidor developers", "2027");
  return procedure;
}

void motion_arguments_add(GimpProcedure *procedure, bool aux)
{
  auto add = aux ? gimp_procedure_add_double_aux_argument : gimp_procedure_add_double_argument;
  add(procedure, "motion-length", _("_Length"), _(LENGTH_BLURB), 0, MAX_LENGTH, 0,
      G_PARAM_READWRITE);
  add(procedure, "motion-angle", _("_Angle"), _(ANGLE_BLURB), 0, MAX_ANGLE, 0,
      G_PARAM_READWRITE);
}

const char HALO_LIMIT_BLURB[] =
    N_("How much of a bright or dark ring the filter leaves beside an edge is taken back: the "
       "percentage of what a result overshoots the pixels around it; 0 keeps every ring");
const char HALO_MARGIN_BLURB[] =
    N_("How far a result may overshoot the pixels around it, in levels of 255, before the halo "
       "limit takes any of it back");
const char STRENGTH_BLURB[] = N_("How much of the sharpened result replaces the photo: lower it "
                                 "to sharpen more gently");
const char LINEAR_LIGHT_BLURB[] =
    N_("Sharpen in linear light: the sRGB curve is undone first and applied again after, as the "
       "lens blurred light; bright edges keep their brightness");

void post_arguments_add(GimpProcedure *procedure, bool aux)
{
  auto add = aux ? gimp_procedure_add_double_aux_argument : gimp_procedure_add_double_argument;
  add(procedure, "halo-limit", _("Halo limit (%)"), _(HALO_LIMIT_BLURB), 0, 100,
      default_post.halo_limit, G_PARAM_READWRITE);
  add(procedure, "halo-margin", _("Halo margin (levels)"), _(HALO_MARGIN_BLURB), 0, 255,
      default_post.halo_margin, G_PARAM_READWRITE);
  add(procedure, "strength", _("Strength (%)"), _(STRENGTH_BLURB), 0, 100, default_post.strength,
      G_PARAM_READWRITE);
  (aux ? gimp_procedure_add_boolean_aux_argument : gimp_procedure_add_boolean_argument)(
      procedure, "linear-light", _("Linear light"), _(LINEAR_LIGHT_BLURB),
      default_post.linear_light, G_PARAM_READWRITE);
}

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
  settings_add(procedure);
  // The dialog's choice of blur, kept with the settings but no argument of
  // the procedure's, whose calls stay as they are.
  gimp_procedure_add_choice_aux_argument(
      procedure, "blur-kind", _("_Blur"), _("What blurred the photo"),
      gimp_choice_new_with_values("focus", 0, _("Out of focus"), nullptr, "shake", 1,
                                  _("Camera shake"), nullptr, nullptr),
      "focus", G_PARAM_READWRITE);
  motion_arguments_add(procedure, true);
  // The stages after the filter likewise.
  post_arguments_add(procedure, true);
  effect_choice_add(procedure);
  return procedure;
}

GimpProcedure *motion_procedure_new(GimpPlugIn *plug_in)
{
  GimpProcedure *procedure = procedure_common(
      plug_in, MOTION_PROCEDURE, N_("Sharpen a photo blurred by camera shake"), MOTION_HELP);
  settings_add(procedure);
  motion_arguments_add(procedure, false);
  return procedure;
}

GimpProcedure *nitidor_full_procedure_new(GimpPlugIn *plug_in)
{
  GimpProcedure *procedure = procedure_common(
      plug_in, NITIDOR_FULL_PROCEDURE, BLURB,
      "Sharpens as plug-in-nitidor does; after the filter, the halo limit takes back that "
      "percentage of what a result overshoots the range of the pixels around it (all of it "
      "beside a clipped area), strength blends the result with the drawable, and linear light "
      "filters in linear light.");
  settings_add(procedure);
  post_arguments_add(procedure, false);
  return procedure;
}

NitidorPost post_of(GimpProcedureConfig *config)
{
  NitidorPost post = default_post;
  if (!g_object_class_find_property(G_OBJECT_GET_CLASS(config), "halo-limit"))
    return post;
  gboolean linear = FALSE;
  g_object_get(config, "halo-limit", &post.halo_limit, "halo-margin", &post.halo_margin,
               "strength", &post.strength, "linear-light", &linear, nullptr);
  post.linear_light = linear;
  return post;
}

void post_set(GObject *config, const NitidorPost &post)
{
  GValue value = G_VALUE_INIT;
  g_value_init(&value, G_TYPE_DOUBLE);
  for (const auto &stage : {std::make_pair("halo-limit", post.halo_limit),
                            std::make_pair("halo-margin", post.halo_margin),
                            std::make_pair("strength", post.strength)})
    {
      g_value_set_double(&value, stage.second);
      setting_value_set(config, stage.first, &value);
    }
  g_value_unset(&value);
  g_object_set(config, "linear-light", (gboolean)post.linear_light, nullptr);
}

GimpProcedure *kernel_procedure_new(GimpPlugIn *plug_in)
{
  GimpProcedure *procedure =
      procedure_common(plug_in, KERNEL_PROCEDURE,
                       N_("Sharpen by deconvolution with a kernel of your own"), KERNEL_HELP);
  gimp_procedure_add_drawable_argument(procedure, "kernel", _("_Kernel"),
                                       _("The grey drawable that holds the blur kernel"), FALSE,
                                       G_PARAM_READWRITE);
  // The kernel takes the place of the disc and the Gaussian.
  for (const Setting &setting : setting_table)
    if (setting.real != &NitidorConfig::radius && setting.real != &NitidorConfig::gauss)
      setting_argument_add(procedure, setting);
  return procedure;
}

NitidorConfig settings_of(GimpProcedureConfig *config)
{
  NitidorConfig settings = default_config;
  for (const Setting &setting : setting_table)
    {
      const std::string name = setting_dashed_name(setting);
      if (!g_object_class_find_property(G_OBJECT_GET_CLASS(config), name.c_str()))
        continue;
      if (setting.integer)
        g_object_get(config, name.c_str(), &(settings.*setting.integer), nullptr);
      else
        g_object_get(config, name.c_str(), &(settings.*setting.real), nullptr);
    }
  return settings;
}

void settings_set(GObject *config, const NitidorConfig &settings)
{
  for (const Setting &setting : setting_table)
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
  if (g_object_class_find_property(klass, "blur-kind") &&
      gimp_procedure_config_get_choice_id(config, "blur-kind") != 1)
    return motion;
  g_object_get(config, "motion-length", &motion.length, "motion-angle", &motion.angle, nullptr);
  return motion;
}

void motion_set(GimpProcedureConfig *config, const MotionSettings &motion)
{
  g_object_set(config, "blur-kind", motion.length > 0 ? "shake" : "focus", nullptr);
  if (!(motion.length > 0))
    return;
  GValue value = G_VALUE_INIT;
  g_value_init(&value, G_TYPE_DOUBLE);
  g_value_set_double(&value, motion.length);
  setting_value_set(G_OBJECT(config), "motion-length", &value);
  g_value_set_double(&value, motion.angle);
  setting_value_set(G_OBJECT(config), "motion-angle", &value);
  g_value_unset(&value);
}
