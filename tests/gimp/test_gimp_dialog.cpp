// The dialog of an interactive run in a real GIMP 2.10, driven from outside
// as a user does: settings typed, "Preview" pressed and its picture checked
// on screen, OK pressed; the layer, the stored settings and a following
// last-values run judged by the reference; "Estimate" filling the settings
// that OK then applies, as nitidor-cli sharpen --auto does.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "cli/imageio.h"
#include "settings/config.h"
#include "settings/table.h"
#include "support/cli_process.h"
#include "support/degrade.h"
#include "support/gimp_interactive.h"
#include "support/gimp_session.h"
#include "support/preview_fixture.h"
#include "support/float_reference.h"
#include "support/reference.h"
#include "support/run_reference.h"

namespace
{

// GIMP 2.10's tiles.
const int TILE = 128;
// With tiles of 128 the picture takes 3 columns (128 + 128 + 44) and 2 rows (128 + 72), so a run
// crosses tile borders both ways and meets narrower tiles at the right and bottom edges.
const int WIDTH = 300, HEIGHT = 200;
// Polls, 0.1 s apart, that a step may take before the test gives up on it.
const int TRIES = 300;

// What view_changed needs: the box to watch and the bytes it held before a click. It travels as an
// untyped pointer, so it must stay alive until the wait that uses it returns; the tests keep it in
// a local variable.
struct ViewChanged
{
  Box view;
  std::vector<guchar> before;
};

// Met by the first difference in any byte of the box. That tells only that a redraw has come, not
// that it is right, so the tests compare the settled picture themselves afterwards.
bool view_changed(const Screenshot &shot, const void *data)
{
  const ViewChanged *d = static_cast<const ViewChanged *>(data);
  return shot.area(d->view) != d->before;
}

// What view_shows needs, for a view that may change several times before the awaited picture
// arrives. A mere change would then end the wait too early, so the expected pixels are the
// condition.
struct ViewShows
{
  Box view;
  std::vector<guchar> pixels;
};

bool view_shows(const Screenshot &shot, const void *data)
{
  const ViewShows *d = static_cast<const ViewShows *>(data);
  return shot.area(d->view) == d->pixels;
}

// Each test runs a GIMP of its own. The script blocks inside the interactive plug-in call while
// the test clicks in the dialog from outside; pressing OK lets the script go on to save its files,
// and GIMP ends. Results and files are therefore read only after the wait for GIMP.
class GimpDialog : public ::testing::Test
{
protected:
  void SetUp() override
  {
    if (!gimp_installed())
      GTEST_SKIP() << "gimp is not installed";
    // The clicks and screenshots need an X server. Skipping in SetUp keeps the test body from
    // running at all, so a machine without a display reports a skip, not a failure.
    if (!std::getenv("DISPLAY"))
      GTEST_SKIP() << "no X display";
  }

  // A random picture of the dialog's size, saved as the session's in.png.
  static reference::Image picture_saved(const GimpSession &session, unsigned seed)
  {
    // The pixels are returned from memory, and PNG is lossless, so the reference works on the same
    // values that GIMP loads. The check is an EXPECT because an ASSERT cannot be used in a
    // function that returns a value.
    const reference::Image src = random_image_of_type(WIDTH, HEIGHT, GIMP_RGB_IMAGE, seed);
    std::string error;
    EXPECT_TRUE(image_save(session.work_path("in.png"),
                           Image{WIDTH, HEIGHT, GIMP_RGB_IMAGE, src.pixels}, &error))
        << error;
    return src;
  }

  // The dialog's window once it has appeared; 0, with GIMP stopped, if it
  // never does.
  static unsigned long dialog_window(GimpSession &session, GimpProcess *gimp)
  {
    // 300 polls of 0.1 s give the dialog about 30 s to appear. Without a window nobody could press
    // OK, and the script would stay in the plug-in call, hence the kill. Callers have to check for
    // 0 before they click.
    const unsigned long window = x_window_wait("Nitidor", 0, TRIES);
    if (!window)
      session.kill(gimp);
    return window;
  }

  // The positions to click come from the measured layout, so they fit the real window only if both
  // sizes agree exactly. A window whose size cannot be read counts as different.
  static bool laid_out_as(unsigned long window, const DialogLayout &layout)
  {
    int width = 0, height = 0;
    return x_window_size(window, &width, &height) && width == layout.width &&
           height == layout.height;
  }
};

// Two settings are changed in two ways: the radius is typed and taken over by Preview, the matrix
// size is typed and confirmed with Return. The stored bytes and the last-values run must then hold
// both.
TEST_F(GimpDialog, TypedSettingsArePreviewedAppliedStoredAndReused)
{
  const DialogLayout layout = dialog_layout_measure(WIDTH, HEIGHT);
  ASSERT_GT(layout.view.width, 0);

  GimpSession session(NITIDOR_PLUGIN);
  ASSERT_TRUE(session.ok()) << session.error();
  const reference::Image src = picture_saved(session, 90);
  std::string error;
  const auto file = [&](const char *name) { return scheme_string(session.work_path(name)); };

  std::string script = session.results_prelude();
  script += R"scm(
(define (load-image name) (car (gimp-file-load RUN-NONINTERACTIVE name name)))
(define (active img) (car (gimp-image-get-active-drawable img)))
(define (save img drw name) (file-png-save RUN-NONINTERACTIVE img drw name name 0 9 0 0 0 0 0))
(define (bytes-text v)
  (apply string-append (map (lambda (b) (string-append (number->string b) " ")) (vector->list v))))
)scm";
  // The interactive run, then last values on a fresh copy; the arguments
  // are what GIMP's menu would pass and are not read.
  for (const char *mode : {"interactive", "last"})
    {
      const std::string out = std::string(mode) + ".png";
      // strcmp gives nonzero for a different text, so "interactive" picks RUN-INTERACTIVE and
      // "last" the other mode. The order matters, since the second run uses the settings that the
      // first one stored. Both load in.png anew, so the second does not filter a filtered picture.
      script += std::string("(let* ((img (load-image ") + file("in.png") +
                ")) (drw (active img)))\n  (try \"" + mode + "\" (lambda () (plug-in-nitidor " +
                (std::strcmp(mode, "last") ? "RUN-INTERACTIVE" : "RUN-WITH-LAST-VALS") +
                " img drw 5 1.0 0.0 0.5 0.01)))\n  (save img drw " + file(out.c_str()) + "))\n";
      // Read in the same GIMP, because this data lives in the running program, and before the
      // last-values run, so that the bytes are those left by the interactive run alone.
      if (!std::strcmp(mode, "interactive"))
        script += "(try \"stored\" (lambda () (report \"stored-bytes\" (bytes-text (cadr "
                  "(gimp-procedural-db-get-data \"plug_in_nitidor\"))))))\n";
    }

  GimpProcess gimp = session.start(script, std::string());
  const unsigned long window = dialog_window(session, &gimp);
  ASSERT_NE(window, 0u) << "no dialog appeared\n" << session.log();
  ASSERT_TRUE(laid_out_as(window, layout)) << "the dialog is laid out unlike the measured one";

  // At first the preview shows the drawable itself, composited as opaque
  // (a channel may come out one lower).
  const std::string shot_path = session.work_path("shot.png");
  const Screenshot opened = x_window_shot_settled(window, shot_path, TRIES);
  const std::vector<guchar> unfiltered = opened.area(layout.view);
  // The view's box is a place in the window, the offsets a place in the drawable: view pixel (0,
  // 0) shows drawable pixel (xoffset, yoffset). The preview is not scaled here, so both have the
  // same size.
  const reference::Rect rect = {layout.xoffset, layout.yoffset, layout.view.width,
                                layout.view.height};
  ASSERT_EQ(unfiltered.size(), (size_t)rect.width * rect.height * 3);
  for (int y = 0; y < rect.height; y++)
    for (int x = 0; x < rect.width * 3; x++)
      {
        // x counts bytes along a row, not pixels: x = 7 is the green value of view pixel 2. The
        // same x indexes the source row, because that too holds three bytes per pixel and starts
        // at rect.x.
        const int shown = unfiltered[(size_t)y * rect.width * 3 + x];
        const int pixel = src.at(rect.x, rect.y + y)[x];
        ASSERT_TRUE(shown == pixel || shown == pixel - 1)
            << "view pixel " << x / 3 << "," << y << ": " << shown << " for " << pixel;
      }

  // "2.00" is already in its shown form, and Preview is clicked without Return.
  x_click(window, layout.widgets.at("Radius"), 3);
  x_type("2.00");
  x_click(window, layout.widgets.at("Preview"));
  // The pixels to compare with were taken before the click. A shot taken only now could already
  // hold the filtered picture, and the wait would then look for a change that had already
  // happened.
  const ViewChanged before = {layout.view, unfiltered};
  const Screenshot previewed =
      x_window_shot_settled(window, shot_path, TRIES, view_changed, &before);
  const std::vector<guchar> filtered = previewed.area(layout.view);
  EXPECT_NE(filtered, unfiltered);
  // Only the radius has been typed so far; the other four values are the ones the dialog opened
  // with in a fresh GIMP.
  const NitidorConfig previewed_settings = {5, 2.0, 0.0, 0.5, 0.01};
  EXPECT_EQ(filtered,
            reference::expected_preview(src, designed_filter(previewed_settings), rect).pixels);

  x_click(window, layout.widgets.at("Matrix Size"), 3);
  x_type("4");
  x_key("Return");
  x_click(window, layout.widgets.at("OK"));
  ASSERT_TRUE(session.wait(&gimp, 60)) << "GIMP did not end\n" << session.log();

  const std::map<std::string, std::string> results = session.results();
  const auto result = [&](const char *name) {
    const auto found = results.find(name);
    return found == results.end() ? std::string("(not reported)") : found->second;
  };
  // The radius stays from the preview and the matrix size is the one typed last. Both runs are
  // held to this one result: had the last-values run read the script's arguments (5 and 1.0), its
  // pixels would differ.
  const NitidorConfig chosen = {4, 2.0, 0.0, 0.5, 0.01};
  const std::vector<guchar> expected = expected_run(src, chosen, {0, 0, WIDTH, HEIGHT}, TILE);
  for (const char *mode : {"interactive", "last"})
    {
      SCOPED_TRACE(mode);
      ASSERT_EQ(result(mode), "ok") << session.log();
      Image out;
      ASSERT_TRUE(image_load(session.work_path(std::string(mode) + ".png"), &out, &error)) << error;
      EXPECT_EQ(out.pixels, expected);
    }
  EXPECT_EQ(result("stored-bytes"), stored_settings_text(chosen));
}

// Zoomed out as far as "-" goes, the preview shows the whole drawable as OK
// leaves it, reduced: a selection of two crossed rectangles (not a box) is
// filtered, the rest of the drawable stays as it was.
TEST_F(GimpDialog, ZoomedOutToTheWholeDrawableThePreviewShowsOkReducedWithinTheSelection)
{
  // Too large to show whole at 16 % in the room the dialog gives.
  const int width = 2600, height = 1800;
  const DialogLayout layout = dialog_layout_measure(width, height);
  ASSERT_LT(layout.farthest_scale, 1.0 / 6);
  GimpSession session(NITIDOR_PLUGIN);
  ASSERT_TRUE(session.ok()) << session.error();
  const reference::Image src = random_image_of_type(width, height, GIMP_RGB_IMAGE, 93);
  std::string error;
  ASSERT_TRUE(image_save(session.work_path("in.png"),
                         Image{width, height, GIMP_RGB_IMAGE, src.pixels}, &error))
      << error;
  // The first covers x 400 to 2200 and y 300 to 700, the second x 1000 to 1500 and y 100 to 1600.
  // Their common bounds also hold unselected corners, such as (500, 200), where filtering the
  // whole bounds instead of the selection would show.
  const reference::Rect rectangles[2] = {{400, 300, 1800, 400}, {1000, 100, 500, 1500}};
  const auto file = [&](const char *name) { return scheme_string(session.work_path(name)); };
  std::string script = session.results_prelude();
  script += "(let* ((img (car (gimp-file-load RUN-NONINTERACTIVE " + file("in.png") + " " +
            file("in.png") + ")))\n       (drw (car (gimp-image-get-active-drawable img))))\n";
  // Soft edges would mix filtered and unfiltered values along the borders. With both off a pixel
  // is either selected or not, which is what the reference below assumes when it copies whole row
  // pieces.
  script += "  (gimp-context-set-feather FALSE)\n  (gimp-context-set-antialias FALSE)\n";
  for (int i = 0; i < 2; i++)
    script += std::string("  (gimp-image-select-rectangle img ") +
              (i ? "CHANNEL-OP-ADD " : "CHANNEL-OP-REPLACE ") + std::to_string(rectangles[i].x) +
              " " + std::to_string(rectangles[i].y) + " " + std::to_string(rectangles[i].width) +
              " " + std::to_string(rectangles[i].height) + ")\n";
  script += "  (try \"interactive\" (lambda () (plug-in-nitidor RUN-INTERACTIVE img drw 5 1.0 "
            "0.0 0.5 0.01)))\n  (file-png-save RUN-NONINTERACTIVE img drw " +
            file("ok.png") + " " + file("ok.png") + " 0 9 0 0 0 0 0))\n";

  GimpProcess gimp = session.start(script, std::string());
  const unsigned long window = dialog_window(session, &gimp);
  ASSERT_NE(window, 0u) << "no dialog appeared\n" << session.log();
  ASSERT_TRUE(laid_out_as(window, layout)) << "the dialog is laid out unlike the measured one";
  // Zoomed out, the picture fills another box than at first, so from here on the shots are cut to
  // layout.farthest, not layout.view.
  for (int i = 0; i < layout.zoom_out_clicks; i++)
    x_click(window, layout.widgets.at("-"));
  const std::string shot_path = session.work_path("shot.png");
  // Taken after the zooming and before Preview, so that the change awaited next comes from the
  // filter and not from the zoom.
  const std::vector<guchar> unfiltered =
      x_window_shot_settled(window, shot_path, TRIES).area(layout.farthest);
  x_click(window, layout.widgets.at("Preview"));
  const ViewChanged before = {layout.farthest, unfiltered};
  const std::vector<guchar> previewed =
      x_window_shot_settled(window, shot_path, TRIES, view_changed, &before).area(layout.farthest);
  x_click(window, layout.widgets.at("OK"));
  ASSERT_TRUE(session.wait(&gimp, 60)) << "GIMP did not end\n" << session.log();
  ASSERT_EQ(session.results()["interactive"], "ok") << session.log();

  // The reference: filtered inside the rectangles, the drawable elsewhere.
  const reference::Image filtered = reference::expected_preview(
      src, designed_filter(default_config), reference::Rect{0, 0, width, height});
  // The filter is computed once over the whole unselected drawable, so pixels at a selection edge
  // still draw on their neighbours outside it. Where the rectangles cross, the same filtered rows
  // are copied twice, which filters nothing twice.
  reference::Image ok = src;
  for (const reference::Rect &r : rectangles)
    for (int y = r.y; y < r.y + r.height; y++)
      std::memcpy(ok.at(r.x, y), filtered.at(r.x, y), (size_t)r.width * 3);
  Image written;
  ASSERT_TRUE(image_load(session.work_path("ok.png"), &written, &error)) << error;
  EXPECT_EQ(written.pixels, ok.pixels);
  preview_reference::View view;
  view.scale = layout.farthest_scale;
  view.width = layout.farthest.width;
  view.height = layout.farthest.height;
  EXPECT_NE(previewed, unfiltered);
  // The reference reduces the finished full-size result. Filtering an already reduced picture
  // would give other pixels, so this comparison tells the two orders apart.
  EXPECT_EQ(previewed, preview_reference::reduced_view(ok, view));
}

// A 16-bit copy of an 8-bit picture: the preview shows the full-precision
// result at 8 bits, and OK writes what a non-interactive run with the same
// settings writes.
TEST_F(GimpDialog, SixteenBitImageIsPreviewedAndOkEqualsTheNonInteractiveRun)
{
  const DialogLayout layout = dialog_layout_measure(WIDTH, HEIGHT);
  ASSERT_GT(layout.view.width, 0);
  GimpSession session(NITIDOR_PLUGIN);
  ASSERT_TRUE(session.ok()) << session.error();
  const reference::Image src = picture_saved(session, 91);
  const auto file = [&](const char *name) { return scheme_string(session.work_path(name)); };

  std::string script = session.results_prelude();
  // Each call of (deep) loads and converts a new image and returns it, so the two runs and the
  // unfiltered copy all start from the same 16-bit values.
  script += "(define (deep) (let ((img (car (gimp-file-load RUN-NONINTERACTIVE " + file("in.png") +
            " " + file("in.png") +
            "))))\n"
            "  (gimp-image-convert-precision img PRECISION-U16-GAMMA) img))\n"
            // The drawable's own 16-bit values, and nothing else.
            "(define (save img name) (let ((drw (car (gimp-image-get-active-drawable img))))\n"
            "  (file-raw-save RUN-NONINTERACTIVE img drw name name)))\n";
  for (const char *mode : {"interactive", "script"})
    script += std::string("(let ((img (deep))) (try \"") + mode +
              "\" (lambda () (plug-in-nitidor " +
              (std::strcmp(mode, "script") ? "RUN-INTERACTIVE" : "RUN-NONINTERACTIVE") +
              " img (car (gimp-image-get-active-drawable img)) 5 2.0 0.0 0.5 0.01)))\n"
              "  (save img " +
              file((std::string(mode) + ".data").c_str()) + "))\n";
  // An unfiltered copy for the last check: if neither run changed the image, their two files would
  // be equal as well.
  script += "(save (deep) " + file("before.data") + ")\n";

  GimpProcess gimp = session.start(script, std::string());
  const unsigned long window = dialog_window(session, &gimp);
  ASSERT_NE(window, 0u) << "no dialog appeared\n" << session.log();
  const std::string shot_path = session.work_path("shot.png");
  const Screenshot opened = x_window_shot_settled(window, shot_path, TRIES);
  const std::vector<guchar> unfiltered = opened.area(layout.view);

  x_click(window, layout.widgets.at("Radius"), 3);
  x_type("2.00");
  x_click(window, layout.widgets.at("Preview"));
  const ViewChanged before = {layout.view, unfiltered};
  const std::vector<guchar> filtered =
      x_window_shot_settled(window, shot_path, TRIES, view_changed, &before).area(layout.view);

  // The 16-bit values are v / 255; their filtered sums rounded to 16 bits,
  // then shown at 8.
  const reference::Rect rect = {layout.xoffset, layout.yoffset, layout.view.width,
                                layout.view.height};
  float_reference::Image values;
  values.width = WIDTH;
  values.height = HEIGHT;
  values.nchannels = values.ncolors = 3;
  // Widening 8 bits to 16 multiplies by 257, and 65535 is 255 * 257, so the fraction stays the
  // same: 200 becomes 51400, and 51400 / 65535 = 200 / 255.
  for (guchar b : src.pixels)
    values.pixels.push_back(b / 255.0);
  const NitidorConfig previewed = {5, 2.0, 0.0, 0.5, 0.01};
  const float_reference::Image want =
      float_reference::expected_image(values, designed_filter(previewed), rect);
  ASSERT_EQ(filtered.size(), (size_t)rect.width * rect.height * 3);
  int worst = 0;
  for (int y = 0; y < rect.height; y++)
    for (int x = 0; x < rect.width; x++)
      for (int k = 0; k < 3; k++)
        {
          const double v = std::clamp(want.at(rect.x + x, rect.y + y)[k], 0.0, 1.0);
          // Rounded twice, as the values are: first to the 16 bits the image can hold, then to 8.
          // For v = 0.5, 32767.5 rounds to 32768, and 32768 / 257 = 127.502 gives 128. The clamp
          // comes first because filtered sums can leave 0 .. 1.
          const int shown8 = (int)std::lround(std::lround(v * 65535.0) / 257.0);
          const int shown = filtered[((size_t)y * rect.width + x) * 3 + k];
          worst = std::max(worst, std::abs(shown - shown8));
        }
  // One step of 8 bits is allowed for the way to the screen. The exact comparison is the one of
  // the 16-bit files below.
  EXPECT_LE(worst, 1);

  x_click(window, layout.widgets.at("OK"));
  ASSERT_TRUE(session.wait(&gimp, 60)) << "GIMP did not end\n" << session.log();
  const std::map<std::string, std::string> results = session.results();
  for (const char *mode : {"interactive", "script"})
    {
      const auto found = results.find(mode);
      ASSERT_TRUE(found != results.end() && found->second == "ok") << mode << session.log();
    }
  // The string is built with the length, since pixel data may hold zero bytes that would otherwise
  // end it early. A file that cannot be read is reported here and gives an empty string.
  const auto bytes = [&](const char *name) {
    gchar *contents = nullptr;
    gsize length = 0;
    EXPECT_TRUE(g_file_get_contents(session.work_path(name).c_str(), &contents, &length, nullptr));
    std::string text(contents ? contents : "", length);
    g_free(contents);
    return text;
  };
  // Three channels of two bytes make 6 bytes a pixel, 360000 in all; an image that had fallen back
  // to 8 bits would give half of that.
  EXPECT_EQ(bytes("interactive.data").size(), (size_t)WIDTH * HEIGHT * 6);
  EXPECT_EQ(bytes("interactive.data"), bytes("script.data"));
  EXPECT_NE(bytes("interactive.data"), bytes("before.data"));
}

// Camera shake chosen from the Blur list widens the dialog by the motion's
// length and angle; typed, previewed and applied, they give the pixels of the
// non-interactive plug_in_nitidor_motion, as the reference designs them.
TEST_F(GimpDialog, CameraShakeChosenIsPreviewedAndOkEqualsTheMotionProcedure)
{
  const DialogLayout focus = dialog_layout_measure(WIDTH, HEIGHT);
  const DialogLayout shake = dialog_layout_measure(WIDTH, HEIGHT, true);
  ASSERT_GT(shake.width, focus.width) << "the motion's row shows for a camera shake only";

  GimpSession session(NITIDOR_PLUGIN);
  ASSERT_TRUE(session.ok()) << session.error();
  const reference::Image src = picture_saved(session, 95);
  const auto file = [&](const char *name) { return scheme_string(session.work_path(name)); };
  std::string script = session.results_prelude();
  script += "(let* ((img (car (gimp-file-load RUN-NONINTERACTIVE " + file("in.png") + " " +
            file("in.png") +
            "))) (drw (car (gimp-image-get-active-drawable img))))\n"
            "  (try \"interactive\" (lambda () (plug-in-nitidor RUN-INTERACTIVE img drw 5 1.0 "
            "0.0 0.5 0.01)))\n"
            "  (file-png-save RUN-NONINTERACTIVE img drw " +
            file("shaken.png") + " " + file("shaken.png") + " 0 9 0 0 0 0 0))\n";
  GimpProcess gimp = session.start(script, std::string());
  const unsigned long window = dialog_window(session, &gimp);
  ASSERT_NE(window, 0u) << "no dialog appeared\n" << session.log();
  ASSERT_TRUE(laid_out_as(window, focus)) << "the dialog is laid out unlike the measured one";

  // The list opens on Out of focus; the next entry is Camera shake.
  x_click(window, focus.widgets.at("Blur"));
  x_key("Down");
  x_key("Return");
  int width = 0, height = 0;
  // Choosing the entry resizes the window a little later, so its width is polled for up to about
  // 30 s. Clicking sooner would use positions of a layout not yet on screen; from here on they
  // come from shake, not focus.
  for (int i = 0; i < TRIES && !(x_window_size(window, &width, &height) && width == shake.width);
       i++)
    g_usleep(100000);
  ASSERT_TRUE(laid_out_as(window, shake)) << "Camera shake shows no motion row";
  x_click(window, shake.widgets.at("Length"), 3);
  x_type("7.5");
  x_click(window, shake.widgets.at("Angle"), 3);
  x_type("30");
  x_click(window, shake.widgets.at("Preview"));
  const std::string shot_path = session.work_path("shot.png");
  const reference::Rect rect = {shake.xoffset, shake.yoffset, shake.view.width,
                                shake.view.height};
  const std::vector<guchar> expected_view =
      reference::expected_preview(src, designed_filter(default_config, 7.5, 30), rect).pixels;
  // The view can be redrawn by the choice and by either typed value, so no single earlier picture
  // serves as a baseline. The wait looks for the expected pixels instead, and the check after it
  // reports a view that did not reach them.
  const ViewShows shows = {shake.view, expected_view};
  const Screenshot previewed = x_window_shot_settled(window, shot_path, TRIES, view_shows, &shows);
  EXPECT_EQ(previewed.area(shake.view), expected_view);
  x_click(window, shake.widgets.at("OK"));
  ASSERT_TRUE(session.wait(&gimp, 60)) << "GIMP did not end\n" << session.log();

  ASSERT_EQ(session.results()["interactive"], "ok") << session.log();
  std::string error;
  Image out;
  ASSERT_TRUE(image_load(session.work_path("shaken.png"), &out, &error)) << error;
  EXPECT_EQ(out.pixels, expected_run(src, designed_filter(default_config, 7.5, 30),
                                     {0, 0, WIDTH, HEIGHT}, TILE));
}

// The estimate is checked from three sides: the settings that GIMP stored against those
// nitidor-cli prints, and the saved pixels against both nitidor-cli's own --auto output and the
// reference run with the printed settings.
TEST_F(GimpDialog, EstimateFillsTheSettingsAndOkGivesTheAutoPixels)
{
  const DialogLayout layout = dialog_layout_measure(WIDTH, HEIGHT);
  ASSERT_GT(layout.widgets.count("Estimate"), 0u);

  GimpSession session(NITIDOR_PLUGIN);
  ASSERT_TRUE(session.ok()) << session.error();
  const Image blurred = degrade::photo(WIDTH, HEIGHT, 2.5, 2, 51);
  const std::string in = session.work_path("blurred.png");
  std::string error;
  ASSERT_TRUE(image_save(in, blurred, &error)) << error;
  const auto file = [&](const char *name) { return scheme_string(session.work_path(name)); };

  std::string script = session.results_prelude();
  script += R"scm(
(define (bytes-text v)
  (apply string-append (map (lambda (b) (string-append (number->string b) " ")) (vector->list v))))
)scm";
  script += "(let* ((img (car (gimp-file-load RUN-NONINTERACTIVE " + file("blurred.png") + " " +
            file("blurred.png") +
            "))) (drw (car (gimp-image-get-active-drawable img))))\n"
            "  (try \"interactive\" (lambda () (plug-in-nitidor RUN-INTERACTIVE img drw 5 1.0 "
            "0.0 0.5 0.01)))\n"
            "  (file-png-save RUN-NONINTERACTIVE img drw " +
            file("estimated.png") + " " + file("estimated.png") +
            " 0 9 0 0 0 0 0))\n"
            "(try \"stored\" (lambda () (report \"stored-bytes\" (bytes-text (cadr "
            "(gimp-procedural-db-get-data \"plug_in_nitidor\"))))))\n";

  GimpProcess gimp = session.start(script, std::string());
  const unsigned long window = dialog_window(session, &gimp);
  ASSERT_NE(window, 0u) << "no dialog appeared\n" << session.log();
  ASSERT_TRUE(laid_out_as(window, layout)) << "the dialog is laid out unlike the measured one";

  const std::string shot_path = session.work_path("shot.png");
  const Screenshot opened = x_window_shot_settled(window, shot_path, TRIES);
  x_click(window, layout.widgets.at("Estimate"));
  // The preview then shows the estimate's filter.
  const ViewChanged before = {layout.view, opened.area(layout.view)};
  // The shot itself is not used; the wait is what counts. OK pressed before the estimate had
  // reached the fields would apply the settings the dialog opened with.
  x_window_shot_settled(window, shot_path, TRIES, view_changed, &before);
  x_click(window, layout.widgets.at("OK"));
  ASSERT_TRUE(session.wait(&gimp, 60)) << "GIMP did not end\n" << session.log();

  const std::map<std::string, std::string> results = session.results();
  const auto result = [&](const char *name) {
    const auto found = results.find(name);
    return found == results.end() ? std::string("(not reported)") : found->second;
  };
  ASSERT_EQ(result("interactive"), "ok") << session.log();

  // What nitidor-cli estimates and sharpens with --auto on the same file.
  int status = 0;
  const std::string json = cli_output(NITIDOR_CLI, {"estimate", in, "--json"}, &status);
  ASSERT_EQ(status, 0);
  const size_t at = json.find("\"settings\": {");
  ASSERT_NE(at, std::string::npos) << json;
  // The search starts at the settings object, so a key of the same name earlier in the text is not
  // taken. strtod stops at the first character that is not part of a number: from "radius": 2.5,
  // it reads 2.5.
  auto value = [&](const char *name) {
    const std::string key = std::string("\"") + name + "\": ";
    return std::strtod(json.c_str() + json.find(key, at) + key.size(), nullptr);
  };
  const NitidorConfig estimated = {(int)value("mat_size"), value("radius"), value("gauss"),
                                   value("correlation"), value("noise")};
  ASSERT_GT(estimated.mat_size, 0) << json;
  // With the stages Estimate filled in.
  NitidorPost stages = default_post;
  const size_t stages_at = json.find("\"stages\": {");
  ASSERT_NE(stages_at, std::string::npos) << json;
  // 14 is the length of the searched key with its quotes, colon and space, so the number is read
  // from right behind it.
  stages.halo_limit = std::strtod(json.c_str() + json.find("\"halo_limit\": ", stages_at) + 14,
                                  nullptr);
  // Anything but a literal true after the stages object's start turns the stage off, whatever
  // default_post holds.
  stages.linear_light = json.find("\"linear_light\": true", stages_at) != std::string::npos;
  // The spin buttons held the estimate when OK stored them.
  EXPECT_EQ(result("stored-bytes"), stored_settings_text(estimated));
  const std::string auto_out = session.work_path("auto.png");
  cli_output(NITIDOR_CLI, {"sharpen", "-f", in, auto_out, "--auto"}, &status);
  ASSERT_EQ(status, 0);
  Image got, want;
  ASSERT_TRUE(image_load(session.work_path("estimated.png"), &got, &error)) << error;
  ASSERT_TRUE(image_load(auto_out, &want, &error)) << error;
  EXPECT_EQ(got.pixels, want.pixels);
  // Agreement with nitidor-cli alone would not reveal an error that both programs share, so the
  // pixels are also held to the reference.
  EXPECT_EQ(got.pixels,
            expected_run(as_reference(blurred), estimated, stages, {0, 0, WIDTH, HEIGHT}, TILE));
}

}  // namespace
