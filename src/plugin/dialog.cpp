// The settings dialog of interactive runs: the preview beside a table of the
// settings and, below the estimate, the stages after the filter, and the
// buttons "OK", "Defaults", "Preview" and "Cancel".
#include "plugin/dialog.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "estimate/estimate_words.h"
#include "plugin/blur_kind.h"
#include "plugin/estimate_procedure.h"
#include "plugin/nitidor.h"
#include "plugin/preview_hook.h"
#include "preview/gimppreview.h"

namespace
{

// The preview opens on the largest view of the drawable's shape within about
// this many pixels each way (the drawable's own size when it is smaller);
// the window resizes it from there as before.
const int PREVIEW_OPENING_SIZE = 400;

GtkWidget *preview_new_at_opening_size(GimpDrawable *target)
{
  const double fit = std::min({1.0, (double)PREVIEW_OPENING_SIZE / target->width,
                               (double)PREVIEW_OPENING_SIZE / target->height});
  const int width = std::max(1, (int)std::lround(target->width * fit));
  const int height = std::max(1, (int)std::lround(target->height * fit));
  GtkWidget *widget = gimp_preview_new_with_args(target, std::max(width, height), 0.0, TRUE);
  GimpPreview *preview = GIMP_PREVIEW(widget);
  // The room the view asks for until the window allocates it.
  preview->max_width = width;
  preview->max_height = height;
  // On the centre of the selection (of the drawable without one), where a
  // large photograph's subject is rather than its top-left corner; the view
  // keeps its centre pixel as the window sizes it.
  gint x1, y1, x2, y2;
  gimp_drawable_mask_bounds(target->drawable_id, &x1, &y1, &x2, &y2);
  preview->xoffset = i2p((x1 + x2 - 1) / 2, preview->scale) - preview->width / 2;
  preview->yoffset = i2p((y1 + y2 - 1) / 2, preview->scale) - preview->height / 2;
  gtk_widget_set_tooltip_text(GTK_WIDGET(preview->priv->minus_button), _("Zoom out"));
  gtk_widget_set_tooltip_text(GTK_WIDGET(preview->priv->plus_button), _("Zoom in"));
  return widget;
}

}  // namespace

// GIMP 2.10's dialog keeps its title-case labels, without mnemonics, and
// names the unit: "Matrix Size (px)".
std::string label_title_case(const Setting &setting)
{
  std::string title = setting_plain_label(setting);
  for (size_t i = 0; i < title.size(); i++)
    if (i == 0 || title[i - 1] == ' ')
      title[i] = g_ascii_toupper(title[i]);
  if (*setting.unit)
    title = title + " (" + _(setting.unit) + ")";
  return title;
}

namespace
{

// The last estimate's line and the settings it proposed: the line is marked
// out of date while the settings differ from those.
struct EstimateShown
{
  bool shown;
  std::string words;
  NitidorConfig settings;
};
EstimateShown estimate_shown;

void estimate_line_refresh()
{
  if (!estimate_shown.shown || !my_widgets.estimate_label)
    return;
  bool current = true;
  for (const Setting &setting : config_settings())
    current = current && std::fabs(setting_get(setting, my_config) -
                                   setting_get(setting, estimate_shown.settings)) <= 1e-10;
  gtk_label_set_text(GTK_LABEL(my_widgets.estimate_label),
                     (current ? estimate_shown.words
                              : estimate_words_out_of_date(estimate_shown.words))
                         .c_str());
}

GtkWidget *&control_of(const Setting &setting) { return my_widgets.entries[&setting - setting_table]; }

gdouble control_value(const Setting &setting, GtkWidget *widget)
{
  switch (setting.kind)
    {
    case SETTING_BOOLEAN:
      return gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(widget)) ? 1 : 0;
    case SETTING_INTEGER:
      return gtk_spin_button_get_value_as_int(GTK_SPIN_BUTTON(widget));
    case SETTING_REAL:
      break;
    }
  return gtk_spin_button_get_value(GTK_SPIN_BUTTON(widget));
}

// A control's change handler; data is its row of the table. A real setting
// counts as changed only beyond 1e-10, so showing a stored value never marks
// the filter out of date. Every change marks it, so that Preview shows it,
// except the motion's while the blur chosen is no camera shake.
void control_changed(GtkWidget *widget, gpointer data) noexcept
{
  const Setting &setting = *static_cast<const Setting *>(data);
  const gdouble value = control_value(setting, widget);
  if (std::fabs(value - setting_get(setting, my_settings)) <= 1e-10)
    return;
  setting_set(setting, my_settings, value);
  if (setting.record != RECORD_MOTION || my_motion.shake)
    set_matrix_needs_updating(TRUE);
  if (setting.record == RECORD_CONFIG)
    estimate_line_refresh();
}

constexpr SettingRecord record_kind(const NitidorConfig &) { return RECORD_CONFIG; }
constexpr SettingRecord record_kind(const NitidorPost &) { return RECORD_POST; }
constexpr SettingRecord record_kind(const NitidorMotion &) { return RECORD_MOTION; }

// Shows the values of the dialog's rows of a record. A value outside a spin
// button's range is clamped, and when the clamped value is the one the button
// already shows GTK emits nothing, so the handler is run here to bring it
// into the record.
template <class Record> void controls_set(const Record &record)
{
  for (const Setting &setting : settings_in(IN_DIALOG))
    {
      GtkWidget *control = control_of(setting);
      if (!control || setting.record != record_kind(record))
        continue;
      const gdouble value = setting_get(setting, record);
      if (setting.kind == SETTING_BOOLEAN)
        gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(control), value != 0);
      else
        gtk_spin_button_set_value(GTK_SPIN_BUTTON(control), value);
      control_changed(control, (gpointer)&setting);
    }
}

// A row of the table from its top: a label and the row's control, or a
// check button across both columns.
void setting_row_attach(GtkWidget *table, const Setting &setting, int top)
{
  GtkWidget *control = setting_control_new(setting);
  if (setting.kind == SETTING_BOOLEAN)
    {
      gtk_table_attach_defaults(GTK_TABLE(table), control, 0, 2, top, top + 1);
      return;
    }
  GtkWidget *label = gtk_label_new(label_title_case(setting).c_str());
  gtk_table_attach_defaults(GTK_TABLE(table), label, 0, 1, top, top + 1);
  gtk_widget_set_tooltip_text(label, _(setting.help));
  gtk_widget_show(label);
  gtk_table_attach_defaults(GTK_TABLE(table), control, 1, 2, top, top + 1);
}

// Text typed into a spin button reaches its value only when committed, and
// the commit emits "changed" only when it reformats the text ("2.00" as
// typed emits none), so the buttons that act on the settings commit first.
void spin_buttons_commit()
{
  for (GtkWidget *control : my_widgets.entries)
    if (control && GTK_IS_SPIN_BUTTON(control))
      gtk_spin_button_update(GTK_SPIN_BUTTON(control));
}

// Handlers and renderings still on the stack when the window goes must not
// reach its widgets; set_matrix_needs_updating reads update_button too.
void dialog_destroyed(GtkWidget *, gpointer) noexcept { my_widgets = NitidorWidgets(); }

GtkWidget *dialog_button_add(GtkWidget *dialog, const char *label, const char *tooltip,
                             GCallback handler)
{
  GtkWidget *button = gtk_button_new_with_label(label);
  gtk_widget_set_tooltip_text(button, tooltip);
  gtk_widget_set_can_default(button, TRUE);
  g_signal_connect(button, "clicked", handler, dialog);
  gtk_box_pack_start(GTK_BOX(gtk_dialog_get_action_area(GTK_DIALOG(dialog))), button, TRUE, TRUE,
                     0);
  return button;
}

// OK, Cancel or closing the window has ended the dialog; its main loop ends
// once the handler on the stack returns.
gboolean dialog_ending = FALSE;

gboolean estimate_progress(gpointer, gdouble fraction) noexcept
{
  if (dialog_ending || !my_widgets.preview)
    return FALSE;
  // -1: the bar is set whatever the preview's own renderings are doing.
  return gimp_preview_progress_set_fraction(GIMP_PREVIEW(my_widgets.preview), -1, fraction);
}

}  // namespace

void close_callback(GtkWidget *, gpointer) noexcept
{
  dialog_ending = TRUE;
  // The window may also be destroyed after the loop has ended.
  if (gtk_main_level() > 0)
    gtk_main_quit();
}

void ok_callback(GtkWidget *, gpointer) noexcept
{
  spin_buttons_commit();
  run_flag = TRUE;
  dialog_ending = TRUE;
  gtk_main_quit();
}

void defaults_callback(GtkWidget *, gpointer) noexcept
{
  spin_buttons_commit();
  controls_set(default_config);
  blur_kind_set(default_motion);
  controls_set(default_post);
  check_config();
  redraw_all();
}

void update_callback(GtkWidget *widget, gpointer) noexcept
{
  spin_buttons_commit();
  set_busy_cursor(widget, TRUE);
  preview_render_new_filter();
  set_busy_cursor(widget, FALSE);
}

void estimate_callback(GtkWidget *widget, gpointer) noexcept
{
  // GIMP ends a plug-in that reads 8-bit tiles of a deeper image.
  if (const gchar *refusal = estimate_refusal(drawable->drawable_id))
    {
      gtk_label_set_text(GTK_LABEL(my_widgets.estimate_label), refusal);
      return;
    }
  // The preview's bar shows how far the reading is, and the dialog is
  // redrawn and answers meanwhile; a second estimate does not start inside
  // this one.
  gtk_widget_set_sensitive(my_widgets.estimate_button, FALSE);
  set_busy_cursor(widget, TRUE);
  spin_buttons_commit();
  const NitidorConfig before = my_config;
  BdClosure progress;
  bd_closure_init(&progress, estimate_progress, nullptr);
  const Estimate estimate = drawable_estimate(drawable, &progress);
  // OK, Cancel or closing the window ended the dialog meanwhile: what was
  // shown then stands.
  if (estimate.status == ESTIMATE_STOPPED)
    return;
  set_busy_cursor(widget, FALSE);
  gtk_widget_set_sensitive(my_widgets.estimate_button, TRUE);
  estimate_shown = {estimate.status != ESTIMATE_TOO_SMALL, estimate_words(estimate),
                    estimate.settings};
  gtk_label_set_text(GTK_LABEL(my_widgets.estimate_label), estimate_shown.words.c_str());
  if (estimate.status == ESTIMATE_TOO_SMALL)
    return;
  // A setting the user changed while the estimate ran stays as set.
  spin_buttons_commit();
  controls_set(settings_keeping_changes(before, my_config, estimate.settings));
  controls_set(estimate.stages);
  if (estimate.motion_length > 0)
    blur_kind_set({TRUE, estimate.motion_length, estimate.motion_angle});
  else
    blur_kind_set({FALSE, my_motion.length, my_motion.angle});
  check_config();
  update_callback(widget, nullptr);
}

void motion_controls_set(const NitidorMotion &motion) { controls_set(motion); }

void redraw_all()
{
  controls_set(my_config);
  controls_set(my_post);
}

GtkWidget *setting_entry(const char *name)
{
  const Setting *setting = setting_named(name);
  return setting ? my_widgets.entries[setting - setting_table] : nullptr;
}

GtkWidget *setting_control_new(const Setting &setting)
{
  GtkWidget *control;
  if (setting.kind == SETTING_BOOLEAN)
    {
      control = gtk_check_button_new_with_label(label_title_case(setting).c_str());
      g_signal_connect(control, "toggled", G_CALLBACK(control_changed), (gpointer)&setting);
    }
  else
    {
      control = gtk_spin_button_new_with_range(setting.dialog_minimum, setting.dialog_maximum,
                                               setting.step);
      gtk_spin_button_set_digits(GTK_SPIN_BUTTON(control), setting.digits);
      g_signal_connect(control, "changed", G_CALLBACK(control_changed), (gpointer)&setting);
      // A committed value whose text was already in its shown form emits
      // no "changed"; the value's own signal still tells.
      g_signal_connect(control, "value-changed", G_CALLBACK(control_changed),
                       (gpointer)&setting);
    }
  gtk_widget_set_tooltip_text(control, _(setting.help));
  control_of(setting) = control;
  gtk_widget_show(control);
  return control;
}

void set_busy_cursor(GtkWidget *widget, gboolean busy)
{
  GdkWindow *window = gtk_widget_get_window(widget);
  if (!window)
    return;
  if (busy)
    {
      GdkCursor *cursor = gdk_cursor_new(GDK_WATCH);
      gdk_window_set_cursor(window, cursor);
      gdk_cursor_unref(cursor);
      // The filter is computed without returning to the main loop.
      gdk_flush();
    }
  else
    gdk_window_set_cursor(window, nullptr);
}

gboolean dialog()
{
  gint argc = 1;
  gchar **argv = g_new0(gchar *, 2);
  argv[0] = g_strdup("nitidor");
  // Without a display the run fails like a cancelled one, instead of the
  // process exiting inside GTK.
  const gboolean opened = gtk_init_check(&argc, &argv);
  g_strfreev(argv);
  if (!opened)
    {
      gimp_message(_("The settings dialog needs a display, and none could be opened"));
      return FALSE;
    }
  gtk_rc_parse(gimp_gtkrc());
  dialog_ending = FALSE;
  estimate_shown = EstimateShown();

  GtkWidget *dlg = gtk_dialog_new();
  gtk_window_set_title(GTK_WINDOW(dlg), "Nitidor");
  gtk_window_set_position(GTK_WINDOW(dlg), GTK_WIN_POS_MOUSE);
  g_signal_connect(dlg, "destroy", G_CALLBACK(dialog_destroyed), nullptr);
  g_signal_connect(dlg, "destroy", G_CALLBACK(close_callback), nullptr);

  my_widgets.ok_button =
      dialog_button_add(dlg, "OK", _("Sharpen the selection (or the whole layer) with these settings"),
                        G_CALLBACK(ok_callback));
  gtk_widget_grab_default(my_widgets.ok_button);
  gtk_widget_show(my_widgets.ok_button);
  gtk_widget_show(dialog_button_add(dlg, "Defaults", _("Put the default settings back"),
                                    G_CALLBACK(defaults_callback)));
  my_widgets.update_button =
      dialog_button_add(dlg, "Preview", _("Show the changed settings in the preview"),
                        G_CALLBACK(update_callback));
  gtk_widget_show(my_widgets.update_button);
  gtk_widget_show(dialog_button_add(dlg, "Cancel", _("Close, leaving the image as it is"),
                                    G_CALLBACK(close_callback)));

  GtkWidget *hpaned = gtk_hpaned_new();
  gtk_box_pack_start(GTK_BOX(gtk_dialog_get_content_area(GTK_DIALOG(dlg))), hpaned, TRUE, TRUE, 0);
  GtkWidget *vpaned = gtk_vpaned_new();
  my_widgets.preview = preview_new_at_opening_size(drawable);
  g_signal_connect(my_widgets.preview, "update_preview", G_CALLBACK(preview_callback), nullptr);

  gtk_paned_pack1(GTK_PANED(hpaned), vpaned, TRUE, TRUE);
  gtk_paned_pack1(GTK_PANED(vpaned), my_widgets.preview, TRUE, TRUE);
  GtkWidget *box = gtk_hbox_new(TRUE, 0);
  gtk_paned_pack2(GTK_PANED(vpaned), box, TRUE, TRUE);
  blur_kind_add(box);
  gtk_widget_show(box);
  gtk_widget_show(vpaned);
  gtk_widget_show(my_widgets.preview);

  // The settings, Estimate and what it found, then the stages after the filter.
  int stage_rows = 0;
  for (const Setting &setting : settings_in(IN_DIALOG))
    stage_rows += setting.record == RECORD_POST;
  GtkWidget *table = gtk_table_new(setting_count + 2 + stage_rows, 2, FALSE);
  // A larger window goes to the preview; the settings keep their width.
  gtk_paned_pack2(GTK_PANED(hpaned), table, FALSE, FALSE);
  for (int i = 0; i < setting_count; i++)
    setting_row_attach(table, setting_table[i], i);

  // Beside the settings it fills: the estimate from the image, and what it found.
  my_widgets.estimate_button = gtk_button_new_with_label("Estimate");
  gtk_widget_set_tooltip_text(my_widgets.estimate_button,
                              _("Measure the blur and the noise of the selection (or the whole "
                                "layer) and fill in the settings that undo that blur"));
  g_signal_connect(my_widgets.estimate_button, "clicked", G_CALLBACK(estimate_callback), nullptr);
  gtk_table_attach_defaults(GTK_TABLE(table), my_widgets.estimate_button, 0, 2, setting_count,
                            setting_count + 1);
  gtk_widget_show(my_widgets.estimate_button);
  my_widgets.estimate_label = gtk_label_new("");
  gtk_label_set_line_wrap(GTK_LABEL(my_widgets.estimate_label), TRUE);
  // Room for the longest message, so that a message never resizes the window.
  gtk_widget_set_size_request(my_widgets.estimate_label, 300, 88);
  gtk_table_attach_defaults(GTK_TABLE(table), my_widgets.estimate_label, 0, 2, setting_count + 1,
                            setting_count + 2);
  gtk_widget_show(my_widgets.estimate_label);
  int top = setting_count + 2;
  for (const Setting &setting : settings_in(IN_DIALOG))
    if (setting.record == RECORD_POST)
      setting_row_attach(table, setting, top++);

  gtk_widget_show(table);
  gtk_widget_show(hpaned);
  // The keyboard starts on OK, the default, so that Return accepts the
  // dialog rather than pressing the first focusable widget, the zoom-out button.
  gtk_widget_grab_focus(my_widgets.ok_button);
  gtk_widget_show(dlg);

  redraw_all();
  gimp_preview_update(GIMP_PREVIEW(my_widgets.preview));

  gtk_main();
  gdk_flush();
  return run_flag;
}
