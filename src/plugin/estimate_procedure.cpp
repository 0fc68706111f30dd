/*
 * Registers and runs a PDB procedure that measures a drawable and returns suggested settings
 * without changing the drawable. One list, estimate_return_values(), drives both the registration
 * and the packing of results, so the declared types and the returned values keep the same order. A
 * run checks the argument count, fetches the drawable, asks estimate_refusal() and only then reads
 * tiles through drawable_estimate(). Results leave in static storage that the next run overwrites.
 */
#include "plugin/estimate_procedure.h"

#include <string>
#include <vector>

#include "estimate/procedure_text.h"
#include "pixels/source_input.h"
#include "pixels/prevman.h"
#include "plugin/nitidor.h"
#include "settings/messages.h"
#include "settings/table.h"

// The tile-based drawable calls are libgimp's legacy API, deprecated in 2.10.
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"

const char *const ESTIMATE_PROCEDURE_NAME = "plug_in_nitidor_estimate";

namespace
{

const int NARGS = 3;

const GimpParamDef args[NARGS] = {
    {GIMP_PDB_INT32, (gchar *)"run_mode", (gchar *)"Interactive, non-interactive"},
    {GIMP_PDB_IMAGE, (gchar *)"image", (gchar *)"Input image (unused)"},
    {GIMP_PDB_DRAWABLE, (gchar *)"drawable", (gchar *)"Input drawable"},
};

// GIMP keeps the pointers until the plug-in exits.
const std::vector<GimpParamDef> &return_values()
{
  static std::vector<GimpParamDef> values;
  // Filled on the first call and reused after that. A null entry in the list stands for the
  // message, which is declared as a string; the other entries become a float or an int32 by their
  // kind.
  if (values.empty())
    for (const Setting *setting : estimate_return_values())
      values.push_back(
          setting ? GimpParamDef{setting->kind == SETTING_REAL ? GIMP_PDB_FLOAT : GIMP_PDB_INT32,
                                 (gchar *)setting->name, (gchar *)_(setting->blurb)}
                  : GimpParamDef{GIMP_PDB_STRING, (gchar *)ESTIMATE_MESSAGE_VALUE.name,
                                 (gchar *)_(ESTIMATE_MESSAGE_VALUE.blurb)});
  return values;
}

}  // namespace

const gchar *estimate_refusal(gint32 drawable_id)
{
  const GimpPrecision precision = gimp_image_get_precision(gimp_item_get_image(drawable_id));
  // Precision belongs to the image, so a 16-bit or float image is refused whatever its layer
  // holds.
  if (precision != GIMP_PRECISION_U8_GAMMA && precision != GIMP_PRECISION_U8_LINEAR)
    return _(MESSAGE_NOT_8_BIT);
  // A group has a colour type of its own and could pass the RGB or grey test below, so it needs
  // its own check.
  if (gimp_item_is_group(drawable_id))
    return _(MESSAGE_LAYER_GROUP);
  if (!gimp_drawable_is_rgb(drawable_id) && !gimp_drawable_is_gray(drawable_id))
    return _(MESSAGE_NOT_RGB_OR_GREY);
  return nullptr;
}

void estimate_procedure_install()
{
  const std::string help = estimate_procedure_help(PROCEDURE_NAME, "mat_size");
  gimp_install_procedure(ESTIMATE_PROCEDURE_NAME, _(ESTIMATE_PROCEDURE_BLURB), help.c_str(),
                         "Nitidor developers", "Nitidor developers", "2026", nullptr, "RGB*, GRAY*",
                         GIMP_PLUGIN, NARGS, (gint)return_values().size(), args,
                         return_values().data());
}

Estimate drawable_estimate(GimpDrawable *target, BdClosure *progress)
{
  gint x1, y1, x2, y2;
  // x2 and y2 lie one past the last pixel, so x1 = 10 and x2 = 74 give a width of 64.
  gimp_drawable_mask_bounds(target->drawable_id, &x1, &y1, &x2, &y2);
  TileSource source;
  tile_source_init_from_drawable(&source, target, x1, y1, x2 - x1, y2 - y1);
  // The input is built from the addresses of state and source, so both must stay in scope until
  // estimate_settings() returns.
  EstimateSource state;
  EstimateInput input = estimate_input_from_source(&state, &source, x1, y1, x2 - x1, y2 - y1);
  input.progress = progress;
  return estimate_settings(input);
}

void estimate_procedure_run(gint nparams, const GimpParam *param, gint *nreturn_vals,
                            GimpParam **return_vals)
{
  // Slot 0 is the status and slot 1 + k holds return value k. Static, because the caller reads the
  // array after this function has returned.
  static std::vector<GimpParam> values(1 + return_values().size());
  // Static for the same reason: the returned string points into it and holds until the next run
  // changes it.
  static std::string message;

  GimpPDBStatusType status = GIMP_PDB_SUCCESS;
  Estimate estimate = {};
  message.clear();
  const GimpRunMode run_mode =
      nparams >= 1 ? (GimpRunMode)param[0].data.d_int32 : GIMP_RUN_NONINTERACTIVE;
  GimpDrawable *target = nullptr;
  // Tested before param[2] is read, as a shorter array has no drawable entry.
  if (nparams != NARGS)
    {
      status = GIMP_PDB_CALLING_ERROR;
      gchar *text = g_strdup_printf(_("%s takes %d arguments, not %d"), ESTIMATE_PROCEDURE_NAME,
                                    NARGS, nparams);
      message = text;
      g_free(text);
    }
  else if (!(target = gimp_drawable_get(param[2].data.d_drawable)))
    {
      status = GIMP_PDB_CALLING_ERROR;
      message = _(MESSAGE_NO_DRAWABLE);
    }
  else
    {
      if (const gchar *refusal = estimate_refusal(target->drawable_id))
        {
          status = GIMP_PDB_EXECUTION_ERROR;
          message = refusal;
        }
      else
        {
          estimate = drawable_estimate(target, nullptr);
          message = estimate.message;
          // Any other status counts as success, and its message goes back among the values.
          if (estimate.status == ESTIMATE_TOO_SMALL)
            status = GIMP_PDB_EXECUTION_ERROR;
        }
      // Reached after a refusal as well as after an estimate, so each drawable fetched is detached
      // once.
      gimp_drawable_detach(target);
    }
  if (run_mode == GIMP_RUN_INTERACTIVE)
    gimp_message(message.c_str());

  values[0].type = GIMP_PDB_STATUS;
  values[0].data.d_status = status;
  if (status != GIMP_PDB_SUCCESS)
    {
      // The error's text, which callers such as Script-Fu show.
      values[1].type = GIMP_PDB_STRING;
      values[1].data.d_string = (gchar *)message.c_str();
      *nreturn_vals = 2;
      *return_vals = values.data();
      return;
    }
  // Must walk the same list as return_values(), or a value would land under another one's name and
  // type.
  for (size_t k = 0; k < estimate_return_values().size(); k++)
    {
      const Setting *setting = estimate_return_values()[k];
      GimpParam &value = values[1 + k];
      if (!setting)
        {
          value.type = GIMP_PDB_STRING;
          value.data.d_string = (gchar *)message.c_str();
        }
      else if (setting->kind == SETTING_REAL)
        {
          value.type = GIMP_PDB_FLOAT;
          value.data.d_float = estimate_value(*setting, estimate);
        }
      else
        {
          value.type = GIMP_PDB_INT32;
          value.data.d_int32 = (gint32)estimate_value(*setting, estimate);
        }
    }
  *nreturn_vals = (gint)values.size();
  *return_vals = values.data();
}
