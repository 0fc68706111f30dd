/*
 * Supplies the texts and return values of the estimate procedure. The list of rows fixes the order
 * of the values, and estimate_value then turns each row that is not nullptr into a number from a
 * finished estimate.
 */
#include "estimate/procedure_text.h"

std::string estimate_procedure_help(const std::string &procedure, const std::string &mat_size)
{
  // The arguments match the conversions by position, so a translation has to keep their order and
  // types.
  gchar *text = g_strdup_printf(
      _("Measures the blur (a disc, a Gaussian or both) and the noise of the selection's "
        "bounding box, or of the whole drawable, and returns the settings of %s that undo "
        "that blur, a message saying what was found, and the straight camera motion found "
        "(its length 0 when the blur is taken for defocus). Where no blur can be measured, %s "
        "is 0, which leaves the drawable as it is. Works on 8-bit RGB and grey drawables of "
        "at least %d x %d pixels. Version %s."),
      procedure.c_str(), mat_size.c_str(), estimate_min_size, estimate_min_size, NITIDOR_VERSION);
  const std::string help = text;
  g_free(text);
  return help;
}

const std::vector<const Setting *> &estimate_return_values()
{
  static std::vector<const Setting *> values;
  // Filled on the first call only: the nullptr entry alone keeps the list from being empty
  // afterwards.
  if (values.empty())
    {
      for (const Setting &setting : settings_in(IN_ESTIMATE))
        if (setting.record == RECORD_CONFIG)
          values.push_back(&setting);
      values.push_back(nullptr);
      for (const Setting &setting : settings_in(IN_ESTIMATE))
        if (setting.record != RECORD_CONFIG)
          values.push_back(&setting);
    }
  return values;
}

gdouble estimate_value(const Setting &setting, const Estimate &estimate)
{
  // The rows outside RECORD_CONFIG read this motion, which counts as switched on only for a length
  // above 0.
  const NitidorMotion motion = {estimate.motion_length > 0, estimate.motion_length,
                                estimate.motion_angle};
  const gdouble value = setting.record == RECORD_CONFIG ? setting_get(setting, estimate.settings)
                                                        : setting_get(setting, motion);
  return setting_dialog_clamp(setting, value);
}
