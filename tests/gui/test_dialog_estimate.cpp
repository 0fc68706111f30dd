// The dialog's "Estimate" control, in-process on the in-memory host: the
// spin buttons and my_config get the settings estimated from the drawable
// (or its selection), the preview then shows them, and OK gives the pixels of
// the reference run with those settings; the preview's bar shows the
// estimate's progress while the dialog keeps answering (OK pressed meanwhile
// keeps the settings shown, a setting changed meanwhile is kept); an area too
// small is only told.

// Drawables are the legacy 8-bit API the plug-in uses.
#define GIMP_DISABLE_DEPRECATION_WARNINGS

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "cli/estimate_file.h"
#include "cli/imageio.h"
#include "estimate/estimate_words.h"
#include "host/memhost.h"
#include "settings/config.h"
#include "settings/table.h"
#include "plugin/nitidor.h"
#include "support/degrade.h"
#include "support/dialog_driver.h"
#include "support/gui_util.h"
#include "support/run_reference.h"

namespace
{

double value_of(GtkWidget *entry) { return gtk_spin_button_get_value(GTK_SPIN_BUTTON(entry)); }

// The control beside the label text in the settings' table (the stages'
// spin buttons), or the check button of that label (Linear Light).
GtkWidget *control_of(const char *text)
{
  GtkWidget *table = gtk_widget_get_parent(setting_entry("noise"));
  GList *cells = gtk_container_get_children(GTK_CONTAINER(table));
  int row = -1;
  GtkWidget *found = nullptr;
  for (GList *l = cells; l; l = l->next)
    {
      GtkWidget *cell = GTK_WIDGET(l->data);
      if (GTK_IS_LABEL(cell) && !std::strcmp(gtk_label_get_text(GTK_LABEL(cell)), text))
        gtk_container_child_get(GTK_CONTAINER(table), cell, "top-attach", &row, nullptr);
      if (GTK_IS_CHECK_BUTTON(cell) && !std::strcmp(gtk_button_get_label(GTK_BUTTON(cell)), text))
        found = cell;
    }
  for (GList *l = cells; l && row >= 0; l = l->next)
    {
      guint top, left;
      gtk_container_child_get(GTK_CONTAINER(table), GTK_WIDGET(l->data), "top-attach", &top,
                              "left-attach", &left, nullptr);
      if ((int)top == row && left == 1)
        found = GTK_WIDGET(l->data);
    }
  g_list_free(cells);
  EXPECT_TRUE(found) << text;
  return found;
}

// Whether the Estimate button's own estimate is running.
bool estimating() { return !gtk_widget_get_sensitive(my_widgets.estimate_button); }

class DialogEstimate : public ::testing::Test
{
protected:
  void SetUp() override
  {
    gui_init_or_skip();
    memhost::reset();
  }
  void TearDown() override { dialog_window_destroy(); }
};

}  // namespace

TEST_F(DialogEstimate, FillsTheSettingsPreviewsThemAndOkAppliesThem)
{
  const Image image = degrade::photo(330, 300, 2.5, 2, 41);
  const gint32 id = image_to_drawable(image);
  memhost::set_selection(id, 10, 20, 300, 260);
  const Estimate estimate = image_estimate(image, 10, 20, 300, 260);
  ASSERT_EQ(ESTIMATE_BLUR, estimate.status) << estimate.message;
  const NitidorConfig &expected = estimate.settings;

  dialog_drive([&] {
    ASSERT_TRUE(GTK_IS_BUTTON(my_widgets.estimate_button));
    EXPECT_STREQ("Estimate", gtk_button_get_label(GTK_BUTTON(my_widgets.estimate_button)));
    // Beside the settings, not among the action area's buttons.
    EXPECT_EQ(gtk_widget_get_parent(my_widgets.estimate_button),
              gtk_widget_get_parent(setting_entry("noise")));
    std::vector<double> shown;
    progress_watch(my_widgets.preview, [&](double fraction) {
      if (estimating())
        shown.push_back(fraction);
    });
    // Stages set by hand before are replaced by those of the estimate.
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(control_of("Linear Light")), TRUE);
    gtk_spin_button_set_value(GTK_SPIN_BUTTON(control_of("Strength (%)")), 50);
    gtk_button_clicked(GTK_BUTTON(my_widgets.estimate_button));
    // One step per band of patches read (three on 260 rows), ending full.
    ASSERT_EQ(3u, shown.size());
    for (int i = 0; i < 3; i++)
      EXPECT_NEAR((i + 1) / 3.0, shown[i], 1e-6);
    EXPECT_FALSE(estimating());
    EXPECT_EQ(expected.mat_size, (int)value_of(setting_entry("mat_size")));
    EXPECT_EQ(expected.radius, value_of(setting_entry("radius")));
    EXPECT_EQ(expected.gauss, value_of(setting_entry("gauss")));
    EXPECT_EQ(expected.correlation, value_of(setting_entry("correlation")));
    EXPECT_EQ(expected.noise, value_of(setting_entry("noise")));
    EXPECT_GT(estimate.stages.halo_limit, 0);
    EXPECT_EQ(estimate.stages.halo_limit, value_of(control_of("Halo Limit (%)")));
    EXPECT_EQ(estimate.stages.strength, value_of(control_of("Strength (%)")));
    EXPECT_EQ((bool)estimate.stages.linear_light,
              (bool)gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(control_of("Linear Light"))));
    EXPECT_EQ(estimate.message, gtk_label_get_text(GTK_LABEL(my_widgets.estimate_label)));
    // The preview shows the estimate's filter: nothing left to preview.
    EXPECT_TRUE(matrix);
    EXPECT_FALSE(gtk_widget_get_sensitive(my_widgets.update_button));
    dialog_press("OK");
  });
  ASSERT_EQ(GIMP_PDB_SUCCESS, run_interactive(id));
  EXPECT_EQ(memhost::pixels(id),
            expected_run(as_reference(image), expected, estimate.stages, {10, 20, 300, 260}, 128));
}

TEST_F(DialogEstimate, OkPressedWhileEstimatingAppliesTheSettingsShown)
{
  const Image image = degrade::photo(330, 300, 2.5, 2, 41);
  const gint32 id = image_to_drawable(image);
  memhost::set_selection(id, 10, 20, 300, 260);
  bool pressed = false;
  dialog_drive([&] {
    // Pressed from the main loop, which the estimate lets run after its
    // first band.
    progress_watch(my_widgets.preview, [&](double) {
      if (estimating() && !pressed)
        g_idle_add(
            [](gpointer data) -> gboolean {
              *(bool *)data = true;
              dialog_press("OK");
              return FALSE;
            },
            &pressed);
    });
    gtk_button_clicked(GTK_BUTTON(my_widgets.estimate_button));
    EXPECT_TRUE(pressed);
    EXPECT_EQ(default_config.mat_size, (int)value_of(setting_entry("mat_size")));
    EXPECT_EQ(default_config.radius, value_of(setting_entry("radius")));
    EXPECT_EQ(default_config.noise, value_of(setting_entry("noise")));
  });
  ASSERT_EQ(GIMP_PDB_SUCCESS, run_interactive(id));
  EXPECT_EQ(memhost::pixels(id),
            expected_run(as_reference(image), default_config, {10, 20, 300, 260}, 128));
}

TEST_F(DialogEstimate, ASettingChangedWhileEstimatingIsKept)
{
  const Image image = degrade::photo(330, 300, 2.5, 2, 41);
  const gint32 id = image_to_drawable(image);
  memhost::set_selection(id, 10, 20, 300, 260);
  const Estimate estimate = image_estimate(image, 10, 20, 300, 260);
  ASSERT_EQ(ESTIMATE_BLUR, estimate.status) << estimate.message;
  // The user types a radius while the first band is being read.
  const double typed = 7.5;
  ASSERT_NE(typed, estimate.settings.radius);
  NitidorConfig expected = estimate.settings;
  expected.radius = typed;
  bool typed_in = false;
  dialog_drive([&] {
    progress_watch(my_widgets.preview, [&](double) {
      if (estimating() && !typed_in)
        g_idle_add(
            [](gpointer data) -> gboolean {
              *(bool *)data = true;
              gtk_spin_button_set_value(GTK_SPIN_BUTTON(setting_entry("radius")), 7.5);
              return FALSE;
            },
            &typed_in);
    });
    gtk_button_clicked(GTK_BUTTON(my_widgets.estimate_button));
    EXPECT_TRUE(typed_in);
    EXPECT_FALSE(estimating());
    EXPECT_EQ(expected.mat_size, (int)value_of(setting_entry("mat_size")));
    EXPECT_EQ(typed, value_of(setting_entry("radius")));
    EXPECT_EQ(expected.gauss, value_of(setting_entry("gauss")));
    EXPECT_EQ(expected.noise, value_of(setting_entry("noise")));
    dialog_press("OK");
  });
  ASSERT_EQ(GIMP_PDB_SUCCESS, run_interactive(id));
  EXPECT_EQ(memhost::pixels(id),
            expected_run(as_reference(image), expected, estimate.stages, {10, 20, 300, 260}, 128));
}

TEST_F(DialogEstimate, AnAreaTooSmallIsToldAndChangesNothing)
{
  const Image image = degrade::photo(260, 220, 2.5, 2, 41);
  const gint32 id = image_to_drawable(image);
  memhost::set_selection(id, 0, 0, 100, 220);
  dialog_drive([&] {
    gtk_button_clicked(GTK_BUTTON(my_widgets.estimate_button));
    const std::string told = gtk_label_get_text(GTK_LABEL(my_widgets.estimate_label));
    EXPECT_NE(std::string::npos, told.find("too small to estimate")) << told;
    EXPECT_EQ(default_config.mat_size, (int)value_of(setting_entry("mat_size")));
    EXPECT_EQ(default_config.radius, value_of(setting_entry("radius")));
    EXPECT_EQ(default_config.noise, value_of(setting_entry("noise")));
  });
  EXPECT_EQ(GIMP_PDB_EXECUTION_ERROR, run_interactive(id));
  EXPECT_EQ(memhost::pixels(id), image.pixels);
}

TEST_F(DialogEstimate, TheLineIsMarkedOutOfDateWhileASettingDiffersFromTheEstimate)
{
  const Image image = degrade::photo(330, 300, 2.5, 2, 41);
  const gint32 id = image_to_drawable(image);
  const Estimate estimate = image_estimate(image, 0, 0, 330, 300);
  ASSERT_EQ(ESTIMATE_BLUR, estimate.status) << estimate.message;
  const std::string current = estimate_words(estimate);
  const std::string stale = estimate_words_out_of_date(current);
  ASSERT_NE(current, stale);
  dialog_drive([&] {
    const auto line = [] { return std::string(gtk_label_get_text(GTK_LABEL(my_widgets.estimate_label))); };
    // Before any estimate, a change marks nothing.
    gtk_spin_button_set_value(GTK_SPIN_BUTTON(setting_entry("gauss")), 0.5);
    EXPECT_EQ("", line());
    gtk_button_clicked(GTK_BUTTON(my_widgets.estimate_button));
    EXPECT_EQ(current, line());
    const double radius = value_of(setting_entry("radius"));
    gtk_spin_button_set_value(GTK_SPIN_BUTTON(setting_entry("radius")), radius + 0.5);
    EXPECT_EQ(stale, line());
    // Back to the estimate's value, the line holds again.
    gtk_spin_button_set_value(GTK_SPIN_BUTTON(setting_entry("radius")), radius);
    EXPECT_EQ(current, line());
    // Typed text counts once committed, as the buttons commit it.
    gtk_entry_set_text(GTK_ENTRY(setting_entry("noise")), "0.5");
    dialog_press("Preview");
    EXPECT_EQ(stale, line());
    gtk_button_clicked(GTK_BUTTON(my_widgets.estimate_button));
    EXPECT_EQ(current, line());
    dialog_press("Defaults");
    EXPECT_EQ(stale, line());
  });
  // Cancelled: the image as it was.
  EXPECT_EQ(GIMP_PDB_EXECUTION_ERROR, run_interactive(id));
  EXPECT_EQ(memhost::pixels(id), image.pixels);
}

TEST_F(DialogEstimate, ADeclinedEstimateTellsWhatItMeasured)
{
  // In focus and clean: nothing to undo.
  const Image image = degrade::photo(330, 300, 0, 0.5, 43);
  const gint32 id = image_to_drawable(image);
  const Estimate estimate = image_estimate(image, 0, 0, 330, 300);
  ASSERT_EQ(ESTIMATE_NO_BLUR, estimate.status) << estimate.message;
  char noise[64];
  std::snprintf(noise, sizeof noise, "noise %.1f grey levels", estimate.noise_sigma);
  dialog_drive([&] {
    gtk_button_clicked(GTK_BUTTON(my_widgets.estimate_button));
    const std::string told = gtk_label_get_text(GTK_LABEL(my_widgets.estimate_label));
    // Why, then what was measured, with units.
    EXPECT_EQ(0u, told.find(estimate.message)) << told;
    EXPECT_NE(std::string::npos, told.find(noise)) << told;
    EXPECT_NE(std::string::npos, told.find("\u00a0px")) << told;
    EXPECT_NE(std::string::npos, told.find("fit ")) << told;
  });
  // Cancelled: the image as it was.
  EXPECT_EQ(GIMP_PDB_EXECUTION_ERROR, run_interactive(id));
  EXPECT_EQ(memhost::pixels(id), image.pixels);
}
