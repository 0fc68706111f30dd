#include "gimp3/run.h"

#include <string>

#include "gimp3/dialog.h"
#include "gimp3/effect.h"
#include "gimp3/procedure.h"
#include "gimp3/sharpen.h"
#include "settings/messages.h"

const char *drawables_refusal(GimpDrawable **drawables)
{
  if (gimp_core_object_array_get_length((GObject **)drawables) != 1)
    return _(MESSAGE_ONE_DRAWABLE);
  GimpDrawable *drawable = drawables[0];
  if (gimp_item_is_group(GIMP_ITEM(drawable)))
    return _(MESSAGE_LAYER_GROUP);
  if (!gimp_drawable_is_rgb(drawable) && !gimp_drawable_is_gray(drawable))
    return _(MESSAGE_NOT_RGB_OR_GREY);
  return nullptr;
}

GimpValueArray *run_failure(GimpProcedure *procedure, GimpPDBStatusType status,
                            const std::string &message)
{
  return gimp_procedure_new_return_values(
      procedure, status, g_error_new_literal(GIMP_PLUG_IN_ERROR, 0, message.c_str()));
}

GimpValueArray *nitidor_run(GimpProcedure *procedure, GimpRunMode run_mode, GimpImage *,
                            GimpDrawable **drawables, GimpProcedureConfig *config, gpointer)
{
  if (const char *refusal = drawables_refusal(drawables))
    return run_failure(procedure, GIMP_PDB_CALLING_ERROR, refusal);
  GimpDrawable *drawable = drawables[0];

  if (run_mode == GIMP_RUN_INTERACTIVE && !nitidor_dialog(procedure, config, drawable))
    return gimp_procedure_new_return_values(procedure, GIMP_PDB_CANCEL, nullptr);

  std::string error;
  // Scripts always get pixels; the dialog's choice (and a Repeat of it) may
  // keep the result as an effect instead.
  const bool as_effect = run_mode != GIMP_RUN_NONINTERACTIVE && effect_chosen(config);
  if (!(as_effect ? drawable_add_effect : drawable_sharpen)(drawable, settings_of(config), &error))
    return run_failure(procedure, GIMP_PDB_EXECUTION_ERROR, error);
  if (run_mode != GIMP_RUN_NONINTERACTIVE)
    gimp_displays_flush();
  return gimp_procedure_new_return_values(procedure, GIMP_PDB_SUCCESS, nullptr);
}
