#include "gimp3/dialog.h"

#include <libgimp/gimpui.h>

#include <initializer_list>

#include "gimp3/estimate_control.h"
#include "gimp3/preview.h"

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
