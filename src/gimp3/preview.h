// The dialog's live preview: libgimpui's zoom preview showing the filtered
// picture of the area it shows, at its zoom, for the settings the dialog
// holds; it opens at 100 % (zoomed in on the centre of the selection), as
// large as GIMP 2.10's.
// A change of a setting or of the area designs the filter for the new state
// first, then renders; a rendering that a newer state overtakes stops after
// its current band, and so does one whose dialog is closing.
#pragma once

#include <libgimp/gimpui.h>

class LivePreview
{
public:
  LivePreview(GimpDrawable *drawable, GimpProcedureConfig *config);
  ~LivePreview();
  LivePreview(const LivePreview &) = delete;
  LivePreview &operator=(const LivePreview &) = delete;

  GtkWidget *widget() { return preview_; }

  // The dialog is going: a running rendering stops and no other starts.
  void close() { closed_ = true; }

private:
  static void invalidated(GimpPreview *preview, gpointer self) noexcept;
  static void setting_changed(GObject *config, GParamSpec *pspec, gpointer self) noexcept;
  static gboolean band_done(gpointer self, gdouble fraction) noexcept;

  void render();
  void render_once();

  GimpDrawable *drawable_;
  GimpProcedureConfig *config_;
  GimpZoomModel *zoom_;
  GtkWidget *preview_;
  gulong notify_handler_;
  bool rendering_ = false;
  bool stale_ = false;  // the state changed during the current rendering
  bool closed_ = false;
  bool opened_ = false;  // at 100 %
};
