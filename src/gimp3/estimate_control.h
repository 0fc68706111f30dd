// The dialog's Estimate control, beside the settings: a button that fills
// the settings with those estimated from the selection's bounding box (or the
// whole drawable), a bar beside it that shows how far the estimate has read
// while the dialog keeps answering, and a line saying what the estimate found
// or why there is none.
#pragma once

#include <libgimp/gimpui.h>

#include <string>

#include "settings/config.h"

class EstimateControl
{
public:
  EstimateControl(GimpDrawable *drawable, GimpProcedureConfig *config);
  ~EstimateControl();
  EstimateControl(const EstimateControl &) = delete;
  EstimateControl &operator=(const EstimateControl &) = delete;

  GtkWidget *widget() { return box_; }

  // The dialog is going: a running estimate stops after its current band and
  // leaves the settings as they are shown.
  void close() { closed_ = true; }

private:
  static void clicked(GtkButton *button, gpointer self) noexcept;
  static gboolean band_read(gpointer self, gdouble fraction) noexcept;
  static void setting_changed(GObject *config, GParamSpec *pspec, gpointer self) noexcept;

  void estimate();
  void line_refresh();

  GimpDrawable *drawable_;
  GimpProcedureConfig *config_;
  GtkWidget *box_;
  GtkWidget *button_;
  GtkWidget *progress_;
  GtkWidget *label_;
  bool closed_ = false;
  // The last estimate's line and settings, once one has filled them.
  bool estimated_ = false;
  std::string words_;
  NitidorConfig settings_ = {};
  gulong notify_handler_ = 0;
};
