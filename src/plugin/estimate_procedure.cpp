#include "plugin/estimate_procedure.h"

#include <string>

#include "pixels/source_input.h"
#include "pixels/prevman.h"

// The tile-based drawable calls are libgimp's legacy API, deprecated in 2.10.
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"

const char *const ESTIMATE_PROCEDURE_NAME = "plug_in_nitidor_estimate";

namespace
{

const int NARGS = 3;
const int NVALUES = 6;

const GimpParamDef args[NARGS] = {
    {GIMP_PDB_INT32, (gchar *)"run_mode", (gchar *)"Interactive, non-interactive"},
    {GIMP_PDB_IMAGE, (gchar *)"image", (gchar *)"Input image (unused)"},
    {GIMP_PDB_DRAWABLE, (gchar *)"drawable", (gchar *)"Input drawable"},
};

const GimpParamDef return_values[NVALUES] = {
    {GIMP_PDB_INT32, (gchar *)"mat_size", (gchar *)"Size of matrix (0: no blur to undo)"},
    {GIMP_PDB_FLOAT, (gchar *)"radius", (gchar *)"Circle radius"},
    {GIMP_PDB_FLOAT, (gchar *)"gauss", (gchar *)"Parameter for Gaussian convolution"},
    {GIMP_PDB_FLOAT, (gchar *)"correlation", (gchar *)"Correlation"},
    {GIMP_PDB_FLOAT, (gchar *)"noise", (gchar *)"Noise to Signal ratio"},
    {GIMP_PDB_STRING, (gchar *)"message", (gchar *)"The blur and noise found, or why none"},
};

}  // namespace

const gchar *estimate_refusal(gint32 drawable_id)
{
  const GimpPrecision precision = gimp_image_get_precision(gimp_item_get_image(drawable_id));
  if (precision != GIMP_PRECISION_U8_GAMMA && precision != GIMP_PRECISION_U8_LINEAR)
    return "The image is not 8-bit; convert it with Image > Precision > 8 bit integer "
           "first";
  if (gimp_item_is_group(drawable_id))
    return "The drawable is a layer group, which cannot be filtered; select one of its "
           "layers";
  if (!gimp_drawable_is_rgb(drawable_id) && !gimp_drawable_is_gray(drawable_id))
    return "The drawable is neither RGB nor grey; convert the image with "
           "Image > Mode > RGB or Grayscale first";
  return nullptr;
}

void estimate_procedure_install()
{
  gimp_install_procedure(
      ESTIMATE_PROCEDURE_NAME, "Estimate Nitidor's settings from the image",
      "Measures the blur (a disc, a Gaussian or both) and the noise of the selection's "
      "bounding box, or of the whole drawable, and returns the five settings of "
      "plug_in_nitidor that undo that blur, with a message saying what was found. Where no "
      "blur can be measured, mat_size is 0, which leaves the drawable as it is. Works on "
      "8-bit RGB and grey drawables of at least 128 x 128 pixels. Version " NITIDOR_VERSION ".",
      "Nitidor developers", "Nitidor developers", "2026", nullptr, "RGB*, GRAY*", GIMP_PLUGIN,
      NARGS, NVALUES, args, return_values);
}

Estimate drawable_estimate(GimpDrawable *target, BdClosure *progress)
{
  gint x1, y1, x2, y2;
  gimp_drawable_mask_bounds(target->drawable_id, &x1, &y1, &x2, &y2);
  TileSource source;
  tile_source_init_from_drawable(&source, target, x1, y1, x2 - x1, y2 - y1);
  EstimateSource state;
  EstimateInput input = estimate_input_from_source(&state, &source, x1, y1, x2 - x1, y2 - y1);
  input.progress = progress;
  return estimate_settings(input);
}

void estimate_procedure_run(gint nparams, const GimpParam *param, gint *nreturn_vals,
                            GimpParam **return_vals)
{
  static GimpParam values[1 + NVALUES];
  static std::string message;

  GimpPDBStatusType status = GIMP_PDB_SUCCESS;
  Estimate estimate = {};
  message.clear();
  const GimpRunMode run_mode =
      nparams >= 1 ? (GimpRunMode)param[0].data.d_int32 : GIMP_RUN_NONINTERACTIVE;
  GimpDrawable *target = nullptr;
  if (nparams != NARGS)
    {
      status = GIMP_PDB_CALLING_ERROR;
      message = std::string(ESTIMATE_PROCEDURE_NAME) + " takes " + std::to_string(NARGS) +
                " arguments, not " + std::to_string(nparams);
    }
  else if (!(target = gimp_drawable_get(param[2].data.d_drawable)))
    {
      status = GIMP_PDB_CALLING_ERROR;
      message = "There is no drawable with the given id";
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
          if (estimate.status == ESTIMATE_TOO_SMALL)
            status = GIMP_PDB_EXECUTION_ERROR;
        }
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
      *return_vals = values;
      return;
    }
  const EstimatedSettings &s = estimate.settings;
  values[1].type = GIMP_PDB_INT32;
  values[1].data.d_int32 = s.mat_size;
  const double floats[] = {s.radius, s.gauss, s.correlation, s.noise};
  for (int i = 0; i < 4; i++)
    {
      values[2 + i].type = GIMP_PDB_FLOAT;
      values[2 + i].data.d_float = floats[i];
    }
  values[6].type = GIMP_PDB_STRING;
  values[6].data.d_string = (gchar *)message.c_str();
  *nreturn_vals = 1 + NVALUES;
  *return_vals = values;
}
