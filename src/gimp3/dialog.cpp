#include "gimp3/dialog.h"

#include <libgimp/gimpui.h>

#include <cstring>
#include <initializer_list>
#include <string>
#include <type_traits>

#include "gimp3/estimate_control.h"
#include "gimp3/preview.h"
#include "settings/table.h"

namespace
{

// What runs on in the dialog's own events, and must stop when it ends.
struct DialogWork
{
  LivePreview *preview;
  EstimateControl *estimate;
};

// OK, Cancel and the window manager's close end the dialog, and with it the
// preview and the estimate, before the dialog's run returns; Help and Reset
// (whose popover changes the settings) do not.
void dialog_response(GtkDialog *, gint response, gpointer data) noexcept
{
  if (response == GTK_RESPONSE_OK || response == GTK_RESPONSE_CANCEL ||
      response == GTK_RESPONSE_DELETE_EVENT)
    {
      const DialogWork *work = static_cast<const DialogWork *>(data);
      work->preview->close();
      work->estimate->close();
    }
}

// The settings' spin buttons step, show digits and name units as the table says, as in
// GIMP 2.10's dialog: the digits GIMP picks from a range can be fewer than an
// estimate proposes, and a spin button keeps only the digits it shows once
// its text is edited.
void spin_buttons_fit(GimpProcedureDialog *dialog, GimpProcedureConfig *config)
{
  for (const Setting &setting : all_settings())
    {
      // The procedure's rows, and of those the spin buttons.
      if (setting.kind == SETTING_BOOLEAN ||
          !g_object_class_find_property(G_OBJECT_GET_CLASS(config),
                                        setting_dashed_name(setting).c_str()))
        continue;
      GtkWidget *widget = gimp_procedure_dialog_get_widget(
          dialog, setting_dashed_name(setting).c_str(), GIMP_TYPE_LABEL_SPIN);
      gimp_label_spin_set_increments(GIMP_LABEL_SPIN(widget), setting.step, setting.step * 10);
      gimp_label_spin_set_digits(GIMP_LABEL_SPIN(widget), setting.digits);
      // The label names the unit: "Matrix size (px)".
      if (*setting.unit)
        {
          const std::string label = std::string(_(setting.label)) + " (" + _(setting.unit) + ")";
          gtk_label_set_text_with_mnemonic(
              GTK_LABEL(gimp_labeled_get_label(GIMP_LABELED(widget))), label.c_str());
        }
    }
}

// One widget's sensitivity follows another's value: sensitive while the
// property `on` holds (or, with in FALSE, does not hold) value.
template <typename T>
void sensitive_if(GimpProcedureDialog *dialog, const char *name, const char *on, GType type,
                  T value, gboolean in)
{
  GimpValueArray *values = gimp_value_array_new(1);
  GValue v = G_VALUE_INIT;
  g_value_init(&v, type);
  if constexpr (std::is_same_v<T, double>)
    g_value_set_double(&v, value);
  else
    g_value_set_static_string(&v, value);
  gimp_value_array_append(values, &v);
  g_value_unset(&v);
  gimp_procedure_dialog_set_sensitive_if_in(dialog, name, nullptr, on, values, in);
}

// The procedure's settings in the order of its arguments, the auxiliary ones
// last: every argument but the image procedure's own.
GList *setting_names(GimpProcedure *procedure)
{
  GList *names = nullptr;
  for (auto arguments : {gimp_procedure_get_arguments, gimp_procedure_get_aux_arguments})
    {
      gint count = 0;
      GParamSpec **pspecs = arguments(procedure, &count);
      for (gint i = 0; i < count; i++)
        {
          const char *name = g_param_spec_get_name(pspecs[i]);
          if (std::strcmp(name, "run-mode") && std::strcmp(name, "image") &&
              std::strcmp(name, "drawables"))
            names = g_list_append(names, (gpointer)name);
        }
    }
  return names;
}

}  // namespace

gboolean nitidor_dialog(GimpProcedure *procedure, GimpProcedureConfig *config,
                        GimpDrawable *drawable)
{
  gimp_ui_init("nitidor");
  GtkWidget *dialog = gimp_procedure_dialog_new(procedure, config, "Nitidor");
  GimpProcedureDialog *procedure_dialog = GIMP_PROCEDURE_DIALOG(dialog);
  spin_buttons_fit(procedure_dialog, config);
  // The settings in a column with Estimate below them, beside the preview as
  // in GIMP 2.10's dialog, so that the window stays within a screen's height.
  GList *names = setting_names(procedure);
  GtkWidget *settings = gimp_procedure_dialog_fill_box_list(procedure_dialog, "settings", names);
  g_list_free(names);
  EstimateControl estimate(drawable, config);
  gtk_widget_set_margin_top(estimate.widget(), 12);
  gtk_box_pack_start(GTK_BOX(settings), estimate.widget(), FALSE, FALSE, 0);
  GtkWidget *columns =
      gimp_procedure_dialog_fill_box(procedure_dialog, "columns", "settings", nullptr);
  gtk_orientable_set_orientation(GTK_ORIENTABLE(columns), GTK_ORIENTATION_HORIZONTAL);
  gtk_box_set_spacing(GTK_BOX(columns), 12);
  LivePreview preview(drawable, config);
  gtk_box_pack_start(GTK_BOX(columns), preview.widget(), TRUE, TRUE, 0);
  gtk_box_reorder_child(GTK_BOX(columns), preview.widget(), 0);
  gtk_widget_show(preview.widget());
  gimp_procedure_dialog_fill(procedure_dialog, "columns", nullptr);
  // A camera shake's length and angle count only when it is the blur chosen,
  // the halo margin only with a halo limit.
  for (const char *name : {"motion-length", "motion-angle"})
    sensitive_if(procedure_dialog, name, "blur-kind", G_TYPE_STRING, "shake", TRUE);
  sensitive_if(procedure_dialog, "halo-margin", "halo-limit", G_TYPE_DOUBLE, 0.0, FALSE);
  DialogWork work = {&preview, &estimate};
  g_signal_connect(dialog, "response", G_CALLBACK(dialog_response), &work);

  const gboolean ok = gimp_procedure_dialog_run(procedure_dialog);
  preview.close();
  gtk_widget_destroy(dialog);
  return ok;
}
