// The dialog's Estimate control, beside the settings: a button that fills
// the settings with those estimated from the selection's bounding box (or the
// whole drawable), a bar beside it that shows how far the estimate has read
// while the dialog keeps answering, and a line saying what the estimate found
// or why there is none.
#pragma once

#include <libgimp/gimpui.h>

class EstimateControl
{
public:
  EstimateControl(GimpDrawable *drawable, GimpProcedureConfig *config);
  EstimateControl(const EstimateControl &) = delete;
  EstimateControl &operator=(const EstimateControl &) = delete;

  GtkWidget *widget() { return box_; }

  // The dialog is going: a running estimate stops after its current band and
  // leaves the settings as they are shown.
  void close() { closed_ = true; }

private:
  static void clicked(GtkButton *button, gpointer self) noexcept;
  static gboolean band_read(gpointer self, gdouble fraction) noexcept;

  void estimate();

  GimpDrawable *drawable_;
  GimpProcedureConfig *config_;
  GtkWidget *box_;
  GtkWidget *button_;
  GtkWidget *progress_;
  GtkWidget *label_;
  bool closed_ = false;
};
