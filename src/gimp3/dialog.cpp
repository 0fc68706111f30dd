#include "gimp3/dialog.h"

#include <libgimp/gimpui.h>

gboolean nitidor_dialog(GimpProcedure *procedure, GimpProcedureConfig *config, GimpDrawable *)
{
  gimp_ui_init("nitidor");
  GtkWidget *dialog = gimp_procedure_dialog_new(procedure, config, "Nitidor");
  gimp_procedure_dialog_fill(GIMP_PROCEDURE_DIALOG(dialog), nullptr);
  const gboolean ok = gimp_procedure_dialog_run(GIMP_PROCEDURE_DIALOG(dialog));
  gtk_widget_destroy(dialog);
  return ok;
}
