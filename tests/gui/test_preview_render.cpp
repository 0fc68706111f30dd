// The preview widget's side of a render: update scheduling, the stop protocol
// with nested main loops, the processed rows at every zoom and destruction
// while work is pending. An owner connected to "update_preview" renders as the
// plug-in does, row by row with progress calls in between.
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

using preview_reference::expected_view;
using preview_reference::image_coord;

// How one render ended: the row at which a call returned FALSE, or -1, and
// which call it was.
struct Outcome
{
  int update_id;
  int level;
  int stopped_at;
  std::string refused;  // "progress" or "row"
};

struct Owner
{
  // Image type passed with each row the owner draws. It has to agree with the bytes per pixel of
  // the images in rendered, since the row buffer is sized from those.
  GimpImageType type = GIMP_RGB_IMAGE;
  // The image handed back at each nesting level (the last one for deeper
  // levels); rows come from the event's rectangle of it.
  std::vector<const reference::Image *> rendered;
  std::vector<int> only_rows;  // deliver just these rows; empty: all
  // Rows between progress calls: with 3, the calls come at rows 0, 3, 6 and so on. It is used as a
  // divisor, so it must not be 0.
  int progress_every = 1;
  // Runs before each row, with the nesting level and the row.
  std::function<void(int level, int row)> before_row;

  // Filled on entry to a render, while outcomes is filled on exit. With nesting, the outer event
  // therefore comes first here but its outcome comes last there.
  std::vector<GimpPreviewEvent> emissions;
  std::vector<Outcome> outcomes;
  int depth = 0;
};

// Plays the plug-in. A progress call can run the main loop, which may emit the signal again and
// enter this function a second time before the first call returns, so all state of one render is
// local except the counter and the logs in the Owner.
void owner_render(GtkWidget *widget, GimpPreviewEvent *event, gpointer data)
{
  Owner *owner = static_cast<Owner *>(data);
  GimpPreview *preview = GIMP_PREVIEW(widget);
  owner->emissions.push_back(*event);
  // The outermost render has level 1, and one started from inside its progress call has level 2.
  int level = ++owner->depth;
  // Levels past the end of the list use its last image: with two images, level 3 gives min(3, 2) -
  // 1 = 1. The list must not be empty, or the index would wrap.
  const reference::Image &image =
      *owner->rendered[std::min<size_t>(level, owner->rendered.size()) - 1];

  Outcome outcome = {event->update_id, level, -1, ""};
  std::vector<guchar> row((size_t)event->image_width * image.bpp);
  for (int r = 0; r < event->image_height; r++)
    {
      if (owner->before_row)
        owner->before_row(level, r);
      // Progress comes before the row is drawn, so input queued by before_row is handled here and
      // its effect shows in the answer of the draw call for the same row.
      if (r % owner->progress_every == 0 &&
          !gimp_preview_progress_set_fraction(preview, event->update_id,
                                              (double)r / event->image_height))
        {
          outcome.stopped_at = r;
          outcome.refused = "progress";
          break;
        }
      // Skipped rows have already reported progress. A list of just -1 thus delivers no row, yet
      // the render runs to its end and is logged with stopped_at -1.
      if (!owner->only_rows.empty() &&
          std::find(owner->only_rows.begin(), owner->only_rows.end(), r) == owner->only_rows.end())
        continue;
      // Row r counts from the top of the event's rectangle, not from the top of the image, and the
      // draw call below takes the same r.
      const guchar *src = image.at(event->image_x, event->image_y + r);
      row.assign(src, src + row.size());
      if (!gimp_preview_draw_unscaled_row(preview, event->update_id, owner->type, r, row.data()))
        {
          outcome.stopped_at = r;
          outcome.refused = "row";
          break;
        }
    }
  owner->outcomes.push_back(outcome);
  // A refusal breaks out of the loop instead of returning, so the level is restored on that path
  // too.
  owner->depth--;
}

// The colour channels inverted, alpha kept: what the owner "processes" to.
reference::Image inverted(const reference::Image &image)
{
  reference::Image out = image;
  // The index modulo bpp is the channel. For RGBA, with bpp 4 and three colours, bytes 0 to 2 turn
  // from v to 255 - v and byte 3 stays.
  for (size_t i = 0; i < out.pixels.size(); i++)
    if ((int)(i % out.bpp) < out.ncolors)
      out.pixels[i] = 255 - out.pixels[i];
  return out;
}

class PreviewRender : public ::testing::Test
{
protected:
  void SetUp() override
  {
    gui_init_or_skip();
    memhost::reset();
  }

  void TearDown() override { release(); }

  // Closes the window and forgets the drawable and everything the owner saw.
  void release()
  {
    // Null if the test has already destroyed the window, because the weak pointer set in open()
    // clears it.
    if (window)
      gtk_widget_destroy(window);
    // Lets whatever is still queued run while the drawable and the owner's settings are in place;
    // both are dropped just below.
    gui_drain();
    if (drawable)
      drawable_release(drawable);
    drawable = nullptr;
    preview = nullptr;
    // Also resets only_rows, the hooks and the logs, so a test that loops has to set them again
    // after each release.
    owner = Owner();
  }

  // A default preview on screen whose owner hands back `processed`; the
  // first render has run when this returns.
  void open(const reference::Image &source, GimpImageType type)
  {
    image = source;
    processed = inverted(image);
    owner.type = type;
    // Holds the address of a member, so later changes to processed reach the owner without another
    // assignment.
    owner.rendered = {&processed};
    drawable = drawable_from_image(image, type);
    preview = GIMP_PREVIEW(gimp_preview_new(drawable));
    // Connected before the window is shown, or the first render would have no owner to answer it.
    g_signal_connect(preview, "update_preview", G_CALLBACK(owner_render), &owner);
    window = gui_show_in_window(GTK_WIDGET(preview), 400, 300);
    // Tests may destroy the window themselves or have it closed by an event. The pointer then
    // becomes null and release() does not destroy it twice.
    g_object_add_weak_pointer(G_OBJECT(window), (gpointer *)&window);
  }

  GtkWidget *event_box() { return GTK_WIDGET(preview->priv->event_box); }

  // Both helpers read the zoom and offsets at the moment of the call, so a result kept from before
  // a zoom or a drag does not describe the new view.
  std::vector<guchar> unprocessed_view() { return expected_view(image, view_of(preview), true); }
  std::vector<guchar> processed_view() { return expected_view(processed, view_of(preview), false); }

  reference::Image image, processed;
  GimpDrawable *drawable = nullptr;
  GtkWidget *window = nullptr;
  GimpPreview *preview = nullptr;
  Owner owner;
};

TEST_F(PreviewRender, RequestsMadeBeforeIdleEndInOneEmission)
{
  open(random_image_of_type(300, 200, GIMP_RGB_IMAGE, 11), GIMP_RGB_IMAGE);
  ASSERT_EQ(owner.emissions.size(), 1u);
  EXPECT_EQ(shown_pixels(preview), processed_view());
  int first = owner.emissions[0].update_id;

  gtk_button_clicked(preview->priv->plus_button);
  gtk_button_clicked(preview->priv->plus_button);
  // The idle handler has not run yet, so the new zoom is shown with source pixels.
  EXPECT_EQ(shown_pixels(preview), unprocessed_view());
  gui_drain();
  ASSERT_EQ(owner.emissions.size(), 2u);
  // Each click took an id of its own, though one emission answers both. It carries the newest id
  // and the final zoom: 100 % goes to 200 % and then 300 %.
  EXPECT_EQ(owner.emissions[1].update_id, first + 2);
  EXPECT_EQ(owner.emissions[1].scale, 3.0);
  EXPECT_EQ(shown_pixels(preview), processed_view());
}

TEST_F(PreviewRender, DragPaintsUnprocessedAndAsksOnlyOnRelease)
{
  open(random_image_of_type(300, 200, GIMP_RGBA_IMAGE, 12), GIMP_RGBA_IMAGE);
  ASSERT_EQ(owner.emissions.size(), 1u);

  gui_warp_pointer(event_box(), 80, 60);
  gui_send(event_box(), GDK_BUTTON_PRESS);
  gui_drain();
  for (int step = 1; step <= 2; step++)
    {
      gui_warp_pointer(event_box(), 80 - 20 * step, 60 - 10 * step);
      gui_send(event_box(), GDK_MOTION_NOTIFY);
      gui_drain();
      // The offset is the press position minus the pointer position. From (80, 60) to (60, 50)
      // gives (20, 10), and to (40, 40) gives (40, 20).
      EXPECT_EQ(preview->xoffset, 20 * step);
      EXPECT_EQ(preview->yoffset, 10 * step);
      EXPECT_EQ(shown_pixels(preview), unprocessed_view());
    }
  EXPECT_EQ(owner.emissions.size(), 1u);

  gui_send(event_box(), GDK_BUTTON_RELEASE);
  gui_drain();
  ASSERT_EQ(owner.emissions.size(), 2u);
  // At 100 % an offset of 40 view pixels is also 40 image pixels, so the event's origin equals the
  // offsets.
  EXPECT_EQ(owner.emissions[1].image_x, 40);
  EXPECT_EQ(owner.emissions[1].image_y, 20);
  EXPECT_EQ(shown_pixels(preview), processed_view());

  // Other buttons start no drag and ask for nothing.
  int id = preview->priv->update_id;
  gui_send(event_box(), GDK_BUTTON_PRESS, 3);
  gui_warp_pointer(event_box(), 10, 10);
  gui_send(event_box(), GDK_MOTION_NOTIFY);
  gui_send(event_box(), GDK_BUTTON_RELEASE, 3);
  gui_drain();
  // Comparing the id shows that no request was made at all; the emission count alone could not
  // tell that from one still waiting.
  EXPECT_EQ(preview->priv->update_id, id);
  EXPECT_EQ(preview->xoffset, 40);
  EXPECT_EQ(owner.emissions.size(), 2u);
}

TEST_F(PreviewRender, ProgressAnswersForCurrentIdsOnly)
{
  open(random_image_of_type(300, 200, GIMP_GRAY_IMAGE, 13), GIMP_GRAY_IMAGE);
  GtkProgressBar *bar = preview->priv->progress_bar;

  // Id -1 belongs to no particular request and is accepted alongside the current id.
  EXPECT_TRUE(gimp_preview_progress_set_fraction(preview, -1, 0.25));
  EXPECT_DOUBLE_EQ(gtk_progress_bar_get_fraction(bar), 0.25);
  EXPECT_TRUE(gimp_preview_progress_set_fraction(preview, preview->priv->update_id, 0.5));
  EXPECT_DOUBLE_EQ(gtk_progress_bar_get_fraction(bar), 0.5);

  // A request is pending: a stale call neither sets the bar nor runs it.
  gtk_button_clicked(preview->priv->minus_button);
  // The click has raised update_id by one, so this is the id of the render that has already
  // finished.
  int stale = preview->priv->update_id - 1;
  EXPECT_FALSE(gimp_preview_progress_set_fraction(preview, stale, 0.75));
  EXPECT_DOUBLE_EQ(gtk_progress_bar_get_fraction(bar), 0.5);
  // Still one emission although a request is waiting: the refused call returned without running
  // the main loop.
  EXPECT_EQ(owner.emissions.size(), 1u);
  // Taken after the click, since the zoom itself has repainted the view. The rows of 7s below
  // would show up as a difference if they were drawn.
  std::vector<guchar> before = shown_pixels(preview);
  std::vector<guchar> row((size_t)preview->width * 3, 7);
  EXPECT_FALSE(gimp_preview_draw_row(preview, stale, GIMP_RGB_IMAGE, 0, row.data()));
  EXPECT_FALSE(gimp_preview_draw_unscaled_row(preview, stale, GIMP_GRAY_IMAGE, 0, row.data()));
  EXPECT_EQ(shown_pixels(preview), before);

  // Id -1 is current whatever happened, and its call runs the pending work.
  EXPECT_TRUE(gimp_preview_progress_set_fraction(preview, -1, 1.0));
  EXPECT_EQ(owner.emissions.size(), 2u);
}

TEST_F(PreviewRender, ButtonPressStopsTheRunningOwner)
{
  open(random_image_of_type(120, 90, GIMP_RGB_IMAGE, 14), GIMP_RGB_IMAGE);
  gui_warp_pointer(event_box(), 30, 30);
  owner.before_row = [this](int level, int row) {
    // The event is queued, not delivered, so the press is first seen when the progress call of row
    // 2 runs the loop.
    if (level == 1 && row == 2)
      gui_put(event_box(), GDK_BUTTON_PRESS);
  };
  gimp_preview_update(preview);
  gui_drain();

  ASSERT_EQ(owner.outcomes.size(), 2u);
  // The press arrives inside the progress call of row 2, which still answers
  // TRUE; the row drawn after it is refused.
  EXPECT_EQ(owner.outcomes[1].stopped_at, 2);
  EXPECT_EQ(owner.outcomes[1].refused, "row");
  // Rows 0 and 1 had been drawn processed before the press, so this holds only if the press
  // painted the source pixels over them.
  EXPECT_EQ(shown_pixels(preview), unprocessed_view());

  // Without this the render started by the release would reach row 2 at level 1 and queue another
  // press.
  owner.before_row = nullptr;
  gui_send(event_box(), GDK_BUTTON_RELEASE);
  gui_drain();
  ASSERT_EQ(owner.outcomes.size(), 3u);
  EXPECT_EQ(owner.outcomes[2].stopped_at, -1);
  EXPECT_EQ(shown_pixels(preview), processed_view());
}

TEST_F(PreviewRender, NestedRenderOvertakesTheOuterOne)
{
  open(random_image_of_type(100, 100, GIMP_RGBA_IMAGE, 15), GIMP_RGBA_IMAGE);
  reference::Image newer = random_image_of_type(100, 100, GIMP_RGBA_IMAGE, 16);
  // The outer render draws from processed and the nested one from newer, so the final pixels tell
  // which of them painted last.
  owner.rendered = {&processed, &newer};
  owner.progress_every = 3;
  gui_warp_pointer(event_box(), 50, 50);
  // A click on the image while the outer render pumps the loop: the release
  // requests a new update, whose render runs inside the outer progress call.
  owner.before_row = [this](int level, int row) {
    // Row 3 is a multiple of progress_every, so the click is handled at once; queued at row 4 it
    // would wait until row 6. The level test keeps the nested render from queueing a click of its
    // own.
    if (level == 1 && row == 3)
      {
        gui_put(event_box(), GDK_BUTTON_PRESS);
        gui_put(event_box(), GDK_BUTTON_RELEASE);
      }
  };
  size_t before = owner.outcomes.size();
  gimp_preview_update(preview);
  gui_drain();

  ASSERT_EQ(owner.outcomes.size(), before + 2);
  // The nested render ends first and is therefore logged first.
  const Outcome &inner = owner.outcomes[before], &outer = owner.outcomes[before + 1];
  EXPECT_EQ(inner.level, 2);
  EXPECT_EQ(inner.stopped_at, -1);
  EXPECT_GT(inner.update_id, outer.update_id);
  EXPECT_EQ(outer.level, 1);
  EXPECT_EQ(outer.stopped_at, 3);
  EXPECT_EQ(outer.refused, "row");
  EXPECT_EQ(shown_pixels(preview), expected_view(newer, view_of(preview), false));
}

// Fixed values worked out by hand, so an error shared by the widget and the reference would still
// be seen. The checks are 16 pixels wide: 153 where bit 4 of x and y agree, 110 where they differ.
// At (15, 31) the bit is clear in x and set in y, which gives 110. Opaque white is shown as 254,
// not 255, with or without an alpha channel.
TEST_F(PreviewRender, CheckerboardAndOpaqueExtremes)
{
  struct Point
  {
    int x, y, value;
  };
  struct Case
  {
    const char *what;
    GimpImageType type;
    std::vector<guchar> pixel;
    std::vector<Point> points;
  } cases[] = {
      {"transparent RGBA",
       GIMP_RGBA_IMAGE,
       {0, 0, 0, 0},
       {{0, 0, 153}, {16, 0, 110}, {16, 16, 153}, {0, 16, 110}, {15, 31, 110}}},
      {"transparent grey", GIMP_GRAYA_IMAGE, {200, 0}, {{0, 0, 153}, {16, 0, 110}, {16, 16, 153}}},
      {"opaque white RGBA", GIMP_RGBA_IMAGE, {255, 255, 255, 255}, {{0, 0, 254}, {16, 0, 254}}},
      {"opaque black RGBA", GIMP_RGBA_IMAGE, {0, 0, 0, 255}, {{0, 0, 0}, {16, 0, 0}}},
      {"white RGB", GIMP_RGB_IMAGE, {255, 255, 255}, {{0, 0, 254}, {16, 0, 254}}},
  };
  for (const Case &c : cases)
    {
      SCOPED_TRACE(c.what);
      // The owner answers nothing: the view keeps the unprocessed pixels.
      owner.only_rows = {-1};
      open(uniform_image(40, 40, c.type, c.pixel), c.type);
      std::vector<guchar> shown = shown_pixels(preview);
      ASSERT_EQ(shown, unprocessed_view());
      // The pixels are packed RGB without row padding, so channel k of a point lies at (y * width
      // + x) * 3 + k. Grey images are shown in three equal channels too.
      for (const Point &p : c.points)
        for (int k = 0; k < 3; k++)
          EXPECT_EQ(shown[(p.y * preview->width + p.x) * 3 + k], p.value) << p.x << "," << p.y;
      release();
    }
}

TEST_F(PreviewRender, ProcessedViewMatchesTheReferenceAtEveryKindOfZoom)
{
  const GimpImageType types[] = {GIMP_RGB_IMAGE, GIMP_RGBA_IMAGE, GIMP_GRAY_IMAGE,
                                 GIMP_GRAYA_IMAGE};
  // 16 %, 20 % (the entry just above 1/5), 25 %, 33 %, 50 %, 100 %, 300 %, 1600 %.
  const int zooms[] = {0, 1, 2, 3, 4, 5, 7, 20};
  for (GimpImageType type : types)
    {
      // Neither 137 nor 119 divides by 2, 3, 4 or 5, so the reduced views do not come out at a
      // whole number of pixels. The seed differs for each type.
      open(random_image_of_type(137, 119, type, 20 + type), type);
      for (int index : zooms)
        {
          zoom_to(preview, index);
          gui_drain();
          // A render that was cut short would leave source rows in the view, so this separates
          // that failure from wrong pixels.
          EXPECT_EQ(owner.outcomes.back().stopped_at, -1);
          EXPECT_EQ(shown_pixels(preview), processed_view())
              << "type " << type << " scale " << preview->scale << " offsets " << preview->xoffset
              << "," << preview->yoffset;
        }
      release();
    }
}

TEST_F(PreviewRender, OneProcessedRowCoversTheViewRowsOfItsImageRow)
{
  struct Case
  {
    const char *what;
    GimpImageType type;
    int size;
    int zoom;
    // Counted from the top of the event's rectangle, like the rows the owner draws.
    int row;
    // How many view rows the image row fills. At 1600 % it is 16; at 50 % image row 4 is shown
    // once, while row 3 falls between two view rows and is shown nowhere.
    int view_rows;
  } cases[] = {
      {"1600 %", GIMP_RGB_IMAGE, 40, 20, 3, 16},
      {"1600 % with alpha", GIMP_RGBA_IMAGE, 40, 20, 2, 16},
      {"50 %, odd image row", GIMP_GRAY_IMAGE, 60, 4, 3, 0},
      {"50 %, even image row", GIMP_GRAY_IMAGE, 60, 4, 4, 1},
      {"300 %, band edge", GIMP_RGBA_IMAGE, 30, 7, 5, 3},
      // Preview row p >= 1 shows image row 5p - 1 at 20 %.
      {"20 %", GIMP_GRAYA_IMAGE, 300, 1, 4, 1},
      {"20 %, skipped row", GIMP_GRAYA_IMAGE, 300, 1, 5, 0},
  };
  for (const Case &c : cases)
    {
      SCOPED_TRACE(c.what);
      open(random_image_of_type(c.size, c.size, c.type, 30), c.type);
      zoom_to(preview, c.zoom);
      owner.only_rows = {c.row};
      gimp_preview_update(preview);
      gui_drain();

      // A reference into the log: another emission could move it and release() empties it, so it
      // is used before either can happen.
      const GimpPreviewEvent &event = owner.emissions.back();
      std::vector<guchar> before = unprocessed_view(), after = processed_view(),
                          shown = shown_pixels(preview);
      size_t stride = (size_t)preview->width * 3;
      int covered = 0;
      for (int i = 0; i < preview->height; i++)
        {
          // The reference mapping decides which view rows come from the delivered image row; the
          // others must still hold source pixels.
          bool processed_row =
              image_coord(preview->yoffset + i, preview->scale) == event.image_y + c.row;
          covered += processed_row;
          const std::vector<guchar> &expected = processed_row ? after : before;
          EXPECT_TRUE(std::equal(shown.begin() + i * stride, shown.begin() + (i + 1) * stride,
                                 expected.begin() + i * stride))
              << "view row " << i;
        }
      // Checks the mapping itself against the count given by hand. Without it, a case in which no
      // view row matched would pass as an unprocessed view.
      EXPECT_EQ(covered, c.view_rows);
      release();
    }
}

// If all three rows of a band took the check phase of its first row, (0, 16) would be 153 like (0,
// 15). The expected 110 shows that each view row has its own phase.
TEST_F(PreviewRender, CheckPhaseFollowsTheViewRowInsideABand)
{
  // A transparent row shows the bare checks: at 300 % image row 5 covers view
  // rows 15 (bit 4 clear) and 16, 17 (bit 4 set).
  open(random_image_of_type(30, 30, GIMP_RGBA_IMAGE, 31), GIMP_RGBA_IMAGE);
  owner.only_rows = {-1};
  zoom_to(preview, 7);
  gui_drain();
  // The view rows listed below are those of image row 5 only when the view starts at the top of
  // the image.
  ASSERT_EQ(preview->yoffset, 0);
  std::vector<guchar> clear((size_t)preview->drawable->width * 4, 0);
  ASSERT_TRUE(gimp_preview_draw_unscaled_row(preview, -1, GIMP_RGBA_IMAGE, 5, clear.data()));
  std::vector<guchar> shown = shown_pixels(preview), unprocessed = unprocessed_view();
  struct Point
  {
    int x, y;
    bool in_band;
    // Read for points inside the band. Rows 14 and 18 lie just outside it and are compared with
    // the unprocessed view.
    int check;
  } points[] = {{0, 14, false, 0},   {0, 15, true, 153}, {16, 15, true, 110}, {0, 16, true, 110},
                {16, 16, true, 153}, {0, 17, true, 110}, {0, 18, false, 0}};
  for (const Point &p : points)
    {
      size_t at = ((size_t)p.y * preview->width + p.x) * 3;
      if (p.in_band)
        {
          // Ties the value given by hand to the reference's own formula, which takes x with the
          // scroll offset added.
          EXPECT_EQ(preview_reference::check_value(preview->xoffset + p.x, p.y), p.check);
        }
      EXPECT_EQ(shown[at], p.in_band ? p.check : unprocessed[at]) << p.x << "," << p.y;
    }
}

TEST_F(PreviewRender, RowsOutsideTheViewDrawNothing)
{
  open(random_image_of_type(80, 60, GIMP_RGB_IMAGE, 40), GIMP_RGB_IMAGE);
  std::vector<guchar> before = shown_pixels(preview);
  std::vector<guchar> row((size_t)preview->width * 3, 9);
  // The nearest rows outside on either side. The calls still return TRUE: FALSE tells an owner to
  // stop, and a row out of view is no reason for that.
  for (int r : {-1, preview->height})
    {
      EXPECT_TRUE(gimp_preview_draw_row(preview, -1, GIMP_RGB_IMAGE, r, row.data())) << r;
      EXPECT_TRUE(gimp_preview_draw_unscaled_row(preview, -1, GIMP_RGB_IMAGE, r, row.data())) << r;
    }
  EXPECT_EQ(shown_pixels(preview), before);

  // With no image area at all every row lies outside.
  GtkAllocation squeezed;
  gtk_widget_get_allocation(GTK_WIDGET(preview), &squeezed);
  // Too low to leave any height for the image, so even row 0, inside at any normal size, is now
  // outside.
  squeezed.height = 5;
  gtk_widget_size_allocate(GTK_WIDGET(preview), &squeezed);
  ASSERT_EQ(preview->height, 0);
  EXPECT_TRUE(gimp_preview_draw_row(preview, -1, GIMP_RGB_IMAGE, 0, row.data()));
  EXPECT_TRUE(gimp_preview_draw_unscaled_row(preview, -1, GIMP_RGB_IMAGE, 0, row.data()));
  EXPECT_TRUE(gimp_preview_progress_set_fraction(preview, -1, 0.5));
}

TEST_F(PreviewRender, DestroyedWithARequestPendingRunsNoCallback)
{
  open(random_image_of_type(200, 150, GIMP_RGB_IMAGE, 50), GIMP_RGB_IMAGE);
  // A second pointer to the widget. This one is cleared when the widget goes away, while preview
  // keeps the old address for the lookup below.
  GimpPreview *watched = preview;
  g_object_add_weak_pointer(G_OBJECT(watched), (gpointer *)&watched);
  gtk_button_clicked(preview->priv->plus_button);
  ASSERT_NE(g_main_context_find_source_by_user_data(nullptr, preview), nullptr);
  // The idle source would find freed memory (the sanitizer build sees it).
  gtk_widget_destroy(window);
  EXPECT_EQ(watched, nullptr);
  // The address serves as a search key and is not followed, since the widget no longer exists.
  EXPECT_EQ(g_main_context_find_source_by_user_data(nullptr, preview), nullptr);
  gui_drain();
  EXPECT_EQ(owner.emissions.size(), 1u);
}

TEST_F(PreviewRender, DestroyedDuringARenderStopsTheOwner)
{
  open(random_image_of_type(200, 150, GIMP_RGB_IMAGE, 51), GIMP_RGB_IMAGE);
  GimpPreview *watched = preview;
  g_object_add_weak_pointer(G_OBJECT(watched), (gpointer *)&watched);
  // Closing the window from the window manager while the owner renders.
  owner.before_row = [this](int, int row) {
    if (row == 4)
      {
        GdkEvent *close = gdk_event_new(GDK_DELETE);
        // gdk_event_free drops a reference on the event's window, so the event needs one of its
        // own.
        close->any.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(window)));
        close->any.send_event = TRUE;
        // Queues a copy, which is why the original is freed here. The close is then handled in the
        // progress call of row 4.
        gdk_event_put(close);
        gdk_event_free(close);
      }
  };
  gimp_preview_update(preview);
  gui_drain();

  EXPECT_EQ(window, nullptr);
  // The signal emission holds a reference while the owner runs, so the refused row call still had
  // a live widget; the last reference went after the owner returned.
  EXPECT_EQ(watched, nullptr);
  ASSERT_EQ(owner.outcomes.size(), 2u);
  EXPECT_EQ(owner.outcomes[1].stopped_at, 4);
  EXPECT_EQ(owner.outcomes[1].refused, "row");
}

// A regular expression matching text literally.
std::string literally(const std::string &text)
{
  std::string out;
  for (char c : text)
    {
      // EXPECT_DEATH takes a regular expression, in which the parentheses of an assertion text
      // would form groups. "(x >= 0)" becomes "\(x >= 0\)".
      if (std::string("\\^$.|?*+()[]{}").find(c) != std::string::npos)
        out += '\\';
      out += c;
    }
  return out;
}

// Each call dies in a child process, so the widget and the pixbuf here stay as they were for the
// next case.
TEST_F(PreviewRender, BrokenCallsStopWithTheirAssertion)
{
  open(random_image_of_type(20, 20, GIMP_RGB_IMAGE, 52), GIMP_RGB_IMAGE);
  // Four pixels wide and three high. Each pixbuf case breaks one condition: x = 4 with w = 0 fails
  // just the x check, and x = 1 with w = 4 ends at 5, past the width.
  GdkPixbuf *pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, 4, 3);
  std::vector<guchar> row(20 * 4, 0);
  struct Case
  {
    std::function<void()> call;
    std::string message;
  } cases[] = {
      {[&] { gimp_preview_pixbuf_draw_row(pixbuf, row.data(), 4, 0, 0); },
       "assertion failed: ((x >= 0) && (x < gdk_pixbuf_get_width (pixbuf)))"},
      {[&] { gimp_preview_pixbuf_draw_row(pixbuf, row.data(), 1, 0, 4); },
       "assertion failed: ((w >= 0) && ((x + w) <= gdk_pixbuf_get_width (pixbuf)))"},
      {[&] { gimp_preview_pixbuf_draw_row(pixbuf, row.data(), 0, -1, 1); },
       "assertion failed: ((y >= 0) && (y < gdk_pixbuf_get_height (pixbuf)))"},
      {[&] { gimp_preview_draw_row(preview, -1, GIMP_INDEXED_IMAGE, 0, row.data()); },
       "should not be reached"},
      {[&] { gimp_preview_draw_unscaled_row(preview, -1, 9, 0, row.data()); },
       "should not be reached"},
  };
  for (const Case &c : cases)
    EXPECT_DEATH(c.call(), literally(c.message)) << c.message;
  g_object_unref(pixbuf);
}

}  // namespace
