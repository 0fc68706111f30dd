// The preview widget's layout, zooming, dragging and re-centring, driven
// through its buttons, synthesized pointer events and allocations.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "host/memhost.h"
#include "preview/gimppreview.h"
#include "support/gui_util.h"
#include "support/preview_fixture.h"
#include "support/preview_reference.h"

namespace
{

using preview_reference::image_coord;
using preview_reference::last_preview_coord;

// What the "update_preview" signal delivered. The count runs on for the whole test, even across
// release(), so later checks compare it with a value read just before the step.
struct Emissions
{
  int count = 0;
  GimpPreviewEvent last{};
};

// Copies the event by value, so that a test can still read it after the emission has ended.
void record_emission(GtkWidget *, GimpPreviewEvent *event, gpointer data)
{
  Emissions *emissions = static_cast<Emissions *>(data);
  emissions->count++;
  emissions->last = *event;
}

// Number of preview pixels that size image pixels take up: the last preview position of the last
// image pixel, plus one. Ten columns at 2.0 end at position 19 and give 20; at 0.5 they end at 4
// and give 5.
int scaled_size(int size, double scale) { return (int)last_preview_coord(size - 1, scale) + 1; }

// Holds one preview at a time, built either by open(), which shows it in a window, or by
// make_loose(), where the test hands out the allocations. Both keep a copy of the source image,
// from which the expected view is computed.
class PreviewGeometry : public ::testing::Test
{
protected:
  void SetUp() override
  {
    gui_init_or_skip();
    memhost::reset();
  }

  void TearDown() override { release(); }

  // Widgets go first, then the pending main loop work, and the drawable last, since the preview
  // was built on it. The pointers are cleared so that a test can call this between cases and
  // TearDown can call it again without effect.
  void release()
  {
    if (window)
      gtk_widget_destroy(window);
    if (loose)
      {
        // Destroying the widget does not drop the reference that make_loose() took, so it is given
        // back separately. A preview made by open() belongs to its window and needs no such step.
        gtk_widget_destroy(loose);
        g_object_unref(loose);
      }
    gui_drain();
    if (drawable)
      drawable_release(drawable);
    window = loose = nullptr;
    drawable = nullptr;
    preview = nullptr;
  }

  // A default preview of image in a window on screen, idle.
  void open(const reference::Image &source, GimpImageType type)
  {
    image = source;
    drawable = drawable_from_image(image, type);
    preview = GIMP_PREVIEW(gimp_preview_new(drawable));
    // Connected before the window is shown, so that the very first update is counted as well.
    g_signal_connect(preview, "update_preview", G_CALLBACK(record_emission), &emissions);
    window = gui_show_in_window(GTK_WIDGET(preview), 400, 300);
  }

  // A preview that is never put on screen; the test allocates it itself.
  void make_loose(const reference::Image &source, GimpImageType type, int size, double amount,
                  int allow_scale)
  {
    image = source;
    drawable = drawable_from_image(image, type);
    loose = gimp_preview_new_with_args(drawable, size, amount, allow_scale);
    // A new widget has a floating reference that a container would normally take over. This one
    // has no parent, so the fixture claims it.
    g_object_ref_sink(loose);
    preview = GIMP_PREVIEW(loose);
    g_signal_connect(preview, "update_preview", G_CALLBACK(record_emission), &emissions);
  }

  GtkWidget *event_box() { return GTK_WIDGET(preview->priv->event_box); }

  // The invariants of every navigation step, and the unprocessed view they give.
  void expect_consistent_view()
  {
    int dw = image.width, dh = image.height;
    EXPECT_EQ(preview->scale, preview_scale[preview->priv->scale_index]);
    EXPECT_GE(preview->xoffset, 0);
    EXPECT_GE(preview->yoffset, 0);
    EXPECT_LE(preview->width, preview->max_width);
    EXPECT_LE(preview->height, preview->max_height);
    // Offsets count preview pixels, not image pixels, so the far edge is compared with the
    // drawable's scaled size. A 300 column image at 200 % is 600 wide, and offset plus width may
    // reach 600 but not pass it.
    EXPECT_LE(preview->xoffset + preview->width, scaled_size(dw, preview->scale));
    EXPECT_LE(preview->yoffset + preview->height, scaled_size(dh, preview->scale));
    EXPECT_LT(image_coord(preview->width - 1, preview->scale), dw);
    EXPECT_LT(image_coord(preview->height - 1, preview->scale), dh);
    GdkPixbuf *pixbuf = gtk_image_get_pixbuf(preview->priv->image);
    // A failed ASSERT leaves only this helper, and the calling test goes on. It is there to keep
    // the calls below from reading a null pixbuf.
    ASSERT_NE(pixbuf, nullptr);
    EXPECT_EQ(gdk_pixbuf_get_width(pixbuf), preview->width);
    EXPECT_EQ(gdk_pixbuf_get_height(pixbuf), preview->height);
    EXPECT_EQ(shown_pixels(preview),
              preview_reference::expected_view(image, view_of(preview), true))
        << "scale " << preview->scale << " offsets " << preview->xoffset << "," << preview->yoffset;
  }

  // What reaches the screen: the pixbuf, centred in the image area.
  void expect_centred_on_screen()
  {
    int width = preview->width, height = preview->height;
    GtkAllocation area;
    gtk_widget_get_allocation(event_box(), &area);
    // Carries out pending redraws now, as the pixels are read back from the window straight after.
    gdk_window_process_all_updates();
    // Reads only the rectangle where a centred view should lie, skipping half of the spare room on
    // each side. In an area of 100 by 100, a view of 50 by 40 is read from 25, 30.
    GdkPixbuf *screen = gdk_pixbuf_get_from_drawable(
        nullptr, gtk_widget_get_window(event_box()), nullptr, (area.width - width) / 2,
        (area.height - height) / 2, 0, 0, width, height);
    ASSERT_NE(screen, nullptr);
    std::vector<guchar> on_screen;
    // Copied row by row, three bytes a pixel, because a pixbuf may pad its rows and the padding
    // must not enter the comparison.
    for (int y = 0; y < height; y++)
      on_screen.insert(on_screen.end(), gui_pixbuf_pixel(screen, 0, y),
                       gui_pixbuf_pixel(screen, 0, y) + width * 3);
    g_object_unref(screen);
    EXPECT_EQ(on_screen, shown_pixels(preview)) << width << "x" << height;
  }

  std::string label() { return gtk_label_get_text(preview->priv->zoom_label); }
  bool minus_sensitive()
  {
    return gtk_widget_is_sensitive(GTK_WIDGET(preview->priv->minus_button));
  }
  bool plus_sensitive() { return gtk_widget_is_sensitive(GTK_WIDGET(preview->priv->plus_button)); }

  reference::Image image;
  GimpDrawable *drawable = nullptr;
  GtkWidget *window = nullptr;
  GtkWidget *loose = nullptr;
  GimpPreview *preview = nullptr;
  Emissions emissions;
};

TEST_F(PreviewGeometry, SmallDrawableIsShownWholeCentredAndDoesNotMove)
{
  open(random_image_of_type(50, 40, GIMP_RGB_IMAGE, 1), GIMP_RGB_IMAGE);

  EXPECT_EQ(preview->width, 50);
  EXPECT_EQ(preview->height, 40);
  EXPECT_EQ(preview->xoffset, 0);
  EXPECT_EQ(preview->yoffset, 0);
  ASSERT_EQ(emissions.count, 1);
  EXPECT_EQ(emissions.last.image_x, 0);
  EXPECT_EQ(emissions.last.image_y, 0);
  EXPECT_EQ(emissions.last.image_width, 50);
  EXPECT_EQ(emissions.last.image_height, 40);
  expect_consistent_view();

  expect_centred_on_screen();
  // At 50 % the view is smaller still, so its margins change and it has to be centred anew. The
  // "+" that follows returns to 100 % for the drags.
  gtk_button_clicked(preview->priv->minus_button);
  gui_drain();
  expect_centred_on_screen();
  gtk_button_clicked(preview->priv->plus_button);
  gui_drain();

  // Dragged both ways, up-left and then down-right. With the whole drawable in view there is
  // nothing to scroll to, so both offsets stay 0.
  gui_drag(event_box(), 60, 50, 5, 5);
  gui_drag(event_box(), 5, 5, 95, 95);
  EXPECT_EQ(preview->xoffset, 0);
  EXPECT_EQ(preview->yoffset, 0);
}

TEST_F(PreviewGeometry, DragStopsOneColumnEarlyAndZoomKeepsTheCentre)
{
  open(random_image_of_type(300, 200, GIMP_RGB_IMAGE, 2), GIMP_RGB_IMAGE);
  ASSERT_EQ(preview->max_width, 100);
  ASSERT_EQ(preview->max_height, 100);
  EXPECT_EQ(emissions.last.image_x, 0);
  EXPECT_EQ(emissions.last.image_width, 100);

  // The image follows the pointer: moving it left shows columns further right.
  gui_drag(event_box(), 90, 50, 90 - 300, 50);
  // A view of 100 columns could start at 200 and still fit the 300, but the drag ends at 199. The
  // last column shown is then 298.
  EXPECT_EQ(preview->xoffset, 199);
  EXPECT_EQ(preview->yoffset, 0);
  expect_consistent_view();
  // The new position is reported from the main loop, so the last event is checked only after
  // draining it.
  gui_drain();
  EXPECT_EQ(emissions.last.image_x, 199);
  EXPECT_EQ(emissions.last.image_width, 100);

  gtk_button_clicked(preview->priv->plus_button);
  EXPECT_EQ(preview->scale, 2.0);
  EXPECT_EQ(label(), "200%");
  // The middle column was 199 + 50 = 249. At 200 % it covers preview positions 498 and 499; the
  // later one is put in the middle, and 499 - 50 gives 449.
  EXPECT_EQ(preview->xoffset, 449);
  EXPECT_EQ(image_coord(preview->xoffset + preview->width / 2, preview->scale), 249);
  expect_consistent_view();
}

TEST_F(PreviewGeometry, ZoomButtonsWalkTheWholeTable)
{
  // Indexed like preview_scale, so entry 5, "100%", belongs to the default scale. A change to the
  // table has to be made here too.
  const char *labels[PREVIEW_SCALE_COUNT] = {
      "16%",  "20%",  "25%",  "33%",   "50%",   "100%",  "200%",  "300%",  "400%",  "500%",  "600%",
      "700%", "800%", "900%", "1000%", "1100%", "1200%", "1300%", "1400%", "1500%", "1600%",
  };
  open(random_image_of_type(300, 200, GIMP_RGB_IMAGE, 3), GIMP_RGB_IMAGE);
  EXPECT_EQ(label(), "100%");

  for (int index = PREVIEW_SCALE_DEFAULT - 1; index >= 0; index--)
    {
      gtk_button_clicked(preview->priv->minus_button);
      EXPECT_EQ(label(), labels[index]);
      // "-" goes dead at 16 % only because this drawable then fits its area whole: 300 columns
      // shrink to about 50. The next test has a larger drawable, where it stays usable.
      EXPECT_EQ(minus_sensitive(), index > 0) << labels[index];
      expect_consistent_view();
    }
  int xoffset = preview->xoffset, updates = preview->priv->update_id;
  // gtk_button_clicked emits the signal even on an insensitive button, so the handler itself has
  // to stop at the end. An unchanged update_id shows that no further update was queued.
  gtk_button_clicked(preview->priv->minus_button);
  EXPECT_EQ(preview->priv->scale_index, 0);
  EXPECT_EQ(label(), "16%");
  EXPECT_EQ(preview->xoffset, xoffset);
  EXPECT_EQ(preview->priv->update_id, updates);

  gtk_button_clicked(preview->priv->plus_button);
  EXPECT_EQ(label(), "20%");
  EXPECT_TRUE(minus_sensitive());
  expect_consistent_view();

  // Starts at 2 because the single "+" above has already reached index 1.
  for (int index = 2; index < PREVIEW_SCALE_COUNT; index++)
    {
      gtk_button_clicked(preview->priv->plus_button);
      EXPECT_EQ(label(), labels[index]);
      EXPECT_EQ(plus_sensitive(), index < PREVIEW_SCALE_COUNT - 1) << labels[index];
      expect_consistent_view();
    }
  gtk_button_clicked(preview->priv->plus_button);
  EXPECT_EQ(preview->priv->scale_index, PREVIEW_SCALE_COUNT - 1);
  EXPECT_EQ(label(), "1600%");

  gtk_button_clicked(preview->priv->minus_button);
  EXPECT_TRUE(plus_sensitive());
}

// Where the table's 16 % still leaves part of the drawable out, "-" goes on
// to the whole drawable, at the largest scale that fits it into the room; the
// scale follows the room, and gives way to 16 % once that shows it all.
TEST_F(PreviewGeometry, ZoomOutBelowTheTableShowsTheWholeDrawable)
{
  const int W = 1500, H = 600;
  make_loose(random_image_of_type(W, H, GIMP_RGB_IMAGE, 9), GIMP_RGB_IMAGE, 100, 0, TRUE);
  GtkRequisition buttons;
  gtk_widget_size_request(GTK_WIDGET(preview->priv->button_box), &buttons);
  // Turns a wanted image area into a widget allocation by adding the button row and the 10 pixels
  // of the progress bar. Tests below can then speak of the room for the image alone.
  const auto room = [&](int width, int height) {
    GtkAllocation allocation = {0, 0, width, buttons.height + 10 + height};
    gtk_widget_size_allocate(GTK_WIDGET(preview), &allocation);
  };
  // The whole drawable at the view's scale, nothing more and nothing less.
  const auto whole_in = [&](int width, int height) {
    SCOPED_TRACE(::testing::Message() << "room " << width << " x " << height);
    EXPECT_LT(preview->scale, preview_scale[0]);
    EXPECT_EQ(preview->xoffset, 0);
    EXPECT_EQ(preview->yoffset, 0);
    // Filling the room in one direction shows that the scale is the largest that fits; a smaller
    // one would leave space in both.
    EXPECT_TRUE(preview->width == width || preview->height == height);
    EXPECT_LE(preview->width, width);
    EXPECT_LE(preview->height, height);
    EXPECT_LT(image_coord(preview->width - 1, preview->scale), W);
    EXPECT_LT(image_coord(preview->height - 1, preview->scale), H);
    // The position just past the view must already map outside the drawable, while the last one
    // inside it still maps to a real column or row. Together these pin the view's size exactly.
    EXPECT_GE(image_coord(preview->width, preview->scale), W);
    EXPECT_GE(image_coord(preview->height, preview->scale), H);
    EXPECT_EQ(shown_pixels(preview), preview_reference::expected_view(image, view_of(preview), true));
    EXPECT_FALSE(minus_sensitive());
    EXPECT_TRUE(plus_sensitive());
  };
  room(200, 120);
  // One click for each table entry below the default, which ends at index 0.
  for (int i = 0; i < PREVIEW_SCALE_DEFAULT; i++)
    gtk_button_clicked(preview->priv->minus_button);
  EXPECT_EQ(label(), "16%");
  // 1500 columns at 16 % need about 240 pixels and the room has 200, so part is left out and "-"
  // still has somewhere to go.
  EXPECT_TRUE(minus_sensitive());

  gtk_button_clicked(preview->priv->minus_button);
  // The width decides: 200 / 1500 is 0.133, and 600 rows at that scale need 80 of the 120 pixels
  // available.
  EXPECT_EQ(label(), "13%");
  whole_in(200, 120);
  gui_drain();
  EXPECT_EQ(emissions.last.scale, preview->scale);
  EXPECT_EQ(emissions.last.image_x, 0);
  EXPECT_EQ(emissions.last.image_y, 0);
  const int updates = preview->priv->update_id;
  // The whole drawable is already in view, so another "-" must not queue an update.
  gtk_button_clicked(preview->priv->minus_button);
  EXPECT_EQ(preview->priv->update_id, updates);

  room(180, 120);
  // 180 / 1500 is 0.12. The scale followed the narrower room without a click.
  EXPECT_EQ(label(), "12%");
  whole_in(180, 120);
  // Room enough for all of it at 16 %: back in the table.
  room(300, 150);
  EXPECT_EQ(preview->scale, preview_scale[0]);
  EXPECT_EQ(label(), "16%");
  EXPECT_FALSE(minus_sensitive());
  room(200, 120);
  // Shrinking the room again does not bring back the smaller scale by itself. The view stays at 16
  // %, and "-" becomes usable once more.
  EXPECT_EQ(preview->scale, preview_scale[0]);
  EXPECT_TRUE(minus_sensitive());

  gtk_button_clicked(preview->priv->minus_button);
  whole_in(200, 120);
  // The scale that fits the whole drawable lies below the table, so the first "+" enters it at 16
  // % and only the second reaches 20 %.
  gtk_button_clicked(preview->priv->plus_button);
  EXPECT_EQ(label(), "16%");
  expect_consistent_view();
  gtk_button_clicked(preview->priv->plus_button);
  EXPECT_EQ(label(), "20%");
  expect_consistent_view();
}

TEST_F(PreviewGeometry, ScaleAmountPicksTheLargestEntryNotAbove)
{
  // 150 lies between 100 % and 200 % and picks index 5, and 19.9 just misses 20 % and picks 0.
  // Amounts beyond either end take the nearest entry. 0 is special: it means the default 100 %,
  // not the smallest scale.
  struct Case
  {
    double amount;
    int index;
  } cases[] = {
      {0, 5},  {150, 5},  {1600, 20}, {5000, 20}, {10, 0},    {-50, 0},
      {20, 1}, {19.9, 0}, {33.4, 3},  {300, 7},   {1599, 19},
  };
  open(random_image_of_type(30, 20, GIMP_RGB_IMAGE, 4), GIMP_RGB_IMAGE);
  int width = preview->width;
  for (const Case &c : cases)
    {
      gimp_preview_set_scale_amount(preview, c.amount);
      EXPECT_EQ(preview->priv->scale_index, c.index) << c.amount;
      EXPECT_EQ(preview->scale, preview_scale[c.index]) << c.amount;
    }
  // Neither the label nor the view follows.
  EXPECT_EQ(label(), "100%");
  EXPECT_EQ(preview->width, width);
}

TEST(PreviewConversions, MatchTheirDefinitions)
{
  // i2p gives the last preview position of an image column: column 9 at 2.0 covers 18 and 19,
  // hence 19. At 20 %, position 1 maps to column 4 and column 4 back to 1. Position -1 at 300 %
  // gives 0, as -1/3 is cut towards zero.
  struct Case
  {
    const char *what;
    long long got, expected;
  } cases[] = {
      {"i2p(9, 2.0)", i2p(9, 2.0), 19},
      {"i2p(9, 0.5)", i2p(9, 0.5), 4},
      {"i2p(-1, 3.0)", i2p(-1, 3.0), -3},
      {"i2p(-1, 0.5)", i2p(-1, 0.5), -1},
      {"p2i(1) at 20%", p2i(1, preview_scale[1]), 4},
      {"p2i(5) at 20%", p2i(5, preview_scale[1]), 24},
      {"p2i(0) at 20%", p2i(0, preview_scale[1]), 0},
      {"i2p(4) at 20%", i2p(4, preview_scale[1]), 1},
      {"p2i(3) at 33%", p2i(3, preview_scale[3]), 9},
      {"p2i(-1) at 300%", p2i(-1, 3.0), 0},
  };
  for (const Case &c : cases)
    EXPECT_EQ(c.got, c.expected) << c.what;

  // Compares the widget's conversions with the reference ones at each table scale, with some
  // negative positions included. ASSERT stops at the first mismatch, where EXPECT could report
  // thousands.
  for (double scale : preview_scale)
    {
      for (int p = -40; p < 3000; p++)
        ASSERT_EQ(p2i(p, scale), image_coord(p, scale)) << "p " << p << " scale " << scale;
      for (int c = -2; c < 400; c++)
        ASSERT_EQ(i2p(c, scale), last_preview_coord(c, scale)) << "c " << c << " scale " << scale;
    }
}

// Criticals logged while a call runs, as GLib's g_return_if_fail logs them.
void record_critical(const gchar *, GLogLevelFlags, const gchar *message, gpointer data)
{
  static_cast<std::vector<std::string> *>(data)->push_back(message);
}

// Each public call, given what is not a preview (or no pixbuf, no pixels),
// logs which check failed and does nothing else, as libgimpwidgets' calls do.
TEST(PreviewGuards, PublicCallsRefuseWhatIsNotAPreview)
{
  gui_init_or_skip();
  // A live object of the wrong type, so the type check itself is put to work and not just a null
  // test. The reference taken below keeps it alive until its text is checked at the end.
  GtkWidget *label = gtk_label_new("not a preview");
  g_object_ref_sink(label);
  GimpPreview *not_preview = reinterpret_cast<GimpPreview *>(label);
  const guchar row[4] = {0, 0, 0, 0};
  struct Case
  {
    const char *call;
    std::function<gboolean()> run;  // what the call returned (TRUE for void calls)
  } cases[] = {
      {"gimp_preview_new_with_args",
       [] { return gimp_preview_new_with_args(nullptr, 100, 0, TRUE) == nullptr; }},
      {"gimp_preview_set_scale_amount",
       [&] {
         gimp_preview_set_scale_amount(not_preview, 50);
         return TRUE;
       }},
      {"gimp_preview_update",
       [&] {
         gimp_preview_update(not_preview);
         return TRUE;
       }},
      {"gimp_preview_schedule_update",
       [&] {
         gimp_preview_schedule_update(nullptr);
         return TRUE;
       }},
      {"gimp_preview_update_preview_idle_fun",
       [&] { return !gimp_preview_update_preview_idle_fun(label); }},
      {"gimp_preview_generate_update_event",
       [&] {
         gimp_preview_generate_update_event(not_preview);
         return TRUE;
       }},
      {"gimp_preview_force_redraw",
       [&] {
         gimp_preview_force_redraw(nullptr);
         return TRUE;
       }},
      {"gimp_preview_progress_set_fraction",
       [&] { return !gimp_preview_progress_set_fraction(not_preview, -1, 0.5); }},
      {"gimp_preview_draw_row",
       [&] { return !gimp_preview_draw_row(not_preview, -1, GIMP_RGB_IMAGE, 0, row); }},
      {"gimp_preview_draw_unscaled_row",
       [&] { return !gimp_preview_draw_unscaled_row(nullptr, -1, GIMP_RGB_IMAGE, 0, row); }},
      {"gimp_preview_image_draw_row",
       [&] {
         // Casting a null pointer with GTK_IMAGE logs nothing, so the one critical expected comes
         // from the call and not from the cast.
         gimp_preview_image_draw_row(GTK_IMAGE(nullptr), row, 0, 0, 1);
         return TRUE;
       }},
      {"gimp_preview_pixbuf_draw_row",
       [&] {
         gimp_preview_pixbuf_draw_row(nullptr, row, 0, 0, 1);
         return TRUE;
       }},
  };
  for (const Case &c : cases)
    {
      std::vector<std::string> criticals;
      // A null domain catches only messages logged without a log domain. The handler is in place
      // just for the one call, so that each case starts with an empty list and criticals from
      // elsewhere stay out.
      const guint handler =
          g_log_set_handler(nullptr, G_LOG_LEVEL_CRITICAL, record_critical, &criticals);
      const gboolean returned_refusal = c.run();
      g_log_remove_handler(nullptr, handler);
      EXPECT_TRUE(returned_refusal) << c.call;
      ASSERT_EQ(criticals.size(), 1u) << c.call;
      // GLib names the function by its C++ signature.
      EXPECT_NE(criticals[0].find(std::string(" ") + c.call + "("), std::string::npos)
          << criticals[0];
      EXPECT_NE(criticals[0].find("): assertion '"), std::string::npos) << criticals[0];
    }
  EXPECT_STREQ(gtk_label_get_text(GTK_LABEL(label)), "not a preview");
  g_object_unref(label);
}

TEST_F(PreviewGeometry, RecentringAtTheSameScaleIsStable)
{
  open(random_image_of_type(300, 200, GIMP_RGB_IMAGE, 5), GIMP_RGB_IMAGE);
  for (int index = 0; index < PREVIEW_SCALE_COUNT; index++)
    {
      zoom_to(preview, index);
      // Off the centre and at odd offsets.
      gui_drag(event_box(), 50, 50, 37, 26);
      // The offsets are noted after this first update, and the second must leave them alone. If
      // the centre were lost in rounding between preview and image positions, the view would creep
      // with each update.
      gimp_preview_update(preview);
      int xoffset = preview->xoffset, yoffset = preview->yoffset;
      gimp_preview_update(preview);
      EXPECT_EQ(preview->xoffset, xoffset) << preview_scale[index];
      EXPECT_EQ(preview->yoffset, yoffset) << preview_scale[index];
      expect_consistent_view();
    }
}

TEST_F(PreviewGeometry, NewAllocationResizesTheViewAroundTheSameCentre)
{
  open(random_image_of_type(300, 200, GIMP_RGB_IMAGE, 6), GIMP_RGB_IMAGE);
  gtk_button_clicked(preview->priv->plus_button);
  gui_drain();
  // At 100 % the view starts at 0 and its middle is 50. At 200 % column 50 ends at position 101,
  // so the offset becomes 51 and position 51 + 50 still maps to column 50.
  const int centre = 50;  // image column and row in the middle of the view
  ASSERT_EQ(image_coord(preview->xoffset + preview->width / 2, preview->scale), centre);
  ASSERT_EQ(image_coord(preview->yoffset + preview->height / 2, preview->scale), centre);

  GtkAllocation start;
  gtk_widget_get_allocation(GTK_WIDGET(preview), &start);
  GtkRequisition buttons;
  gtk_widget_get_child_requisition(GTK_WIDGET(preview->priv->button_box), &buttons);

  struct Case
  {
    int width, image_height;
  } cases[] = {{200, 150}, {60, 30}, {101, 77}, {100, 100}};
  for (const Case &c : cases)
    {
      GtkAllocation allocation = {start.x, start.y, c.width, buttons.height + 10 + c.image_height};
      gtk_widget_size_allocate(GTK_WIDGET(preview), &allocation);
      EXPECT_EQ(preview->max_width, c.width);
      EXPECT_EQ(preview->max_height, c.image_height);
      // 600 by 400 is the drawable's size at 200 %, the most a view can show. These cases all stay
      // below it, so the view fills the area.
      EXPECT_EQ(preview->width, std::min(c.width, 600));
      EXPECT_EQ(preview->height, std::min(c.image_height, 400));
      EXPECT_EQ(image_coord(preview->xoffset + preview->width / 2, preview->scale), centre)
          << c.width;
      EXPECT_EQ(image_coord(preview->yoffset + preview->height / 2, preview->scale), centre)
          << c.image_height;
      expect_consistent_view();
      int before = emissions.count;
      gui_drain();
      // One allocation must lead to exactly one event, sent from the main loop and not during the
      // allocation.
      EXPECT_EQ(emissions.count, before + 1);
      // Image columns shown in part count as whole ones. A view 60 wide at offset 71 covers
      // positions 71 to 130, which are columns 35 to 65: 31 columns, not 30.
      EXPECT_EQ(emissions.last.image_width,
                image_coord(preview->xoffset + preview->width - 1, 2.0) -
                    image_coord(preview->xoffset, 2.0) + 1);
    }

  // Less than the button row: no image area, no pixbuf, nothing asked for.
  GtkAllocation squeezed = {start.x, start.y, 100, buttons.height - 3};
  gtk_widget_size_allocate(GTK_WIDGET(preview), &squeezed);
  EXPECT_EQ(preview->max_height, 0);
  EXPECT_EQ(preview->height, 0);
  EXPECT_EQ(gtk_image_get_pixbuf(preview->priv->image), nullptr);
  int before = emissions.count;
  gui_drain();
  EXPECT_EQ(emissions.count, before);

  gtk_widget_size_allocate(GTK_WIDGET(preview), &start);
  expect_consistent_view();
  gui_drain();
  // before was read while the area was squeezed. One more event therefore means that only the
  // restored allocation asked for an update.
  EXPECT_EQ(emissions.count, before + 1);
}

TEST_F(PreviewGeometry, ConstructionArguments)
{
  // Sizes of 0 or less fall back to 100. A view is also no larger than the scaled drawable: with
  // size 500 at 25 %, 300 by 200 shrinks to 75 by 50. The child count drops from 3 to 2 without
  // the row of zoom buttons.
  struct Case
  {
    int size;
    double amount;
    int allow_scale;
    int width, height;
    const char *label;
    int children;
  } cases[] = {
      {-1, 0, TRUE, 100, 100, "100%", 3},
      {0, 0, TRUE, 100, 100, "100%", 3},  // 0 gives a working view too
      {-7, 0, FALSE, 100, 100, "100%", 2},
      {64, 50, TRUE, 64, 64, "50%", 3},
      {500, 25, FALSE, 75, 50, "25%", 2},
      {40, 1600, TRUE, 40, 40, "1600%", 3},
  };
  for (const Case &c : cases)
    {
      SCOPED_TRACE(c.size);
      make_loose(random_image_of_type(300, 200, GIMP_RGB_IMAGE, 7), GIMP_RGB_IMAGE, c.size,
                 c.amount, c.allow_scale);
      EXPECT_EQ(preview->width, c.width);
      EXPECT_EQ(preview->height, c.height);
      EXPECT_EQ(label(), c.label);
      EXPECT_EQ(preview->priv->button_box != nullptr, c.allow_scale != 0);
      int children = 0;
      // gtk_container_forall visits internal children too, which gtk_container_foreach would leave
      // out.
      gtk_container_forall(
          GTK_CONTAINER(preview), [](GtkWidget *, gpointer n) { ++*(int *)n; }, &children);
      EXPECT_EQ(children, c.children);
      expect_consistent_view();
      // Frees this case's widget and drawable before make_loose() overwrites the pointers to them.
      release();
    }
}

TEST_F(PreviewGeometry, WithoutZoomButtonsTheImageTakesTheWholeArea)
{
  make_loose(random_image_of_type(300, 200, GIMP_RGBA_IMAGE, 8), GIMP_RGBA_IMAGE, -1, 0, FALSE);
  GtkRequisition requisition;
  gtk_widget_size_request(GTK_WIDGET(preview), &requisition);
  EXPECT_EQ(requisition.width, 100);
  // The default image area of 100 plus the progress bar's 10, with nothing added for the missing
  // buttons.
  EXPECT_EQ(requisition.height, 110);

  GtkAllocation allocation = {0, 0, 150, 90};
  gtk_widget_size_allocate(GTK_WIDGET(preview), &allocation);
  EXPECT_EQ(preview->max_width, 150);
  // Of the 90 rows given, 10 go to the bar and 80 to the image, so the bar starts at 80. The
  // drawable is larger than 150 by 80 at 100 %, so the view fills the area.
  EXPECT_EQ(preview->max_height, 80);
  EXPECT_EQ(preview->width, 150);
  EXPECT_EQ(preview->height, 80);
  GtkAllocation bar;
  gtk_widget_get_allocation(GTK_WIDGET(preview->priv->progress_bar), &bar);
  EXPECT_EQ(bar.y, 80);
  EXPECT_EQ(bar.height, 10);
  expect_consistent_view();
}

}  // namespace
