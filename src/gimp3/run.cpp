#include "gimp3/run.h"

#include <cstring>
#include <memory>
#include <string>

#include "gimp3/dialog.h"
#include "gimp3/effect.h"
#include "gimp3/kernel_drawable.h"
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
  // The return values take over the error, so it is not freed here.
  return gimp_procedure_new_return_values(
      procedure, status, g_error_new_literal(GIMP_PLUG_IN_ERROR, 0, message.c_str()));
}

GimpValueArray *nitidor_run(GimpProcedure *procedure, GimpRunMode run_mode, GimpImage *,
                            GimpDrawable **drawables, GimpProcedureConfig *config, gpointer)
{
  if (const char *refusal = drawables_refusal(drawables))
    return run_failure(procedure, GIMP_PDB_CALLING_ERROR, refusal);
  GimpDrawable *drawable = drawables[0];

  const bool plain = !std::strcmp(gimp_procedure_get_name(procedure), NITIDOR_PROCEDURE);
  if (plain && run_mode == GIMP_RUN_INTERACTIVE && !nitidor_dialog(procedure, config, drawable))
    return gimp_procedure_new_return_values(procedure, GIMP_PDB_CANCEL, nullptr);

  const NitidorConfig settings = settings_of(config);
  // Calls of plug-in-nitidor keep their meaning: only its dialog (and a
  // repeat of it) chooses a camera shake.
  const bool called = plain && run_mode == GIMP_RUN_NONINTERACTIVE;
  const MotionSettings motion = called ? MotionSettings{0, 0} : motion_of(config);
  // Its stages after the filter likewise.
  const NitidorPost post = called ? default_post : post_of(config);
  std::unique_ptr<UserKernel> kernel;
  if (!std::strcmp(gimp_procedure_get_name(procedure), KERNEL_PROCEDURE))
    {
      GimpDrawable *kernel_drawable = nullptr;
      g_object_get(config, "kernel", &kernel_drawable, nullptr);
      if (!kernel_drawable)
        return run_failure(procedure, GIMP_PDB_CALLING_ERROR, "The kernel drawable is missing");
      kernel = std::make_unique<UserKernel>();
      const std::string why = drawable_kernel(kernel_drawable, settings.mat_size, kernel.get());
      g_object_unref(kernel_drawable);
      if (!why.empty())
        return run_failure(procedure, GIMP_PDB_CALLING_ERROR, "The kernel cannot be used: " + why);
    }

  std::string error;
  // Scripts always get pixels; the dialog's choice (and a Repeat of it) may
  // keep the result as an effect instead, which knows the disc, the Gaussian
  // and the stages only: a camera shake is written as pixels.
  const bool as_effect = plain && !called && effect_chosen(config) && !(motion.length > 0);
  if (!(as_effect ? drawable_add_effect(drawable, settings, post, &error)
                  : drawable_sharpen(drawable, settings, &error, motion.length, motion.angle,
                                     kernel.get(), post)))
    return run_failure(procedure, GIMP_PDB_EXECUTION_ERROR, error);
  if (run_mode != GIMP_RUN_NONINTERACTIVE)
    gimp_displays_flush();
  return gimp_procedure_new_return_values(procedure, GIMP_PDB_SUCCESS, nullptr);
}
