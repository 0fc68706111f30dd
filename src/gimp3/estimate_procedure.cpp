/*
 * Estimates settings from the selected area of a drawable, for the dialog's button and for the
 * procedure that batches call. Both go through drawable_estimate, which feeds the estimator one
 * row at a time, and both ask estimate_refusal first, since the rows are passed on as raw 8-bit
 * bytes. The procedure declares its return values and later fills them by walking the same
 * estimate_return_values list, so the two loops must treat its entries alike.
 */
#include "gimp3/estimate_procedure.h"

#include <string>

#include "estimate/estimate.h"
#include "estimate/procedure_text.h"
#include "gimp3/procedure.h"
#include "gimp3/run.h"
#include "settings/messages.h"
#include "settings/table.h"

const char *const ESTIMATE_PROCEDURE = "plug-in-nitidor-estimate";

namespace
{

// An area of a drawable's buffer, read a row at a time in the drawable's own
// 8-bit format: the bytes as stored.
struct AreaRows
{
  // A reference held by drawable_estimate for as long as rows are read.
  GeglBuffer *buffer;
  const Babl *format;
  int x, y, width;
};

// Here y counts from the top of the area, not of the drawable: with area->y at 40, row 3 is read
// from the buffer's row 43. The row must have room for width pixels of the format.
void read_row(void *data, guchar *row, int y)
{
  const AreaRows *area = static_cast<const AreaRows *>(data);
  const GeglRectangle rect = {area->x, area->y + y, area->width, 1};
  gegl_buffer_get(area->buffer, &rect, 1.0, area->format, row, GEGL_AUTO_ROWSTRIDE,
                  GEGL_ABYSS_NONE);
}

}  // namespace

const char *estimate_refusal(GimpDrawable *drawable)
{
  // Babl keeps one object per type, so comparing pointers is enough. The first component's type is
  // taken for the whole format.
  if (babl_format_get_type(gimp_drawable_get_format(drawable), 0) != babl_type("u8"))
    return _(MESSAGE_NOT_8_BIT);
  return nullptr;
}

Estimate drawable_estimate(GimpDrawable *drawable, BdClosure *progress)
{
  gint x, y, width, height;
  // FALSE means the selection misses the drawable; the estimator then gets an area of zero size.
  if (!gimp_drawable_mask_intersect(drawable, &x, &y, &width, &height))
    width = height = 0;
  const Babl *format = gimp_drawable_get_format(drawable);
  AreaRows area = {gimp_drawable_get_buffer(drawable), format, x, y, width};
  const EstimateInput input = {width,
                               height,
                               babl_format_get_bytes_per_pixel(format),
                               gimp_drawable_has_alpha(drawable),
                               x,
                               y,
                               read_row,
                               &area,
                               progress};
  // The input points at area and, through it, at the buffer, so the reference is dropped only once
  // the estimator has returned.
  const Estimate estimate = estimate_settings(input);
  g_object_unref(area.buffer);
  return estimate;
}

namespace
{

GimpValueArray *estimate_run(GimpProcedure *procedure, GimpRunMode run_mode, GimpImage *,
                             GimpDrawable **drawables, GimpProcedureConfig *, gpointer)
{
  // Has to come before drawables[0] is read, as the array may not hold a drawable to estimate.
  if (const char *refusal = drawables_refusal(drawables))
    return run_failure(procedure, GIMP_PDB_CALLING_ERROR, refusal);
  GimpDrawable *drawable = drawables[0];
  if (const char *refusal = estimate_refusal(drawable))
    return run_failure(procedure, GIMP_PDB_EXECUTION_ERROR, refusal);

  const Estimate estimate = drawable_estimate(drawable, nullptr);
  // Shown ahead of the size check, so an interactive user also gets the message of an estimate
  // that failed for too small an area.
  if (run_mode == GIMP_RUN_INTERACTIVE)
    gimp_message(estimate.message.c_str());
  if (estimate.status == ESTIMATE_TOO_SMALL)
    return run_failure(procedure, GIMP_PDB_EXECUTION_ERROR, estimate.message);
  GimpValueArray *values = gimp_procedure_new_return_values(procedure, GIMP_PDB_SUCCESS, nullptr);
  // Value 0 of the array is the call's status, so entry k of the list belongs at 1 + k: the first
  // entry goes to index 1. A null entry stands for the message.
  for (size_t k = 0; k < estimate_return_values().size(); k++)
    {
      const Setting *setting = estimate_return_values()[k];
      if (!setting)
        GIMP_VALUES_SET_STRING(values, 1 + k, estimate.message.c_str());
      else if (setting->kind == SETTING_INTEGER)
        GIMP_VALUES_SET_INT(values, 1 + k, (gint)estimate_value(*setting, estimate));
      else
        GIMP_VALUES_SET_DOUBLE(values, 1 + k, estimate_value(*setting, estimate));
    }
  return values;
}

}  // namespace

GimpProcedure *estimate_procedure_new(GimpPlugIn *plug_in)
{
  GimpProcedure *procedure = gimp_image_procedure_new(
      plug_in, ESTIMATE_PROCEDURE, GIMP_PDB_PROC_TYPE_PLUGIN, estimate_run, nullptr, nullptr);
  gimp_procedure_set_image_types(procedure, "RGB*, GRAY*");
  gimp_procedure_set_sensitivity_mask(procedure, GIMP_PROCEDURE_SENSITIVE_DRAWABLE);
  const std::string help = estimate_procedure_help(NITIDOR_PROCEDURE, "mat-size");
  gimp_procedure_set_documentation(procedure, _(ESTIMATE_PROCEDURE_BLURB), help.c_str(),
                                   ESTIMATE_PROCEDURE);
  gimp_procedure_set_attribution(procedure, "Nitidor developers", "Nitidor developers", "2026");
  // The estimator proposes settings within the dialog's ranges.
  for (const Setting *setting : estimate_return_values())
    {
      if (!setting)
        {
          gimp_procedure_add_string_return_value(
              procedure, ESTIMATE_MESSAGE_VALUE.name, _(ESTIMATE_MESSAGE_VALUE.label),
              _(ESTIMATE_MESSAGE_VALUE.blurb), nullptr, G_PARAM_READWRITE);
          continue;
        }
      // Both strings end with this pass of the loop. That is fine because the flags lack
      // G_PARAM_STATIC_STRINGS, which makes GLib copy them.
      const std::string name = setting_dashed_name(*setting);
      const std::string label = setting_plain_label(*setting);
      // The minimum is passed a second time as the default, since a default must lie within the
      // range and zero might not.
      if (setting->kind == SETTING_INTEGER)
        gimp_procedure_add_int_return_value(procedure, name.c_str(), label.c_str(),
                                            _(setting->blurb), (gint)setting->dialog_minimum,
                                            (gint)setting->dialog_maximum,
                                            (gint)setting->dialog_minimum, G_PARAM_READWRITE);
      else
        gimp_procedure_add_double_return_value(
            procedure, name.c_str(), label.c_str(), _(setting->blurb), setting->dialog_minimum,
            setting->dialog_maximum, setting->dialog_minimum, G_PARAM_READWRITE);
    }
  return procedure;
}
