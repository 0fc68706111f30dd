#include "gimp3/dialog.h"

#include <libgimp/gimpui.h>

#include <initializer_list>
#include <string>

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

}  // namespace

gboolean nitidor_dialog(GimpProcedure *procedure, GimpProcedureConfig *config,
                        GimpDrawable *drawable)
{
  gimp_ui_init("nitidor");
  GtkWidget *dialog = gimp_procedure_dialog_new(procedure, config, "Nitidor");
  LivePreview preview(drawable, config);
  GtkWidget *content = gtk_dialog_get_content_area(GTK_DIALOG(dialog));
  gtk_container_set_border_width(GTK_CONTAINER(preview.widget()), 12);
  gtk_box_pack_start(GTK_BOX(content), preview.widget(), TRUE, TRUE, 0);
  gtk_widget_show(preview.widget());
  spin_buttons_fit(GIMP_PROCEDURE_DIALOG(dialog), config);
  gimp_procedure_dialog_fill(GIMP_PROCEDURE_DIALOG(dialog), nullptr);
  // A camera shake's length and angle count only when it is the blur chosen.
  for (const char *name : {"motion-length", "motion-angle"})
    {
      GimpValueArray *shake = gimp_value_array_new(1);
      GValue value = G_VALUE_INIT;
      g_value_init(&value, G_TYPE_STRING);
      g_value_set_static_string(&value, "shake");
      gimp_value_array_append(shake, &value);
      g_value_unset(&value);
      gimp_procedure_dialog_set_sensitive_if_in(GIMP_PROCEDURE_DIALOG(dialog), name, nullptr,
                                                "blur-kind", shake, TRUE);
    }
  EstimateControl estimate(drawable, config);
  gtk_container_set_border_width(GTK_CONTAINER(estimate.widget()), 12);
  gtk_box_pack_start(GTK_BOX(content), estimate.widget(), FALSE, FALSE, 0);
  DialogWork work = {&preview, &estimate};
  g_signal_connect(dialog, "response", G_CALLBACK(dialog_response), &work);

  const gboolean ok = gimp_procedure_dialog_run(GIMP_PROCEDURE_DIALOG(dialog));
  preview.close();
  gtk_widget_destroy(dialog);
  return ok;
}
