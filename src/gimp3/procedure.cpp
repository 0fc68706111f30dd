#include "gimp3/procedure.h"

#include "gimp3/effect.h"
#include "gimp3/run.h"

const char *const NITIDOR_PROCEDURE = "plug-in-nitidor";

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

void settings_add(GimpProcedure *procedure)
{
  gimp_procedure_add_int_argument(
      procedure, "mat-size", "_Matrix size",
      "How far the filter reaches, in pixels each way from the pixel it sharpens (the "
      "filter is 2 x size + 1 pixels square). Use a few times the blur's radius: larger "
      "sizes restore more detail and take longer",
      0, 25, default_config.mat_size, G_PARAM_READWRITE);
  for (const RealSetting &setting : REAL_SETTINGS)
    gimp_procedure_add_double_argument(procedure, setting.name, setting.nick, setting.blurb,
                                       setting.minimum, setting.maximum,
                                       default_config.*setting.field, G_PARAM_READWRITE);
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
  effect_choice_add(procedure);
  return procedure;
}

NitidorConfig settings_of(GimpProcedureConfig *config)
{
  NitidorConfig settings = default_config;
  g_object_get(config, "mat-size", &settings.mat_size, nullptr);
  for (const RealSetting &setting : REAL_SETTINGS)
    g_object_get(config, setting.name, &(settings.*setting.field), nullptr);
  return settings;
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
