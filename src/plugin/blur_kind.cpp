#include "plugin/blur_kind.h"

#include <cmath>

namespace
{

struct MotionRow
{
  const char *label;
  gdouble maximum, step;
  guint digits;
  GtkWidget *NitidorWidgets::*entry;
  gdouble NitidorMotion::*field;
  const char *tooltip;
};

const MotionRow MOTION_ROWS[2] = {
    {"Length (px)", 50, 0.1, 2, &NitidorWidgets::motion_length_entry, &NitidorMotion::length,
     N_("How far the camera moved while the shutter was open: the length in pixels of the "
        "streak a point became")},
    {"Angle (degrees)", 180, 1, 1, &NitidorWidgets::motion_angle_entry, &NitidorMotion::angle,
     N_("The streak's direction, in degrees anticlockwise from the horizontal")},
};

void motion_row_show()
{
  if (my_motion.shake)
    gtk_widget_show(my_widgets.motion_box);
  else
    gtk_widget_hide(my_widgets.motion_box);
}

void kind_changed(GtkWidget *widget, gpointer) noexcept
{
  const gint32 shake = gtk_combo_box_get_active(GTK_COMBO_BOX(widget)) == 1;
  if (shake == my_motion.shake)
    return;
  my_motion.shake = shake;
  motion_row_show();
  set_matrix_needs_updating(TRUE);
}

void entry_changed(GtkWidget *widget, gpointer data) noexcept
{
  const MotionRow &row = *static_cast<const MotionRow *>(data);
  const gdouble value = gtk_spin_button_get_value(GTK_SPIN_BUTTON(widget));
  if (std::fabs(value - my_motion.*row.field) > 1e-10)
    {
      my_motion.*row.field = value;
      // Only the motion chosen shapes the filter.
      if (my_motion.shake)
        set_matrix_needs_updating(TRUE);
    }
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
  for (const MotionRow &row : MOTION_ROWS)
    {
      GtkWidget *label = gtk_label_new(row.label);
      gtk_widget_set_tooltip_text(label, _(row.tooltip));
      gtk_box_pack_start(GTK_BOX(my_widgets.motion_box), label, FALSE, FALSE, 0);
      GtkWidget *spin = gtk_spin_button_new_with_range(0, row.maximum, row.step);
      gtk_widget_set_tooltip_text(spin, _(row.tooltip));
      my_widgets.*row.entry = spin;
      gtk_spin_button_set_digits(GTK_SPIN_BUTTON(spin), row.digits);
      // As the settings' buttons: "changed" for typed text, "value-changed"
      // for a commit that leaves the text as it was.
      g_signal_connect(spin, "changed", G_CALLBACK(entry_changed), (gpointer)&row);
      g_signal_connect(spin, "value-changed", G_CALLBACK(entry_changed), (gpointer)&row);
      gtk_box_pack_start(GTK_BOX(my_widgets.motion_box), spin, FALSE, FALSE, 0);
    }
  gtk_box_pack_start(GTK_BOX(row_box), my_widgets.motion_box, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(box), row_box, FALSE, FALSE, 0);
  gtk_widget_show_all(row_box);
  blur_kind_set(my_motion);
}

void blur_kind_set(const NitidorMotion &motion)
{
  gtk_combo_box_set_active(GTK_COMBO_BOX(my_widgets.blur_kind), motion.shake ? 1 : 0);
  kind_changed(my_widgets.blur_kind, nullptr);
  for (const MotionRow &row : MOTION_ROWS)
    {
      GtkWidget *entry = my_widgets.*row.entry;
      gtk_spin_button_set_value(GTK_SPIN_BUTTON(entry), motion.*row.field);
      entry_changed(entry, (gpointer)&row);
    }
  motion_row_show();
}

void blur_kind_commit()
{
  for (const MotionRow &row : MOTION_ROWS)
    gtk_spin_button_update(GTK_SPIN_BUTTON(my_widgets.*row.entry));
}
