// Renders the filtered picture of the area the preview shows.
#pragma once

#include <gtk/gtk.h>

#include "preview/gimppreview.h"

// The preview's "update_preview" handler. Draws nothing while no filter
// exists; otherwise brings the filter up to date, filters the drawable
// pixels the view covers at full size, keeps the drawable's own pixels
// outside the selection, as OK does, and draws them at the view's zoom.
// The preview is reached through my_widgets.preview, so a rendering whose
// dialog was destroyed under it stops without touching the widget.
void preview_callback(GtkWidget *widget, GimpPreviewEvent *event) noexcept;

// What Preview does with the settings in my_config: designs their filter and
// asks the preview for a rendering with it.
void preview_render_new_filter() noexcept;

// The engine's progress function for a rendering; data is its update id.
// FALSE once a newer update was asked for or the preview is gone.
gboolean preview_progress_update_fun(gpointer data, gdouble fraction) noexcept;
