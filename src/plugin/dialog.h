// The settings dialog's handlers. dialog() itself is declared with the rest
// of the shell in plugin/nitidor.h.
#pragma once

#include <gtk/gtk.h>

#include <string>

#include "settings/table.h"

// Ends the dialog's main loop: Cancel, or the window destroyed.
void close_callback(GtkWidget *widget, gpointer data) noexcept;
// Sets run_flag, then ends the main loop.
void ok_callback(GtkWidget *widget, gpointer data) noexcept;
// Puts the defaults into the spin buttons.
void defaults_callback(GtkWidget *widget, gpointer data) noexcept;
// The "Preview" button: makes the filter current and redraws the preview.
void update_callback(GtkWidget *widget, gpointer data) noexcept;

// The "Estimate" button: fills the spin buttons with the settings estimated
// from the selection's bounding box (or the drawable), says what was found,
// and shows the result in the preview.
void estimate_callback(GtkWidget *widget, gpointer data) noexcept;

// Sets the settings' and the stages' controls to my_config and my_post;
// values outside a button's range are clamped, and the clamped value
// reaches the settings.
void redraw_all();

// A row's control: a spin button of the dialog's range, step and digits,
// or a check button for a yes/no row, with its help as tooltip; a change
// reaches the row's record. It becomes the row's my_widgets.entries[].
GtkWidget *setting_control_new(const Setting &setting);

// The row's label as the dialog shows it: "Matrix Size (px)".
std::string label_title_case(const Setting &setting);

// Shows the motion's values in its controls and brings them into my_motion.
void motion_controls_set(const NitidorMotion &motion);

// A watch cursor on the GDK window the widget draws into, or that window's
// own cursor removed.
void set_busy_cursor(GtkWidget *widget, gboolean busy);
