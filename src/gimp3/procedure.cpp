#include "gimp3/procedure.h"

#include "gimp3/run.h"

const char *const NITIDOR_PROCEDURE = "plug-in-nitidor";
const char *const MOTION_PROCEDURE = "plug-in-nitidor-motion";
const char *const KERNEL_PROCEDURE = "plug-in-nitidor-kernel";

namespace
{

const char BLURB[] = "Sharpen a blurred or out-of-focus photo by deconvolution";

const char HELP[] =
    "Undoes a known blur: describe it with Radius (a defocus disc) and Gauss (a soft, "
    "Gaussian blur), and Nitidor designs the filter that best reverses it for a photo with "
    "the given Correlation and Noise, then applies it to the selection (the pixels around "
    "the selection feed the filter too). Works on RGB and grey layers, layer masks and "
    "channels of any precision; 8-bit images get exactly the bytes of the command-line "
    "nitidor-cli. Version " NITIDOR_VERSION ".";

// The four real-valued settings, in the order of the arguments after
// mat-size. Their mnemonics leave R, C, O and H to the dialog's Reset, Cancel,
// OK and Help. Their ranges are the dialog's (within what the design and the
// engine accept); the defaults are the plug-in's documented ones.
struct RealSetting
{
  const char *name;
  const char *nick;
  const char *blurb;
  gdouble minimum, maximum;
  gdouble NitidorConfig::*field;
};

const RealSetting REAL_SETTINGS[4] = {
    {"radius", "Rad_ius",
     "Radius in pixels of the out-of-focus blur to undo, which spreads each point into a "
     "uniform disc; 0 when the photo is in focus",
     0.0, 25.0, &NitidorConfig::radius},
    {"gauss", "_Gauss",
     "Width in pixels of the soft, Gaussian part of the blur to undo (lens softness, "
     "slight shake, haze); 0 for none",
     0.0, 25.0, &NitidorConfig::gauss},
    {"correlation", "Correla_tion",
     "How much neighbouring pixels of the sharp picture resemble each other, from 0 to 1: "
     "higher values keep smooth areas smooth, lower ones bring out finer detail",
     0.0, 1.0, &NitidorConfig::correlation},
    {"noise", "_Noise",
     "How noisy the photo is, as a noise to signal ratio from 0 to 1: raise it when the "
     "result shows grain or rings around edges, lower it for clean photos to sharpen more",
     0.0, 1.0, &NitidorConfig::noise},
};

void mat_size_add(GimpProcedure *procedure)
{
  gimp_procedure_add_int_argument(
      procedure, "mat-size", "_Matrix size",
      "How far the filter reaches, in pixels each way from the pixel it sharpens (the "
      "filter is 2 x size + 1 pixels square). Use a few times the blur's radius: larger "
      "sizes restore more detail and take longer",
      0, 25, default_config.mat_size, G_PARAM_READWRITE);
}

void real_setting_add(GimpProcedure *procedure, const RealSetting &setting)
{
  gimp_procedure_add_double_argument(procedure, setting.name, setting.nick, setting.blurb,
                                     setting.minimum, setting.maximum,
                                     default_config.*setting.field, G_PARAM_READWRITE);
}

void settings_add(GimpProcedure *procedure)
{
  mat_size_add(procedure);
  for (const RealSetting &setting : REAL_SETTINGS)
    real_setting_add(procedure, setting);
}

const char LENGTH_BLURB[] = "Length in pixels of the straight camera motion to undo, each point "
                            "smeared along a line; 0 for none";
const char ANGLE_BLURB[] = "Direction of the motion in degrees, anticlockwise from the "
                           "horizontal as the picture is seen (90 is up and down)";
const double MAX_LENGTH = 50, MAX_ANGLE = 180;

const char MOTION_HELP[] =
    "As plug-in-nitidor, for a photo blurred by the camera moving while the shutter was "
    "open: the disc and Gaussian are combined with a straight motion of motion-length pixels "
    "at motion-angle degrees. Version " NITIDOR_VERSION ".";

const char KERNEL_HELP[] =
    "Sharpens the selection by deconvolution with a blur kernel of your own: the grey "
    "drawable kernel (without alpha, at most 2 x mat-size + 1 pixels wide and high), such as "
    "a star's image or a measured point spread function, its values normalised to unit sum "
    "and centred on the pixel nearest their centroid. An empty or negative kernel, or one "
    "larger than the filter, is refused. Version " NITIDOR_VERSION ".";

GimpProcedure *procedure_common(GimpPlugIn *plug_in, const char *name, GimpRunImageFunc run,
                                const char *blurb, const char *help)
{
  GimpProcedure *procedure =
      gimp_image_procedure_new(plug_in, name, GIMP_PDB_PROC_TYPE_PLUGIN, run, nullptr, nullptr);
  gimp_procedure_set_image_types(procedure, "RGB*, GRAY*");
  gimp_procedure_set_sensitivity_mask(procedure, GIMP_PROCEDURE_SENSITIVE_DRAWABLE);
  gimp_procedure_set_documentation(procedure, blurb, help, name);
  gimp_procedure_set_attribution(procedure, "Nitidor developers", "Nitidor developers", "2027");
  return procedure;
}

}  // namespace

GimpProcedure *nitidor_procedure_new(GimpPlugIn *plug_in)
{
  GimpProcedure *procedure = gimp_image_procedure_new(
      plug_in, NITIDOR_PROCEDURE, GIMP_PDB_PROC_TYPE_PLUGIN, nitidor_run, nullptr, nullptr);
  gimp_procedure_set_image_types(procedure, "RGB*, GRAY*");
  gimp_procedure_set_sensitivity_mask(procedure, GIMP_PROCEDURE_SENSITIVE_DRAWABLE);
  gimp_procedure_set_menu_label(procedure, "_Nitidor...");
  gimp_procedure_add_menu_path(procedure, "<Image>/Filters/Enhance");
  gimp_procedure_set_documentation(procedure, BLURB, HELP, NITIDOR_PROCEDURE);
  gimp_procedure_set_attribution(procedure, "Nitidor developers", "Nitidor developers", "1999");
  settings_add(procedure);
  // The dialog's choice of blur, kept with the settings but no argument of
  // the procedure's, whose calls stay as they are.
  gimp_procedure_add_choice_aux_argument(
      procedure, "blur-kind", "_Blur", "What blurred the photo",
      gimp_choice_new_with_values("focus", 0, "Out of focus", nullptr, "shake", 1,
                                  "Camera shake", nullptr, nullptr),
      "focus", G_PARAM_READWRITE);
  gimp_procedure_add_double_aux_argument(procedure, "motion-length", "_Length", LENGTH_BLURB,
                                         0, MAX_LENGTH, 0, G_PARAM_READWRITE);
  gimp_procedure_add_double_aux_argument(procedure, "motion-angle", "_Angle", ANGLE_BLURB,
                                         0, MAX_ANGLE, 0, G_PARAM_READWRITE);
  return procedure;
}

GimpProcedure *motion_procedure_new(GimpPlugIn *plug_in)
{
  GimpProcedure *procedure = procedure_common(plug_in, MOTION_PROCEDURE, nitidor_run,
                                              "Sharpen a photo blurred by camera shake",
                                              MOTION_HELP);
  settings_add(procedure);
  gimp_procedure_add_double_argument(procedure, "motion-length", "_Length", LENGTH_BLURB, 0,
                                     MAX_LENGTH, 0, G_PARAM_READWRITE);
  gimp_procedure_add_double_argument(procedure, "motion-angle", "_Angle", ANGLE_BLURB, 0,
                                     MAX_ANGLE, 0, G_PARAM_READWRITE);
  return procedure;
}

GimpProcedure *kernel_procedure_new(GimpPlugIn *plug_in)
{
  GimpProcedure *procedure =
      procedure_common(plug_in, KERNEL_PROCEDURE, nitidor_run,
                       "Sharpen by deconvolution with a kernel of your own", KERNEL_HELP);
  gimp_procedure_add_drawable_argument(procedure, "kernel", "_Kernel",
                                       "The grey drawable that holds the blur kernel", FALSE,
                                       G_PARAM_READWRITE);
  mat_size_add(procedure);
  real_setting_add(procedure, REAL_SETTINGS[2]);
  real_setting_add(procedure, REAL_SETTINGS[3]);
  return procedure;
}

NitidorConfig settings_of(GimpProcedureConfig *config)
{
  NitidorConfig settings = default_config;
  g_object_get(config, "mat-size", &settings.mat_size, nullptr);
  for (const RealSetting &setting : REAL_SETTINGS)
    if (g_object_class_find_property(G_OBJECT_GET_CLASS(config), setting.name))
      g_object_get(config, setting.name, &(settings.*setting.field), nullptr);
  return settings;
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

namespace
{

void setting_set(GimpProcedureConfig *config, const char *name, GValue *value)
{
  GParamSpec *pspec = g_object_class_find_property(G_OBJECT_GET_CLASS(config), name);
  // Clamps, where GObject would refuse an out-of-range value with a warning.
  g_param_value_validate(pspec, value);
  g_object_set_property(G_OBJECT(config), name, value);
}

}  // namespace

void settings_set(GimpProcedureConfig *config, const NitidorConfig &settings)
{
  GValue value = G_VALUE_INIT;
  g_value_init(&value, G_TYPE_INT);
  g_value_set_int(&value, settings.mat_size);
  setting_set(config, "mat-size", &value);
  g_value_unset(&value);
  g_value_init(&value, G_TYPE_DOUBLE);
  for (const RealSetting &setting : REAL_SETTINGS)
    {
      g_value_set_double(&value, settings.*setting.field);
      setting_set(config, setting.name, &value);
    }
  g_value_unset(&value);
}

void motion_set(GimpProcedureConfig *config, const MotionSettings &motion)
{
  g_object_set(config, "blur-kind", motion.length > 0 ? "shake" : "focus", nullptr);
  if (!(motion.length > 0))
    return;
  GValue value = G_VALUE_INIT;
  g_value_init(&value, G_TYPE_DOUBLE);
  g_value_set_double(&value, motion.length);
  setting_set(config, "motion-length", &value);
  g_value_set_double(&value, motion.angle);
  setting_set(config, "motion-angle", &value);
  g_value_unset(&value);
}
