// The settings dialog and the preview hook, in-process on the in-memory host:
// the widgets and what they show, the settings reaching my_config however
// they are entered, the filtered preview judged by the reference, renderings
// overtaken, closed or ended under them, and the interactive run around it.

// Drawables are the legacy 8-bit API the plug-in uses.
#define GIMP_DISABLE_DEPRECATION_WARNINGS

#include <gtest/gtest.h>

#include <gegl.h>

#include <gdk/gdkkeysyms.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "host/memhost.h"
#include "settings/config.h"
#include "settings/table.h"
#include "plugin/dialog.h"
#include "plugin/nitidor.h"
#include "preview/gimppreview.h"
#include "support/dialog_driver.h"
#include "support/post_reference.h"
#include "support/gui_util.h"
#include "support/preview_fixture.h"
#include "support/preview_reference.h"
#include "support/reference.h"
#include "support/run_reference.h"

namespace
{

const int TILE = 64;

// One answered "update_preview": the event, and how the rendering had gone
// when the hook returned.
struct Answer
{
  GimpPreviewEvent event;
  std::vector<guchar> shown;  // the view as the hook left it
  size_t host_progress;       // the whole-drawable run's progress calls by then
};

void answer_record(GtkWidget *widget, GimpPreviewEvent *event, gpointer data)
{
  auto *answers = static_cast<std::vector<Answer> *>(data);
  answers->push_back({*event, shown_pixels(GIMP_PREVIEW(widget)), memhost::progress_log().size()});
}

GtkSpinButton *spin(GtkWidget *entry) { return GTK_SPIN_BUTTON(entry); }

std::string text_of(GtkWidget *entry) { return gtk_entry_get_text(GTK_ENTRY(entry)); }

std::string tooltip_of(GtkWidget *widget)
{
  gchar *text = gtk_widget_get_tooltip_text(widget);
  const std::string tooltip = text ? text : "";
  g_free(text);
  return tooltip;
}

// What GTK shows over the widget: its own tooltip, or its nearest
// container's (a combo box's inner button shows the box's).
std::string tooltip_shown(GtkWidget *widget)
{
  for (; widget; widget = gtk_widget_get_parent(widget))
    if (!tooltip_of(widget).empty())
      return tooltip_of(widget);
  return "";
}

// Every widget under widget, internal children too, widget first.
void widgets_walk(GtkWidget *widget, const std::function<void(GtkWidget *)> &visit)
{
  visit(widget);
  if (GTK_IS_CONTAINER(widget))
    gtk_container_forall(
        GTK_CONTAINER(widget),
        [](GtkWidget *child, gpointer data) {
          widgets_walk(child, *static_cast<const std::function<void(GtkWidget *)> *>(data));
        },
        (gpointer)&visit);
}

// The widgets attached to the table's row from its first column.
std::vector<GtkWidget *> table_cells(GtkWidget *table, int row)
{
  std::vector<GtkWidget *> cells;
  GList *children = gtk_container_get_children(GTK_CONTAINER(table));
  for (GList *l = children; l; l = l->next)
    {
      guint top, left;
      gtk_container_child_get(GTK_CONTAINER(table), GTK_WIDGET(l->data), "top-attach", &top,
                              "left-attach", &left, nullptr);
      if ((int)top == row && left == 0)
        cells.push_back(GTK_WIDGET(l->data));
    }
  g_list_free(children);
  return cells;
}

bool same_config(const NitidorConfig &a, const NitidorConfig &b)
{
  return a.mat_size == b.mat_size && a.radius == b.radius && a.gauss == b.gauss &&
         a.correlation == b.correlation && a.noise == b.noise;
}

// The stored form: the fields at their offsets, alignment bytes zero.
std::vector<guchar> config_bytes(const NitidorConfig &config)
{
  NitidorConfig zeroed;
  std::memset(&zeroed, 0, sizeof zeroed);
  zeroed.mat_size = config.mat_size;
  zeroed.radius = config.radius;
  zeroed.gauss = config.gauss;
  zeroed.correlation = config.correlation;
  zeroed.noise = config.noise;
  std::vector<guchar> bytes(sizeof zeroed);
  std::memcpy(bytes.data(), &zeroed, sizeof zeroed);
  return bytes;
}

void key_press(GtkWidget *widget, guint keyval)
{
  GdkEvent *event = gdk_event_new(GDK_KEY_PRESS);
  event->key.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(widget)));
  event->key.send_event = TRUE;
  event->key.time = GDK_CURRENT_TIME;
  event->key.keyval = keyval;
  // Key bindings are looked up by the hardware key.
  GdkKeymapKey *keys = nullptr;
  gint nkeys = 0;
  if (gdk_keymap_get_entries_for_keyval(nullptr, keyval, &keys, &nkeys) && nkeys > 0)
    {
      event->key.hardware_keycode = keys[0].keycode;
      event->key.group = keys[0].group;
    }
  g_free(keys);
  gtk_widget_event(gtk_widget_get_toplevel(widget), event);
  gdk_event_free(event);
}

class Dialog : public ::testing::Test
{
protected:
  void SetUp() override
  {
    gui_init_or_skip();
    memhost::reset();
    memhost::set_tile_size(TILE);
  }

  void TearDown() override { close(); }

  // Ends what open() and a dialog left behind, for the next case.
  void close()
  {
    dialog_window_destroy();
    if (drawable)
      gimp_drawable_detach(drawable);
    drawable = nullptr;
    selected = {};
    whole_filter = {};
    answers.clear();
  }

  // The drawable of the run and the state a fresh plug-in process has, for
  // calling dialog() itself.
  void open(int width, int height, unsigned seed, GimpImageType type = GIMP_RGB_IMAGE)
  {
    src = random_image_of_type(width, height, type, seed);
    id = memhost::create_drawable(width, height, type);
    memhost::pixels(id) = src.pixels;
    drawable = gimp_drawable_get(id);
    // As the plug-in's run does before anything else.
    gimp_plugin_enable_precision();
    my_config = default_config;
    matrix.reset();
    matrix_needs_updating = TRUE;
    run_flag = FALSE;
  }

  GimpPreview *preview() { return GIMP_PREVIEW(my_widgets.preview); }
  GtkWidget *event_box() { return GTK_WIDGET(preview()->priv->event_box); }

  // Records every answered request from now on.
  void answers_watch()
  {
    g_signal_connect(my_widgets.preview, "update_preview", G_CALLBACK(answer_record), &answers);
  }

  // What the view shows after a complete rendering with the settings'
  // filter: the drawable filtered at full size where the view covers it and
  // the selection's box (selected; none: everywhere) lets it change, shown
  // at the view's zoom, reduced below 100 %.
  std::vector<guchar> filtered_view(const NitidorConfig &config, const GimpPreviewEvent &event,
                                    double motion_length = 0, double motion_angle = 0)
  {
    const preview_reference::View view = view_of(preview());
    reference::Image whole = src;
    const reference::Filter filter = designed_filter(config, motion_length, motion_angle);
    // Zoomed out, the view covers much of the drawable: all of it is
    // filtered once for the settings, and again only for new ones.
    const reference::Rect rect = view.scale < 1 ? reference::Rect{0, 0, src.width, src.height}
                                                : reference::Rect{event.image_x, event.image_y,
                                                                  event.image_width,
                                                                  event.image_height};
    if (view.scale < 1 && filter.weights != whole_filter.weights)
      {
        whole_filter = filter;
        whole_filtered = reference::expected_preview(src, filter, rect);
      }
    const reference::Image filtered =
        view.scale < 1 ? whole_filtered : reference::expected_preview(src, filter, rect);
    const bool all = selected.width <= 0;
    for (int y = rect.y; y < rect.y + rect.height; y++)
      for (int x = rect.x; x < rect.x + rect.width; x++)
        if (all || (x >= selected.x && x < selected.x + selected.width && y >= selected.y &&
                    y < selected.y + selected.height))
          std::memcpy(whole.at(x, y), filtered.at(x - rect.x, y - rect.y), src.bpp);
    return view.scale < 1 ? preview_reference::reduced_view(whole, view)
                          : preview_reference::expected_view(whole, view, false);
  }

  std::vector<guchar> unfiltered_view()
  {
    return preview_reference::expected_view(src, view_of(preview()), true);
  }

  bool preview_sensitive() { return gtk_widget_get_sensitive(my_widgets.update_button); }

  // Selects the rectangle, in the drawable's coordinates.
  void select(const reference::Rect &box)
  {
    memhost::set_selection(id, box.x, box.y, box.width, box.height);
    selected = box;
  }

  reference::Image src;
  gint32 id = -1;
  reference::Rect selected;  // empty: no selection
  std::vector<Answer> answers;
  // The whole drawable filtered with the last filter of a zoomed-out view.
  reference::Filter whole_filter;
  reference::Image whole_filtered;
};

TEST_F(Dialog, WidgetTreeAndSpinButtons)
{
  open(150, 120, 1);
  dialog_drive([this] {
    GtkWidget *window = dialog_window();
    EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(window)), "Nitidor");
    GtkWindowPosition position;
    g_object_get(window, "window-position", &position, nullptr);
    EXPECT_EQ(position, GTK_WIN_POS_MOUSE);

    GList *buttons =
        gtk_container_get_children(GTK_CONTAINER(gtk_dialog_get_action_area(GTK_DIALOG(window))));
    std::vector<std::string> labels;
    for (GList *l = buttons; l; l = l->next)
      {
        GtkWidget *button = GTK_WIDGET(l->data);
        labels.push_back(gtk_button_get_label(GTK_BUTTON(button)));
        EXPECT_TRUE(gtk_widget_get_can_default(button)) << labels.back();
        gboolean expand, fill;
        guint padding;
        gtk_box_query_child_packing(GTK_BOX(gtk_widget_get_parent(button)), button, &expand, &fill,
                                    &padding, nullptr);
        EXPECT_TRUE(expand && fill && padding == 0) << labels.back();
      }
    g_list_free(buttons);
    EXPECT_EQ(labels, (std::vector<std::string>{"OK", "Defaults", "Preview", "Cancel"}));
    // The default while the focus is on no other button.
    EXPECT_EQ(gtk_window_get_default_widget(GTK_WINDOW(window)), my_widgets.ok_button);
    EXPECT_STREQ(gtk_button_get_label(GTK_BUTTON(my_widgets.update_button)), "Preview");

    // The paneds: preview over an empty box, beside the settings table.
    GtkWidget *hpaned = gtk_widget_get_parent(gtk_widget_get_parent(my_widgets.preview));
    ASSERT_TRUE(GTK_IS_HPANED(hpaned));
    EXPECT_EQ(gtk_widget_get_parent(hpaned), gtk_dialog_get_content_area(GTK_DIALOG(window)));
    GtkWidget *vpaned = gtk_paned_get_child1(GTK_PANED(hpaned));
    ASSERT_TRUE(GTK_IS_VPANED(vpaned));
    EXPECT_EQ(gtk_paned_get_child1(GTK_PANED(vpaned)), my_widgets.preview);
    GtkWidget *box = gtk_paned_get_child2(GTK_PANED(vpaned));
    ASSERT_TRUE(GTK_IS_HBOX(box));
    EXPECT_TRUE(gtk_box_get_homogeneous(GTK_BOX(box)));
    GtkWidget *table = gtk_paned_get_child2(GTK_PANED(hpaned));
    ASSERT_TRUE(GTK_IS_TABLE(table));
    guint rows, columns;
    gtk_table_get_size(GTK_TABLE(table), &rows, &columns);
    // The settings, Estimate and what it found, then the stages after the filter.
    EXPECT_EQ(rows, 10u);
    EXPECT_EQ(columns, 2u);

    struct Row
    {
      guint top;
      const char *label;
      GtkWidget *entry;
      double minimum, maximum, step;
      guint digits;
      const char *text;
    } rows_expected[] = {
        {0, "Matrix Size (px)", setting_entry("mat_size"), 0, 25, 1, 0, "5"},
        {1, "Radius (px)", setting_entry("radius"), 0, 25, 0.1, 2, "1.00"},
        {2, "Gauss (px)", setting_entry("gauss"), 0, 25, 0.1, 2, "0.00"},
        {3, "Correlation", setting_entry("correlation"), 0, 1, 0.05, 3, "0.500"},
        {4, "Noise", setting_entry("noise"), 0, 1, 0.01, 5, "0.01000"},
        {7, "Halo Limit (%)", setting_entry("halo_limit"), 0, 100, 5, 0, "0"},
        {8, "Strength (%)", setting_entry("strength"), 0, 100, 5, 0, "100"},
    };
    // Labels by the row they are attached to.
    std::map<guint, std::string> label_rows;
    GList *cells = gtk_container_get_children(GTK_CONTAINER(table));
    for (GList *l = cells; l; l = l->next)
      if (GTK_IS_LABEL(l->data))
        {
          guint top, left;
          gtk_container_child_get(GTK_CONTAINER(table), GTK_WIDGET(l->data), "top-attach", &top,
                                  "left-attach", &left, nullptr);
          EXPECT_EQ(left, 0u);
          label_rows[top] = gtk_label_get_text(GTK_LABEL(l->data));
        }
    g_list_free(cells);
    for (const Row &row : rows_expected)
      {
        const guint i = row.top;
        SCOPED_TRACE(row.label);
        // The row of the settings' table the dialog is made from.
        if (i < (guint)setting_count)
          {
            const Setting &setting = setting_table[i];
            EXPECT_EQ(row.minimum, setting.dialog_minimum);
            EXPECT_EQ(row.maximum, setting.dialog_maximum);
            EXPECT_EQ(row.step, setting.step);
            EXPECT_EQ(row.digits, setting.digits);
          }
        EXPECT_EQ(label_rows[i], row.label);
        ASSERT_TRUE(GTK_IS_SPIN_BUTTON(row.entry));
        guint top, bottom, left;
        gtk_container_child_get(GTK_CONTAINER(table), row.entry, "top-attach", &top,
                                "bottom-attach", &bottom, "left-attach", &left, nullptr);
        EXPECT_EQ(top, i);
        EXPECT_EQ(bottom, i + 1);
        EXPECT_EQ(left, 1u);
        double minimum, maximum, step, page;
        gtk_spin_button_get_range(spin(row.entry), &minimum, &maximum);
        gtk_spin_button_get_increments(spin(row.entry), &step, &page);
        EXPECT_EQ(minimum, row.minimum);
        EXPECT_EQ(maximum, row.maximum);
        EXPECT_DOUBLE_EQ(step, row.step);
        EXPECT_EQ(gtk_spin_button_get_digits(spin(row.entry)), row.digits);
        EXPECT_EQ(text_of(row.entry), row.text);
      }

    ASSERT_TRUE(GTK_IS_CHECK_BUTTON(setting_entry("linear_light")));
    EXPECT_STREQ(gtk_button_get_label(GTK_BUTTON(setting_entry("linear_light"))), "Linear Light");
    EXPECT_FALSE(gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(setting_entry("linear_light"))));
    guint check_top;
    gtk_container_child_get(GTK_CONTAINER(table), setting_entry("linear_light"), "top-attach",
                            &check_top, nullptr);
    EXPECT_EQ(check_top, 9u);

    // Every control says what it does; a setting's label and spin button in
    // the words of its help, as GIMP 3 shows it.
    for (int i = 0; i < setting_count; i++)
      {
        const std::string help = setting_table[i].help;
        EXPECT_EQ(tooltip_of(my_widgets.entries[i]), help) << setting_table[i].name;
        for (GtkWidget *label : table_cells(table, i))
          EXPECT_EQ(tooltip_of(label), help) << setting_table[i].name;
      }
    // Each row the table gives the dialog has its control of the row's
    // range, step and digits with its help; no other row has one.
    for (const Setting &setting : all_settings())
      {
        SCOPED_TRACE(setting.name);
        GtkWidget *control = setting_entry(setting.name);
        ASSERT_EQ(control != nullptr, (setting.carriers & IN_DIALOG) != 0);
        if (!control)
          continue;
        EXPECT_EQ(tooltip_of(control), setting.help);
        if (setting.kind == SETTING_BOOLEAN)
          {
            EXPECT_TRUE(GTK_IS_CHECK_BUTTON(control));
            continue;
          }
        double minimum, maximum, step, page;
        gtk_spin_button_get_range(spin(control), &minimum, &maximum);
        gtk_spin_button_get_increments(spin(control), &step, &page);
        EXPECT_EQ(minimum, setting.dialog_minimum);
        EXPECT_EQ(maximum, setting.dialog_maximum);
        EXPECT_DOUBLE_EQ(step, setting.step);
        EXPECT_EQ(gtk_spin_button_get_digits(spin(control)), setting.digits);
      }
    int controls = 0;
    widgets_walk(window, [&](GtkWidget *widget) {
      if (!GTK_IS_BUTTON(widget) && !GTK_IS_SPIN_BUTTON(widget))
        return;
      controls++;
      EXPECT_FALSE(tooltip_shown(widget).empty())
          << G_OBJECT_TYPE_NAME(widget) << " "
          << (GTK_IS_BUTTON(widget) ? gtk_button_get_label(GTK_BUTTON(widget)) : "");
    });
    // OK, Defaults, Preview, Cancel, zoom out and in, nine spin buttons,
    // Estimate, Linear Light and the blur's choice.
    EXPECT_EQ(controls, 18);

    // Showing the settings changed none of them: Preview is clickable only
    // because there is no filter yet, and the view is the drawable's.
    EXPECT_TRUE(same_config(my_config, default_config));
    EXPECT_FALSE(matrix);
    EXPECT_TRUE(preview_sensitive());
    EXPECT_EQ(shown_pixels(preview()), unfiltered_view());
  });
  EXPECT_FALSE(dialog());
}

TEST_F(Dialog, DefaultsPutTheDefaultsBack)
{
  open(150, 120, 2);
  dialog_drive([this] {
    const char *default_texts[] = {"5", "1.00", "0.00", "0.500", "0.01000"};
    GtkWidget *entries[] = {setting_entry("mat_size"), setting_entry("radius"),
                            setting_entry("gauss"), setting_entry("correlation"),
                            setting_entry("noise")};
    auto expect_defaults_shown = [&] {
      EXPECT_TRUE(same_config(my_config, default_config));
      for (int i = 0; i < 5; i++)
        EXPECT_EQ(text_of(entries[i]), default_texts[i]);
    };

    // On the defaults "Defaults" changes nothing, whether a filter exists
    // (Preview insensitive) or not (sensitive).
    dialog_press("Defaults");
    expect_defaults_shown();
    EXPECT_TRUE(preview_sensitive());
    dialog_press("Preview");
    ASSERT_FALSE(preview_sensitive());
    dialog_press("Defaults");
    expect_defaults_shown();
    EXPECT_FALSE(preview_sensitive());

    const double others[] = {7, 2.0, 0.5, 0.6, 0.02};
    for (int i = 0; i < 5; i++)
      gtk_spin_button_set_value(spin(entries[i]), others[i]);
    dialog_press("Preview");
    ASSERT_FALSE(preview_sensitive());
    dialog_press("Defaults");
    expect_defaults_shown();
    EXPECT_TRUE(preview_sensitive());
  });
  dialog();
}

// The dialog opens on a view of the drawable's shape about 400 pixels
// across (the whole drawable when smaller; the panes may give it a little
// more room), and the view still follows the room it is given.
TEST_F(Dialog, PreviewOpensOnTheDrawablesShapeAndStaysResizable)
{
  struct Case
  {
    int width, height;
    int view_width, view_height;
  };
  for (const Case c :
       {Case{1200, 800, 400, 267}, Case{500, 1000, 200, 400}, Case{300, 200, 300, 200}})
    {
      SCOPED_TRACE(::testing::Message() << c.width << " x " << c.height);
      close();
      open(c.width, c.height, 4);
      dialog_drive([this, c] {
        GimpPreview *view = preview();
        EXPECT_GE(view->width, c.view_width);
        EXPECT_LE(view->width, c.view_width + 20);
        EXPECT_EQ(view->height, c.view_height);
        EXPECT_EQ(shown_pixels(view), unfiltered_view());

        const int opened = view->width;
        GtkAllocation room;
        gtk_widget_get_allocation(GTK_WIDGET(view), &room);
        room.width += 150;
        room.height += 100;
        gtk_widget_size_allocate(GTK_WIDGET(view), &room);
        gui_drain();
        EXPECT_EQ(view->width, std::min(c.width, opened + 150));
        EXPECT_EQ(shown_pixels(view), unfiltered_view());
      });
      dialog();
    }
}

TEST_F(Dialog, PreviewOpensOnTheCentreOfTheSelection)
{
  struct Case
  {
    int x, y, width, height;  // the selection; 0 x 0 for none
  };
  // None, one inside, one in a corner whose view stops at the drawable's edges.
  for (const Case c : {Case{0, 0, 0, 0}, Case{300, 150, 200, 120}, Case{1100, 700, 100, 100}})
    {
      SCOPED_TRACE(::testing::Message() << c.x << ", " << c.y << ", " << c.width << " x "
                                        << c.height);
      close();
      open(1200, 800, 6);
      const bool has_selection = c.width > 0;
      if (has_selection)
        select({c.x, c.y, c.width, c.height});
      // The selection's centre pixel.
      const int cx = has_selection ? c.x + (c.width - 1) / 2 : 599;
      const int cy = has_selection ? c.y + (c.height - 1) / 2 : 399;
      dialog_drive([&] {
        gui_drain();
        preview_reference::View view;
        view.width = preview()->width;
        view.height = preview()->height;
        ASSERT_LT(view.width, 1200);
        ASSERT_LT(view.height, 800);
        // At 100 %, the centre pixel in the view's centre, the view kept
        // within the drawable.
        EXPECT_EQ(preview()->scale, 1.0);
        view.xoffset = std::clamp(cx - view.width / 2, 0, 1200 - view.width);
        view.yoffset = std::clamp(cy - view.height / 2, 0, 800 - view.height);
        EXPECT_EQ(shown_pixels(preview()), preview_reference::expected_view(src, view, true));

        answers_watch();
        dialog_press("Preview");
        gui_drain();
        ASSERT_EQ(answers.size(), 1u);
        EXPECT_EQ(answers[0].event.image_x, view.xoffset);
        EXPECT_EQ(answers[0].event.image_y, view.yoffset);
        EXPECT_EQ(shown_pixels(preview()), filtered_view(default_config, answers[0].event));
      });
      dialog();
    }
}

TEST_F(Dialog, AWiderWindowWidensThePreviewNotTheSettings)
{
  open(1200, 800, 4);
  dialog_drive([this] {
    gui_drain();
    GtkWidget *table = gtk_paned_get_child2(
        GTK_PANED(gtk_widget_get_parent(gtk_widget_get_parent(my_widgets.preview))));
    GtkAllocation settings, window;
    gtk_widget_get_allocation(table, &settings);
    gtk_widget_get_allocation(dialog_window(), &window);
    const int opened = preview()->width;
    gtk_window_resize(GTK_WINDOW(dialog_window()), window.width + 200, window.height);
    for (int i = 0; i < 50 && preview()->width == opened; i++)
      {
        g_usleep(10000);
        gui_drain();
      }
    GtkAllocation wider;
    gtk_widget_get_allocation(table, &wider);
    EXPECT_EQ(wider.width, settings.width);
    EXPECT_EQ(preview()->width, opened + 200);
    EXPECT_EQ(shown_pixels(preview()), unfiltered_view());
  });
  dialog();
}

TEST_F(Dialog, PreviewButtonRedrawsWithTheNewFilter)
{
  // Preview draws over the view as it is: every row of the last filter's
  // picture must be replaced, whatever the zoom and the layout.
  struct Case
  {
    int zoom_index;
    GimpImageType type;
  };
  const Case cases[] = {{PREVIEW_SCALE_DEFAULT, GIMP_RGB_IMAGE},
                        {PREVIEW_SCALE_DEFAULT + 1, GIMP_GRAYA_IMAGE},
                        {4, GIMP_RGBA_IMAGE},
                        {0, GIMP_RGB_IMAGE}};
  for (const Case &c : cases)
    {
      SCOPED_TRACE(::testing::Message()
                   << "zoom " << preview_scale[c.zoom_index] << ", type " << c.type);
      close();
      open(600, 400, 3, c.type);
      dialog_drive([&] {
        zoom_to(preview(), c.zoom_index);
        gui_drain();
        answers_watch();
        dialog_press("Preview");
        EXPECT_FALSE(preview_sensitive());
        gui_drain();
        ASSERT_EQ(answers.size(), 1u);
        const std::vector<guchar> first = filtered_view(default_config, answers[0].event);
        EXPECT_EQ(shown_pixels(preview()), first);
        EXPECT_NE(first, unfiltered_view());
        EXPECT_DOUBLE_EQ(gtk_progress_bar_get_fraction(preview()->priv->progress_bar), 1.0);

        gtk_spin_button_set_value(spin(setting_entry("radius")), 1.1);
        EXPECT_EQ(text_of(setting_entry("radius")), "1.10");
        EXPECT_DOUBLE_EQ(my_config.radius, 1.1);
        EXPECT_TRUE(preview_sensitive());
        // The settings alone do not redraw.
        gui_drain();
        EXPECT_EQ(answers.size(), 1u);

        dialog_press("Preview");
        EXPECT_FALSE(preview_sensitive());
        gui_drain();
        ASSERT_EQ(answers.size(), 2u);
        NitidorConfig changed = default_config;
        changed.radius = 1.1;
        const std::vector<guchar> second = filtered_view(changed, answers[1].event);
        EXPECT_EQ(shown_pixels(preview()), second);
        EXPECT_NE(second, first);
        // The watch cursor of the computation is gone again.
        EXPECT_EQ(gdk_window_get_cursor(gtk_widget_get_window(dialog_window())), nullptr);
      });
      dialog();
    }
}

TEST_F(Dialog, BusyCursorIsOnTheWindowTheButtonDrawsInto)
{
  open(100, 100, 4);
  dialog_drive([] {
    GdkWindow *window = gtk_widget_get_window(dialog_window());
    ASSERT_EQ(gtk_widget_get_window(my_widgets.update_button), window);
    set_busy_cursor(my_widgets.update_button, TRUE);
    GdkCursor *cursor = gdk_window_get_cursor(window);
    ASSERT_NE(cursor, nullptr);
    EXPECT_EQ(gdk_cursor_get_cursor_type(cursor), GDK_WATCH);
    set_busy_cursor(my_widgets.update_button, FALSE);
    EXPECT_EQ(gdk_window_get_cursor(window), nullptr);
  });
  dialog();
}

TEST_F(Dialog, TypedValuesReachTheSettingsBeforeTheButtonsAct)
{
  struct Case
  {
    const char *what;
    const char *setting;
    const char *typed;
    bool enter;         // Return pressed after typing
    bool filter_first;  // Preview pressed before typing
    const char *button;
    NitidorConfig expected;
  };
  const Case cases[] = {
      // Text already in its shown form: committing it emits no "changed".
      {"radius 2.00, Preview", "radius", "2.00", false, false, "Preview", {5, 2.0, 0.0, 0.5, 0.01}},
      {"mat_size 7, OK", "mat_size", "7", false, true, "OK", {7, 1.0, 0.0, 0.5, 0.01}},
      {"noise 0.02000, Return, OK", "noise", "0.02000", true, true, "OK", {5, 1.0, 0.0, 0.5, 0.02}},
      {"gauss 1.5, Return, Preview",
       "gauss",
       "1.5",
       true,
       true,
       "Preview",
       {5, 1.0, 1.5, 0.5, 0.01}},
      {"mat_size 3, Defaults", "mat_size", "3", false, true, "Defaults", default_config},
  };
  for (const Case &c : cases)
    {
      SCOPED_TRACE(c.what);
      open(120, 100, 5);
      dialog_drive([&] {
        if (c.filter_first)
          dialog_press("Preview");
        GtkWidget *entry = setting_entry(c.setting);
        gtk_widget_grab_focus(entry);
        gtk_entry_set_text(GTK_ENTRY(entry), c.typed);
        if (c.enter)
          {
            key_press(dialog_window(), GDK_Return);
            // Committed: the filter is out of date at once.
            EXPECT_TRUE(preview_sensitive());
          }
        dialog_press(c.button);
        if (!std::strcmp(c.button, "Preview"))
          {
            EXPECT_TRUE(same_config(my_config, c.expected));
            EXPECT_FALSE(matrix_needs_updating);
            ASSERT_TRUE(matrix);
            const reference::Filter expected = designed_filter(c.expected);
            EXPECT_EQ(std::vector<double>(matrix->data, matrix->data + expected.weights.size()),
                      expected.weights);
          }
      });
      const gboolean accepted = dialog();
      EXPECT_EQ(accepted, !std::strcmp(c.button, "OK"));
      EXPECT_TRUE(same_config(my_config, c.expected));
      close();
    }
}

TEST_F(Dialog, DragAfterASettingChangeRendersTheNewSettings)
{
  // Larger than the opening view, so that it can move.
  open(700, 500, 6);
  dialog_drive([this] {
    answers_watch();
    dialog_press("Preview");
    gui_drain();
    ASSERT_EQ(answers.size(), 1u);

    gtk_spin_button_set_value(spin(setting_entry("gauss")), 0.5);
    ASSERT_TRUE(preview_sensitive());
    gui_drag(event_box(), 60, 60, 30, 45);
    gui_drain();
    ASSERT_EQ(answers.size(), 2u);
    const GimpPreviewEvent &moved = answers[1].event;
    EXPECT_EQ(moved.image_x, answers[0].event.image_x + 30);
    EXPECT_EQ(moved.image_y, answers[0].event.image_y + 15);
    EXPECT_FALSE(preview_sensitive());
    NitidorConfig changed = default_config;
    changed.gauss = 0.5;
    EXPECT_EQ(shown_pixels(preview()), filtered_view(changed, moved));
  });
  dialog();
}

TEST_F(Dialog, ZoomedInOnlyTheVisibleAreaIsRendered)
{
  open(640, 480, 7);
  dialog_drive([this] {
    answers_watch();
    dialog_press("Preview");
    gui_drain();
    zoom_to(preview(), PREVIEW_SCALE_COUNT - 1);
    const int refs_before = memhost::counters().tile_refs;
    gui_drain();
    const int render_refs = memhost::counters().tile_refs - refs_before;
    ASSERT_GE(answers.size(), 2u);
    const GimpPreviewEvent &zoomed = answers.back().event;
    EXPECT_EQ(zoomed.scale, 16.0);
    // Exactly the image pixels in view, a few at this zoom.
    GimpPreview *view = preview();
    const auto shown_span = [](int offset, int size) {
      return (int)(preview_reference::image_coord(offset + size - 1, 16.0) -
                   preview_reference::image_coord(offset, 16.0) + 1);
    };
    EXPECT_EQ(zoomed.image_width, shown_span(view->xoffset, view->width));
    EXPECT_EQ(zoomed.image_height, shown_span(view->yoffset, view->height));
    EXPECT_LT(zoomed.image_width * zoomed.image_height, 1000);
    EXPECT_EQ(shown_pixels(preview()), filtered_view(default_config, zoomed));
    // Rendering the whole drawable would read each of its 10 x 8 tiles.
    EXPECT_LT(render_refs, 80);
  });
  dialog();
}

// Below 100 % the view shows the full-size computation reduced, each view
// pixel the mean of the filtered pixels it covers, at every such zoom and
// wherever it is dragged, with and without alpha.
TEST_F(Dialog, ZoomedOutViewsShowThePixelsOfTheFullComputation)
{
  for (const GimpImageType type : {GIMP_RGB_IMAGE, GIMP_GRAYA_IMAGE})
    {
      SCOPED_TRACE(::testing::Message() << "image type " << type);
      close();
      open(1000, 600, 12, type);
      my_config.mat_size = 7;
      dialog_drive([this] {
        answers_watch();
        dialog_press("Preview");
        gui_drain();
        for (const int index : {4, 3, 1, 0})
          {
            SCOPED_TRACE(::testing::Message() << "zoom " << preview_scale[index]);
            zoom_to(preview(), index);
            gui_drain();
            ASSERT_FALSE(answers.empty());
            EXPECT_EQ(answers.back().event.scale, preview_scale[index]);
            EXPECT_EQ(shown_pixels(preview()), filtered_view(my_config, answers.back().event));
            // Off the centre (where the view can move at all), then into the
            // top left corner, where the mirrored edges are in view.
            for (const int step : {37, 1000})
              {
                gui_drag(event_box(), 50, 50, 50 + step, 50 + step / 2);
                gui_drain();
                EXPECT_EQ(shown_pixels(preview()), filtered_view(my_config, answers.back().event));
              }
          }
      });
      dialog();
    }
}

// Zoomed out beyond the table, the preview shows the whole drawable, and it
// is what OK gives, reduced: filtered at full size inside the selection and
// the drawable as it was outside it.
TEST_F(Dialog, ZoomedOutToTheWholeDrawableThePreviewIsWhatOkGivesReduced)
{
  open(900, 600, 21);
  select({150, 100, 500, 260});
  std::vector<guchar> previewed, reduced_reference;
  preview_reference::View view;
  dialog_drive([&] {
    gui_drain();
    // Room for 100 x 70 pixels, too little for the drawable at 16 %.
    GtkAllocation room;
    gtk_widget_get_allocation(my_widgets.preview, &room);
    const int buttons = room.height - preview()->max_height;
    room.width = 100;
    room.height = 70 + buttons;
    gtk_widget_size_allocate(my_widgets.preview, &room);
    zoom_to(preview(), 0);
    gtk_button_clicked(preview()->priv->minus_button);
    gui_drain();
    view = view_of(preview());
    ASSERT_LT(view.scale, preview_scale[0]);
    EXPECT_EQ(view.xoffset, 0);
    EXPECT_EQ(view.yoffset, 0);
    // All of it in the room, filling it across: the next column or row
    // would lie beyond the drawable.
    EXPECT_EQ(view.width, 100);
    EXPECT_LE(view.height, 70);
    EXPECT_GE(preview_reference::image_coord(view.width, view.scale), 900);
    EXPECT_GE(preview_reference::image_coord(view.height, view.scale), 600);

    answers_watch();
    dialog_press("Preview");
    gui_drain();
    ASSERT_EQ(answers.size(), 1u);
    previewed = shown_pixels(preview());
    reduced_reference = filtered_view(default_config, answers[0].event);
    dialog_press("OK");
  });
  ASSERT_EQ(run_interactive(id), GIMP_PDB_SUCCESS);
  EXPECT_EQ(previewed, reduced_reference);
  reference::Image written = src;
  written.pixels = memhost::pixels(id);
  EXPECT_EQ(previewed, preview_reference::reduced_view(written, view));
}

TEST_F(Dialog, DragsDuringARenderingLeaveOnlyTheLastDrawn)
{
  open(400, 300, 8);
  dialog_drive([this] {
    answers_watch();
    zoom_to(preview(), 4);  // 50 %: 200 x 200 pixels in view, 16 tiles and more
    dialog_press("Preview");
    gui_drain();
    const size_t settled = answers.size();

    // Each rendering is dragged away after its first tile, three times.
    std::map<int, std::vector<double>> fractions;  // by update id
    int drags = 3;
    progress_watch(my_widgets.preview, [&](double fraction) {
      const int id = preview()->priv->update_id;
      fractions[id].push_back(fraction);
      if (fraction > 0 && fractions[id].size() == 2 && drags > 0)
        {
          drags--;
          g_idle_add(
              [](gpointer data) -> gboolean {
                gui_drag(static_cast<GtkWidget *>(data), 60, 60, 50, 55);
                return FALSE;
              },
              event_box());
        }
    });
    gui_drag(event_box(), 60, 60, 50, 55);
    gui_drain();

    // Four requests; the three overtaken ones each reported one tile and
    // were refused at the next, and answered after the last one had drawn.
    ASSERT_EQ(answers.size(), settled + 4);
    const GimpPreviewEvent &last = answers[settled].event;
    const std::vector<guchar> expected = filtered_view(default_config, last);
    EXPECT_EQ(shown_pixels(preview()), expected);
    for (size_t k = settled; k < answers.size(); k++)
      {
        const int id = answers[k].event.update_id;
        EXPECT_EQ(answers[k].shown, expected) << "request " << id;
        if (id == last.update_id)
          EXPECT_EQ(fractions[id].back(), 1.0);
        else
          EXPECT_EQ(fractions[id].size(), 2u) << "request " << id;
      }
  });
  dialog();
}

TEST_F(Dialog, SettingsChangedDuringARenderingKeepItsFilter)
{
  // mat_size goes from 5 to 2 from inside a progress report: the first one
  // comes before the engine starts, the second after its first tile.
  struct Case
  {
    const char *what;
    int report;
    bool press_preview;  // which also makes a new filter and a new request
    int drawn_mat_size;  // the filter the view shows at the end
  };
  const Case cases[] = {{"changed before the engine starts", 1, false, 5},
                        {"changed and Preview pressed before the engine starts", 1, true, 2},
                        {"changed and Preview pressed after the first tile", 2, true, 2}};
  for (const Case &c : cases)
    {
      SCOPED_TRACE(c.what);
      open(400, 300, 9);
      dialog_drive([&] {
        answers_watch();
        zoom_to(preview(), 4);
        dialog_press("Preview");
        int reports = 0;
        progress_watch(my_widgets.preview, [&](double) {
          if (++reports == c.report)
            g_idle_add(
                [](gpointer data) -> gboolean {
                  gtk_spin_button_set_value(GTK_SPIN_BUTTON(setting_entry("mat_size")), 2);
                  if (*static_cast<const bool *>(data))
                    gtk_button_clicked(GTK_BUTTON(my_widgets.update_button));
                  return FALSE;
                },
                (gpointer)&c.press_preview);
        });
        gui_drain();
        ASSERT_FALSE(answers.empty());
        NitidorConfig drawn = default_config;
        drawn.mat_size = c.drawn_mat_size;
        EXPECT_EQ(shown_pixels(preview()), filtered_view(drawn, answers.back().event));
        EXPECT_EQ(my_config.mat_size, 2);
        EXPECT_EQ(preview_sensitive(), !c.press_preview);
      });
      dialog();
      close();
    }
}

TEST_F(Dialog, StoredSettingsAreShownWithinTheRanges)
{
  const double NaN = std::numeric_limits<double>::quiet_NaN();
  struct Case
  {
    const char *what;
    NitidorConfig stored;
    const char *texts[5];
    NitidorConfig shown;
  };
  const Case cases[] = {
      {"above the ranges",
       {40, 30.0, 26.0, 2.0, 1.5},
       {"25", "25.00", "25.00", "1.000", "1.00000"},
       {25, 25.0, 25.0, 1.0, 1.0}},
      // The buttons start at their minimum: clamping changes nothing they show.
      {"below the ranges",
       {-3, -1.0, -0.5, -2.0, -1.0},
       {"0", "0.00", "0.00", "0.000", "0.00000"},
       {0, 0.0, 0.0, 0.0, 0.0}},
      {"not finite",
       {7, NaN, 0.0, 0.5, 0.01},
       {"5", "1.00", "0.00", "0.500", "0.01000"},
       default_config},
  };
  for (const Case &c : cases)
    {
      SCOPED_TRACE(c.what);
      memhost::reset();
      memhost::set_tile_size(TILE);
      open(80, 60, 10);
      memhost::set_stored_data(PROCEDURE_NAME, config_bytes(c.stored));
      dialog_drive([&] {
        GtkWidget *entries[] = {setting_entry("mat_size"), setting_entry("radius"),
                                setting_entry("gauss"), setting_entry("correlation"),
                                setting_entry("noise")};
        for (int i = 0; i < 5; i++)
          EXPECT_EQ(text_of(entries[i]), c.texts[i]);
        EXPECT_TRUE(same_config(my_config, c.shown));
        EXPECT_TRUE(preview_sensitive());
        dialog_press("Cancel");
      });
      EXPECT_EQ(run_interactive(id), GIMP_PDB_EXECUTION_ERROR);
      std::vector<guchar> stored;
      ASSERT_TRUE(memhost::stored_data(PROCEDURE_NAME, &stored));
      EXPECT_EQ(stored, config_bytes(c.stored));
      EXPECT_EQ(memhost::pixels(id), src.pixels);
      close();
    }
}

TEST_F(Dialog, OkRunFiltersWithTheDialogSettingsAndStoresThem)
{
  open(150, 100, 11);
  const NitidorConfig chosen = {3, 1.5, 0.25, 0.5, 0.01};
  dialog_drive([&] {
    gtk_spin_button_set_value(spin(setting_entry("mat_size")), chosen.mat_size);
    gtk_spin_button_set_value(spin(setting_entry("radius")), chosen.radius);
    gtk_spin_button_set_value(spin(setting_entry("gauss")), chosen.gauss);
    dialog_press("OK");
  });
  ASSERT_EQ(run_interactive(id), GIMP_PDB_SUCCESS);
  EXPECT_EQ(memhost::pixels(id), expected_run(src, chosen, {0, 0, 150, 100}, TILE));
  std::vector<guchar> stored;
  ASSERT_TRUE(memhost::stored_data(PROCEDURE_NAME, &stored));
  EXPECT_EQ(stored, config_bytes(chosen));
  EXPECT_EQ(memhost::counters().displays_flushed, 1);
}

// Camera shake chosen below the preview shows its length and angle; Preview
// shows and OK writes the motion's filter, and the choice is kept for the
// next run. The dialog opens on Out of focus, without them.
TEST_F(Dialog, CameraShakeIsPreviewedAndRunWithItsLengthAndAngle)
{
  open(160, 110, 12);
  my_motion = {0, 0, 0};
  const double length = 6.5, angle = 40;
  dialog_drive([&] {
    EXPECT_EQ(gtk_combo_box_get_active(GTK_COMBO_BOX(my_widgets.blur_kind)), 0);
    EXPECT_FALSE(gtk_widget_get_visible(my_widgets.motion_box));
    gtk_combo_box_set_active(GTK_COMBO_BOX(my_widgets.blur_kind), 1);
    EXPECT_TRUE(gtk_widget_get_visible(my_widgets.motion_box));
    EXPECT_TRUE(preview_sensitive());
    gtk_spin_button_set_value(spin(setting_entry("motion_length")), length);
    gtk_spin_button_set_value(spin(setting_entry("motion_angle")), angle);
    gui_drain();
    answers_watch();
    dialog_press("Preview");
    gui_drain();
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(shown_pixels(preview()),
              filtered_view(default_config, answers[0].event, length, angle));
    dialog_press("OK");
  });
  ASSERT_EQ(run_interactive(id), GIMP_PDB_SUCCESS);
  EXPECT_EQ(memhost::pixels(id),
            expected_run(src, designed_filter(default_config, length, angle), {0, 0, 160, 110},
                         TILE));
  std::vector<guchar> stored;
  ASSERT_TRUE(memhost::stored_data(MOTION_PROCEDURE_NAME, &stored));
  ASSERT_EQ(stored.size(), sizeof(NitidorMotion));
  NitidorMotion kept;
  std::memcpy(&kept, stored.data(), sizeof kept);
  EXPECT_EQ(kept.shake, TRUE);
  EXPECT_EQ(kept.length, length);
  EXPECT_EQ(kept.angle, angle);
}

// The stages' widgets reach the run, and their record is stored apart from
// plug_in_nitidor's.
TEST_F(Dialog, OkRunAppliesTheStagesAndStoresThem)
{
  open(150, 100, 12);
  const NitidorConfig chosen = {3, 1.5, 0.25, 0.5, 0.01};
  dialog_drive([&] {
    gtk_spin_button_set_value(spin(setting_entry("mat_size")), chosen.mat_size);
    gtk_spin_button_set_value(spin(setting_entry("radius")), chosen.radius);
    gtk_spin_button_set_value(spin(setting_entry("gauss")), chosen.gauss);
    gtk_spin_button_set_value(spin(setting_entry("halo_limit")), 60);
    gtk_spin_button_set_value(spin(setting_entry("strength")), 80);
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(setting_entry("linear_light")), TRUE);
    dialog_press("OK");
  });
  ASSERT_EQ(run_interactive(id), GIMP_PDB_SUCCESS);
  post_reference::Post stages;
  stages.halo_radius = 1;  // in linear light a quarter of 1.5 + 0.25, rounded up
  stages.halo_amount = 0.6;
  stages.strength = 0.8;
  stages.linear_light = true;
  EXPECT_EQ(memhost::pixels(id), post_reference::expected_drawable(src, designed_filter(chosen),
                                                                  stages, {0, 0, 150, 100}, TILE)
                                     .pixels);
  std::vector<guchar> stored;
  ASSERT_TRUE(memhost::stored_data(FULL_PROCEDURE_NAME, &stored));
  NitidorPost want;
  std::memcpy(&want, &default_post, sizeof want);
  want.linear_light = TRUE;
  want.halo_limit = 60;
  want.strength = 80;
  std::vector<guchar> want_bytes(sizeof want);
  std::memcpy(want_bytes.data(), &want, sizeof want);
  EXPECT_EQ(stored, want_bytes);
}

// On a 16-bit image the view first shows the drawable at 8 bits, and after
// Preview what OK then writes, at 8 bits.
TEST_F(Dialog, PreviewOfADeepImageShowsWhatOkWrites)
{
  open(300, 200, 13);
  // A 16-bit copy: 257 times each byte.
  memhost::set_image_precision(memhost::drawable_image(id), GIMP_PRECISION_U16_GAMMA);
  std::vector<guchar> unfiltered, previewed;
  preview_reference::View view;
  dialog_drive([&] {
    gui_drain();
    unfiltered = shown_pixels(preview());
    answers_watch();
    dialog_press("Preview");
    gui_drain();
    ASSERT_EQ(answers.size(), 1u);
    previewed = shown_pixels(preview());
    view = view_of(preview());
    dialog_press("OK");
  });
  ASSERT_EQ(run_interactive(id), GIMP_PDB_SUCCESS);
  EXPECT_EQ(unfiltered, preview_reference::expected_view(src, view, true));

  reference::Image written = src;
  const GeglRectangle all = {0, 0, src.width, src.height};
  gegl_buffer_get(memhost::buffer(id), &all, 1.0, babl_format("R'G'B' u8"), written.pixels.data(),
                  GEGL_AUTO_ROWSTRIDE, GEGL_ABYSS_NONE);
  EXPECT_NE(written.pixels, src.pixels);
  EXPECT_EQ(previewed, preview_reference::expected_view(written, view, false));
}

// How the dialog is ended while a rendering runs, from inside its progress
// call.
enum class Ending
{
  ok,
  cancel,
  delete_event,  // the window manager's close button
  destroy,
};

gboolean dialog_end(gpointer data)
{
  switch (*static_cast<const Ending *>(data))
    {
    case Ending::ok:
      dialog_press("OK");
      break;
    case Ending::cancel:
      dialog_press("Cancel");
      break;
    case Ending::delete_event:
      {
        GdkEvent *event = gdk_event_new(GDK_DELETE);
        event->any.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(dialog_window())));
        event->any.send_event = TRUE;
        gdk_event_put(event);
        gdk_event_free(event);
        break;
      }
    case Ending::destroy:
      gtk_widget_destroy(dialog_window());
      break;
    }
  return FALSE;
}

TEST_F(Dialog, EndedDuringARenderingAfterItReturns)
{
  const NitidorConfig stored = {4, 1.5, 0.3, 0.7, 0.02};
  struct Case
  {
    const char *what;
    Ending ending;
  };
  const Case cases[] = {{"OK", Ending::ok},
                        {"Cancel", Ending::cancel},
                        {"close button", Ending::delete_event},
                        {"destroyed", Ending::destroy}};
  for (const Case &c : cases)
    {
      SCOPED_TRACE(c.what);
      memhost::reset();
      memhost::set_tile_size(TILE);
      open(400, 300, 12);
      memhost::set_stored_data(PROCEDURE_NAME, config_bytes(stored));
      const bool ok = c.ending == Ending::ok;
      const bool closed = c.ending == Ending::delete_event || c.ending == Ending::destroy;
      GtkWidget *watched = nullptr;
      dialog_drive([&] {
        answers_watch();
        watched = my_widgets.preview;
        g_object_add_weak_pointer(G_OBJECT(watched), (gpointer *)&watched);
        zoom_to(preview(), 4);
        dialog_press("Preview");
        int reports = 0;
        progress_watch(my_widgets.preview, [&](double) {
          if (++reports == 2)
            g_idle_add(dialog_end, (gpointer)&c.ending);
        });
        gui_drain();
        if (!closed)
          {
            // The rendering went on to its end before the loop ended, and
            // before the run began.
            ASSERT_EQ(answers.size(), 1u);
            EXPECT_EQ(answers[0].host_progress, 0u);
            EXPECT_EQ(answers[0].shown, filtered_view(stored, answers[0].event));
          }
      });
      const GimpPDBStatusType status = run_interactive(id);
      EXPECT_EQ(status, ok ? GIMP_PDB_SUCCESS : GIMP_PDB_EXECUTION_ERROR);
      EXPECT_EQ(memhost::pixels(id),
                ok ? expected_run(src, stored, {0, 0, 400, 300}, TILE) : src.pixels);
      std::vector<guchar> kept;
      ASSERT_TRUE(memhost::stored_data(PROCEDURE_NAME, &kept));
      EXPECT_EQ(kept, config_bytes(stored));
      if (closed)
        {
          EXPECT_EQ(watched, nullptr);
          EXPECT_EQ(dialog_window(), nullptr);
          EXPECT_EQ(my_widgets.preview, nullptr);
          EXPECT_EQ(my_widgets.update_button, nullptr);
          EXPECT_TRUE(answers.empty());
        }
      close();
      if (watched)
        g_object_remove_weak_pointer(G_OBJECT(watched), (gpointer *)&watched);
    }
}

}  // namespace
