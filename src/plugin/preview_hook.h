// Renders the filtered picture of the area the preview shows.
#pragma once

#include <gtk/gtk.h>

#include "preview/gimppreview.h"

// The preview's "update_preview" handler. Draws nothing while no filter
// exists; otherwise brings the filter up to date and filters the event's
// rectangle of the drawable into the view. The preview is reached through
// my_widgets.preview, so a rendering whose dialog was destroyed under it
// stops without touching the widget.
void preview_callback(GtkWidget *widget, GimpPreviewEvent *event) noexcept;

// Releases the drawable's pixels that renderings below 100 % keep for the
// next ones; the next rendering reads the drawable again. Never called while
// a rendering runs: the dialog calls it once its main loop has returned.
void preview_forget_source() noexcept;

// What Preview does with the settings in my_config: designs their filter and
// asks the preview for a rendering with it.
void preview_render_new_filter() noexcept;

// The engine's progress function for a rendering; data is its update id.
// FALSE once a newer update was asked for or the preview is gone.
gboolean preview_progress_update_fun(gpointer data, gdouble fraction) noexcept;
