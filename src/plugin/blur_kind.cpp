/*
 * Builds the row that chooses the blur and keeps three things in step: the combo box,
 * my_motion.shake and the visibility of the motion controls. A user's choice arrives through
 * kind_changed, and blur_kind_set takes the same path when the program sets the blur.
 */
#include "plugin/blur_kind.h"

#include "plugin/dialog.h"

namespace
{

void motion_row_show()
{
  if (my_motion.shake)
    gtk_widget_show(my_widgets.motion_box);
  else
    gtk_widget_hide(my_widgets.motion_box);
}

void kind_changed(GtkWidget *widget, gpointer) noexcept
{
  // Index 1 is the second text appended in blur_kind_add, so the order there matters.
  const gint32 shake = gtk_combo_box_get_active(GTK_COMBO_BOX(widget)) == 1;
  // Lets blur_kind_set call this again after the signal without marking the filter out of date
  // twice.
  if (shake == my_motion.shake)
    return;
  my_motion.shake = shake;
  motion_row_show();
  set_matrix_needs_updating(TRUE);
}

}  // namespace

void blur_kind_add(GtkWidget *box)
{
  GtkWidget *row_box = gtk_hbox_new(FALSE, 6);
  gtk_box_pack_start(GTK_BOX(row_box), gtk_label_new("Blur"), FALSE, FALSE, 0);
  my_widgets.blur_kind = gtk_combo_box_new_text();
  gtk_widget_set_tooltip_text(my_widgets.blur_kind,
                              _("The blur to undo: a lens out of focus (a disc with a soft "
                                "Gaussian part), or a camera shake (a straight streak)"));
  gtk_combo_box_append_text(GTK_COMBO_BOX(my_widgets.blur_kind), "Out of focus");
  gtk_combo_box_append_text(GTK_COMBO_BOX(my_widgets.blur_kind), "Camera shake");
  g_signal_connect(my_widgets.blur_kind, "changed", G_CALLBACK(kind_changed), nullptr);
  gtk_box_pack_start(GTK_BOX(row_box), my_widgets.blur_kind, FALSE, FALSE, 0);
  my_widgets.motion_box = gtk_hbox_new(FALSE, 6);
  for (const Setting &setting : settings_in(IN_DIALOG))
    if (setting.record == RECORD_MOTION)
      {
        GtkWidget *label = gtk_label_new(label_title_case(setting).c_str());
        gtk_widget_set_tooltip_text(label, _(setting.help));
        gtk_box_pack_start(GTK_BOX(my_widgets.motion_box), label, FALSE, FALSE, 0);
        gtk_box_pack_start(GTK_BOX(my_widgets.motion_box), setting_control_new(setting), FALSE,
                           FALSE, 0);
      }
  gtk_box_pack_start(GTK_BOX(row_box), my_widgets.motion_box, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(box), row_box, FALSE, FALSE, 0);
  // This shows motion_box too, so blur_kind_set must follow to hide it for a defocus.
  gtk_widget_show_all(row_box);
  blur_kind_set(my_motion);
}

void blur_kind_set(const NitidorMotion &motion)
{
  gtk_combo_box_set_active(GTK_COMBO_BOX(my_widgets.blur_kind), motion.shake ? 1 : 0);
  // GTK emits nothing when the index stays the same, so the handler is run directly. It comes
  // before the motion values because control_changed marks the filter out of date for them only
  // while shake is set.
  kind_changed(my_widgets.blur_kind, nullptr);
  motion_controls_set(motion);
  // Needed even so: kind_changed returns early when shake already matches, as on opening.
  motion_row_show();
}
