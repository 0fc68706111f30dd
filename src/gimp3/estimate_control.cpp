#include "gimp3/estimate_control.h"

#include <cmath>

#include "common/bdclosure.h"
#include "estimate/estimate_words.h"
#include "gimp3/estimate_procedure.h"
#include "gimp3/procedure.h"
#include "settings/table.h"

EstimateControl::EstimateControl(GimpDrawable *drawable, GimpProcedureConfig *config)
    : drawable_(drawable), config_(config), box_(gtk_box_new(GTK_ORIENTATION_VERTICAL, 6))
{
  GtkWidget *row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 12);
  button_ = gtk_button_new_with_mnemonic("_Estimate");
  gtk_box_pack_start(GTK_BOX(row), button_, FALSE, FALSE, 0);
  // Beside the button, which is taller, so that showing it never resizes the
  // window and with it the preview.
  progress_ = gtk_progress_bar_new();
  gtk_widget_set_valign(progress_, GTK_ALIGN_CENTER);
  gtk_widget_set_no_show_all(progress_, TRUE);
  gtk_box_pack_start(GTK_BOX(row), progress_, TRUE, TRUE, 0);
  gtk_box_pack_start(GTK_BOX(box_), row, FALSE, FALSE, 0);
  label_ = gtk_label_new("");
  gtk_label_set_line_wrap(GTK_LABEL(label_), TRUE);
  gtk_label_set_xalign(GTK_LABEL(label_), 0.0);
  gtk_label_set_yalign(GTK_LABEL(label_), 0.0);
  gtk_label_set_max_width_chars(GTK_LABEL(label_), 48);
  // Room for the longest message (six lines at the settings column's
  // width), for the same reason.
  PangoLayout *lines = gtk_widget_create_pango_layout(label_, "\n\n\n\n\n");
  int height = 0;
  pango_layout_get_pixel_size(lines, nullptr, &height);
  g_object_unref(lines);
  gtk_widget_set_size_request(label_, -1, height);
  gtk_box_pack_start(GTK_BOX(box_), label_, FALSE, FALSE, 0);
  g_signal_connect(button_, "clicked", G_CALLBACK(clicked), this);
  gtk_widget_set_tooltip_text(button_,
                              "Measure the blur and the noise of the selection (or the whole "
                              "layer) and fill in the settings that undo that blur");
  gtk_widget_show_all(box_);
  notify_handler_ = g_signal_connect(config_, "notify", G_CALLBACK(setting_changed), this);
}

EstimateControl::~EstimateControl() { g_signal_handler_disconnect(config_, notify_handler_); }

// The line is marked out of date while the settings differ from the last
// estimate's.
void EstimateControl::setting_changed(GObject *, GParamSpec *, gpointer self) noexcept
{
  static_cast<EstimateControl *>(self)->line_refresh();
}

void EstimateControl::line_refresh()
{
  if (!estimated_)
    return;
  const NitidorConfig shown = settings_of(config_);
  bool current = true;
  for (const Setting &setting : config_settings())
    current = current &&
              std::fabs(setting_get(setting, shown) - setting_get(setting, settings_)) <= 1e-10;
  gtk_label_set_text(GTK_LABEL(label_),
                     (current ? words_ : estimate_words_out_of_date(words_)).c_str());
}

void EstimateControl::clicked(GtkButton *, gpointer self) noexcept
{
  static_cast<EstimateControl *>(self)->estimate();
}

// Lets the dialog handle what happened meanwhile (redraws, renderings of the
// preview, OK, Cancel or the window's close) after each band of patches.
gboolean EstimateControl::band_read(gpointer self, gdouble fraction) noexcept
{
  EstimateControl *control = static_cast<EstimateControl *>(self);
  gtk_progress_bar_set_fraction(GTK_PROGRESS_BAR(control->progress_), fraction);
  while (gtk_events_pending() && !control->closed_)
    gtk_main_iteration();
  return !control->closed_;
}

void EstimateControl::estimate()
{
  if (const char *refusal = estimate_refusal(drawable_))
    {
      gtk_label_set_text(GTK_LABEL(label_), refusal);
      return;
    }
  // No second estimate starts inside this one.
  gtk_widget_set_sensitive(button_, FALSE);
  gtk_progress_bar_set_fraction(GTK_PROGRESS_BAR(progress_), 0.0);
  gtk_widget_show(progress_);
  const NitidorConfig before = settings_of(config_);
  const NitidorPost stages_before = post_of(config_);
  BdClosure progress;
  bd_closure_init(&progress, band_read, this);
  const Estimate estimate = drawable_estimate(drawable_, &progress);
  // The dialog ended meanwhile: the settings it showed then stand.
  if (estimate.status == ESTIMATE_STOPPED)
    return;
  gtk_widget_hide(progress_);
  gtk_widget_set_sensitive(button_, TRUE);
  words_ = estimate_words(estimate);
  gtk_label_set_text(GTK_LABEL(label_), words_.c_str());
  estimated_ = estimate.status != ESTIMATE_TOO_SMALL;
  settings_ = estimate.settings;
  if (!estimated_)
    return;
  // One change for the preview rather than one per setting; a setting or a
  // stage the user changed while the estimate ran stays as set.
  g_object_freeze_notify(G_OBJECT(config_));
  settings_set(G_OBJECT(config_),
               settings_keeping_changes(before, settings_of(config_), estimate.settings));
  motion_set(config_, {estimate.motion_length, estimate.motion_angle});
  post_set(G_OBJECT(config_),
           settings_keeping_changes(stages_before, post_of(config_), estimate.stages));
  g_object_thaw_notify(G_OBJECT(config_));
}
