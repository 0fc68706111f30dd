#include "gimp3/procedure.h"

#include <string>

#include "gimp3/effect.h"
#include "gimp3/run.h"
#include "settings/table.h"

const char *const NITIDOR_PROCEDURE = "plug-in-nitidor";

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

void settings_add(GimpProcedure *procedure)
{
  for (const Setting &setting : setting_table)
    {
      const std::string name = setting_dashed_name(setting);
      if (setting.integer)
        gimp_procedure_add_int_argument(procedure, name.c_str(), _(setting.label), _(setting.help),
                                        (gint)setting.dialog_minimum, (gint)setting.dialog_maximum,
                                        (gint)setting.default_value, G_PARAM_READWRITE);
      else
        gimp_procedure_add_double_argument(
            procedure, name.c_str(), _(setting.label), _(setting.help), setting.dialog_minimum,
            setting.dialog_maximum, setting.default_value, G_PARAM_READWRITE);
    }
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
  effect_choice_add(procedure);
  return procedure;
}

NitidorConfig settings_of(GimpProcedureConfig *config)
{
  NitidorConfig settings = default_config;
  for (const Setting &setting : setting_table)
    {
      const std::string name = setting_dashed_name(setting);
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
