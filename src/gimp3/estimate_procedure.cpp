/*
 * Registers a procedure that measures a drawable's blur and noise and returns five settings and a
 * message, and offers the measuring step on its own to callers that bring a progress closure. A
 * run checks the drawables, then their depth, then hands the estimator a description of the area
 * with a callback that fetches rows from the drawable's buffer. The depth check has to come first,
 * because rows are delivered in the drawable's own format. Results are filled in by position, so
 * registration and run must keep one order.
 */
#include "gimp3/estimate_procedure.h"

#include <string>

#include "estimate/estimate.h"
#include "gimp3/run.h"

const char *const ESTIMATE_PROCEDURE = "plug-in-nitidor-estimate";

namespace
{

const char BLURB[] = "Estimate Nitidor's settings from the image";

const char HELP[] =
    "Measures the blur (a disc, a Gaussian or both) and the noise of the selection's "
    "bounding box, or of the whole drawable, and returns the five settings of "
    "plug-in-nitidor that undo that blur, with a message saying what was found. Where no "
    "blur can be measured, mat-size is 0, which leaves the drawable as it is. Works on "
    "8-bit RGB and grey drawables of at least 128 x 128 pixels. Version " NITIDOR_VERSION ".";

// An area of a drawable's buffer, read a row at a time in the drawable's own
// 8-bit format: the bytes as stored.
struct AreaRows
{
  // Borrowed: drawable_estimate holds the reference while rows are read.
  GeglBuffer *buffer;
  const Babl *format;
  int x, y, width;
};

// y counts from the top of the area, not of the drawable: with area->y at 40, row 3 comes from
// buffer row 43. The row must have room for width pixels of the format.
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
  // babl keeps one object per type, so comparing pointers compares types. Component 0 speaks for
  // the others, which share its type in a GIMP drawable. The encoding is not looked at, so linear
  // 8-bit passes too.
  if (babl_format_get_type(gimp_drawable_get_format(drawable), 0) != babl_type("u8"))
    return "The image is not 8-bit; convert it with Image > Precision > 8 bit integer first";
  return nullptr;
}

Estimate drawable_estimate(GimpDrawable *drawable, BdClosure *progress)
{
  gint x, y, width, height;
  // A selection beside the drawable becomes an empty area, for which the estimator gives the
  // answer.
  if (!gimp_drawable_mask_intersect(drawable, &x, &y, &width, &height))
    width = height = 0;
  const Babl *format = gimp_drawable_get_format(drawable);
  // The buffer comes with a reference of its own. It is dropped only after estimate_settings
  // returns, since read_row reaches the buffer through area until then.
  AreaRows area = {gimp_drawable_get_buffer(drawable), format, x, y, width};
  // The pixel size includes alpha: 4 bytes for 8-bit RGBA, 1 for grey without alpha.
  const EstimateInput input = {width,
                               height,
                               babl_format_get_bytes_per_pixel(format),
                               gimp_drawable_has_alpha(drawable),
                               x,
                               y,
                               read_row,
                               &area,
                               progress};
  const Estimate estimate = estimate_settings(input);
  g_object_unref(area.buffer);
  return estimate;
}

namespace
{

GimpValueArray *estimate_run(GimpProcedure *procedure, GimpRunMode run_mode, GimpImage *,
                             GimpDrawable **drawables, GimpProcedureConfig *, gpointer)
{
  if (const char *refusal = drawables_refusal(drawables))
    return run_failure(procedure, GIMP_PDB_CALLING_ERROR, refusal);
  GimpDrawable *drawable = drawables[0];
  if (const char *refusal = estimate_refusal(drawable))
    return run_failure(procedure, GIMP_PDB_EXECUTION_ERROR, refusal);

  const Estimate estimate = drawable_estimate(drawable, nullptr);
  // Placed before the status check, so an interactive run shows the message whatever the outcome.
  if (run_mode == GIMP_RUN_INTERACTIVE)
    gimp_message(estimate.message.c_str());
  // Only this status fails the call; any other returns its settings and message as a success.
  if (estimate.status == ESTIMATE_TOO_SMALL)
    return run_failure(procedure, GIMP_PDB_EXECUTION_ERROR, estimate.message);
  GimpValueArray *values = gimp_procedure_new_return_values(procedure, GIMP_PDB_SUCCESS, nullptr);
  const EstimatedSettings &s = estimate.settings;
  // Index 0 holds the PDB status, so the procedure's own values start at 1, in the order
  // estimate_procedure_new adds them. A value inserted there shifts the indices after it here.
  GIMP_VALUES_SET_INT(values, 1, s.mat_size);
  GIMP_VALUES_SET_DOUBLE(values, 2, s.radius);
  GIMP_VALUES_SET_DOUBLE(values, 3, s.gauss);
  GIMP_VALUES_SET_DOUBLE(values, 4, s.correlation);
  GIMP_VALUES_SET_DOUBLE(values, 5, s.noise);
  GIMP_VALUES_SET_STRING(values, 6, estimate.message.c_str());
  return values;
}

}  // namespace

// Sets no menu label or path, so the procedure is reached by its name rather than from a menu.
GimpProcedure *estimate_procedure_new(GimpPlugIn *plug_in)
{
  GimpProcedure *procedure = gimp_image_procedure_new(
      plug_in, ESTIMATE_PROCEDURE, GIMP_PDB_PROC_TYPE_PLUGIN, estimate_run, nullptr, nullptr);
  gimp_procedure_set_image_types(procedure, "RGB*, GRAY*");
  gimp_procedure_set_sensitivity_mask(procedure, GIMP_PROCEDURE_SENSITIVE_DRAWABLE);
  gimp_procedure_set_documentation(procedure, BLURB, HELP, ESTIMATE_PROCEDURE);
  gimp_procedure_set_attribution(procedure, "Nitidor developers", "Nitidor developers", "2026");
  // The range equals that of plug-in-nitidor's mat-size argument, so the value can be passed on as
  // it is.
  gimp_procedure_add_int_return_value(procedure, "mat-size", "Matrix size",
                                      "Size of matrix (0: no blur to undo)", 0, 25, 0,
                                      G_PARAM_READWRITE);
  const char *const reals[4][3] = {{"radius", "Radius", "Circle radius"},
                                   {"gauss", "Gauss", "Parameter for Gaussian convolution"},
                                   {"correlation", "Correlation", "Correlation"},
                                   {"noise", "Noise", "Noise to signal ratio"}};
  for (const auto &real : reals)
    gimp_procedure_add_double_return_value(procedure, real[0], real[1], real[2], 0.0, G_MAXDOUBLE,
                                           0.0, G_PARAM_READWRITE);
  gimp_procedure_add_string_return_value(procedure, "message", "Message",
                                         "The blur and noise found, or why none", nullptr,
                                         G_PARAM_READWRITE);
  return procedure;
}
