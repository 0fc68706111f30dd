// The dialog of an interactive run in the real GIMP 3 of the Debian 13 root,
// on the test's X display, driven from outside as a user does with the
// keyboard: the preview found on screen by its pixels and judged against
// nitidor-cli, settings typed, Estimate (its progress watched step by step,
// and left midway) and Reset, changes that overtake slow renderings, OK,
// Cancel and the window manager's close, and the settings of one session
// shown again in the next.
#include <gtest/gtest.h>

#include <glib.h>
#include <signal.h>

#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <algorithm>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include "cli/estimate_file.h"
#include "cli/imageio.h"
#include "estimate/estimate_words.h"
#include "settings/config.h"
#include "settings/table.h"
#include "support/cli_process.h"
#include "support/degrade.h"
#include "support/estimate_check.h"
#include "support/gimp_batch.h"
#include "support/gimp_interactive.h"
#include "support/gimp_session.h"
#include "support/run_reference.h"

namespace
{

const int WIDTH = 400, HEIGHT = 300;
// Polls, 0.1 s apart, that a step may take before the test gives up on it.
const int TRIES = 300;
// What the script passes, shown by the first dialog; what the test types.
const NitidorConfig CALLER = {4, 1.5, 0.3, 0.7, 0.02};
const NitidorConfig TYPED = {3, 2.5, 0.5, 0.6, 0.05};
const char *const TYPED_TEXT[5] = {"3", "2.5", "0.5", "0.6", "0.05"};

// Screen runs of this many pixels found in an image; random pixels make a
// run's place in the image unique.
const int RUN = 8;
// A preview of at least 100 x 100 pixels of the image.
const int SHOWN = 100 * 100;

uint64_t run_hash(const guchar *p)
{
  uint64_t h = 1469598103934665603ull;
  for (int i = 0; i < RUN * 3; i++)
    h = (h ^ p[i]) * 1099511628211ull;
  return h;
}

// Where the screen shows the image 1:1: the offset between screen and image
// at which the most runs are found, and how many pixels those runs cover.
struct Match
{
  int pixels = 0;
  int dx = 0, dy = 0;
};

Match image_match(const Screenshot &shot, const Image &image)
{
  std::unordered_map<uint64_t, std::pair<int, int>> runs;
  for (int y = 0; y < image.height; y++)
    for (int x = 0; x + RUN <= image.width; x++)
      runs[run_hash(&image.pixels[((size_t)y * image.width + x) * 3])] = {x, y};
  std::map<std::pair<int, int>, int> offsets;
  Match best;
  for (int y = 0; y < shot.height; y++)
    for (int x = 0; x + RUN <= shot.width; x++)
      {
        const guchar *p = &shot.rgb[((size_t)y * shot.width + x) * 3];
        const auto found = runs.find(run_hash(p));
        if (found == runs.end() ||
            std::memcmp(
                p,
                &image.pixels[((size_t)found->second.second * image.width + found->second.first) *
                              3],
                RUN * 3) != 0)
          continue;
        const int dx = x - found->second.first, dy = y - found->second.second;
        const int count = ++offsets[{dx, dy}];
        if (count > best.pixels)
          best = {count, dx, dy};
      }
  return best;
}

// How many screen pixels show the image 1:1 at one place.
int pixels_shown(const Screenshot &shot, const Image &image)
{
  return image_match(shot, image).pixels;
}

bool shows(const Screenshot &shot, const void *image)
{
  return pixels_shown(shot, *static_cast<const Image *>(image)) >= SHOWN;
}

// The image pixels the screen shows 1:1 at the match's offset: the box
// around the runs found there, in image coordinates, one past the last.
struct Shown
{
  int x0, y0, x1, y1;
};

Shown shown_box(const Screenshot &shot, const Image &image, const Match &match)
{
  Shown box = {image.width, image.height, 0, 0};
  for (int y = std::max(0, -match.dy); y < image.height && y + match.dy < shot.height; y++)
    for (int x = std::max(0, -match.dx); x + RUN <= image.width && x + match.dx + RUN <= shot.width;
         x++)
      if (std::memcmp(&shot.rgb[((size_t)(y + match.dy) * shot.width + x + match.dx) * 3],
                      &image.pixels[((size_t)y * image.width + x) * 3], RUN * 3) == 0)
        box = {std::min(box.x0, x), std::min(box.y0, y), std::max(box.x1, x + RUN),
               std::max(box.y1, y + 1)};
  return box;
}

// At 200 %: the image's pixels found on screen as 2 x 2 blocks of one colour.
const int SHOWN_ENLARGED = 60 * 60;

// The screen's uniform 2 x 2 blocks, at the phase that shows the image most,
// each as one pixel (the others as pixels that match nothing), matched 1:1.
int blocks_shown(const Screenshot &shot, const Image &image)
{
  int best = 0;
  for (int py = 0; py < 2; py++)
    for (int px = 0; px < 2; px++)
      {
        Screenshot blocks;
        blocks.width = (shot.width - px) / 2;
        blocks.height = (shot.height - py) / 2;
        blocks.rgb.resize((size_t)blocks.width * blocks.height * 3);
        for (int y = 0; y < blocks.height; y++)
          for (int x = 0; x < blocks.width; x++)
            {
              const auto at = [&](int dx, int dy) {
                return &shot.rgb[((size_t)(py + 2 * y + dy) * shot.width + px + 2 * x + dx) * 3];
              };
              const bool uniform = std::memcmp(at(0, 0), at(1, 0), 3) == 0 &&
                                   std::memcmp(at(0, 0), at(0, 1), 3) == 0 &&
                                   std::memcmp(at(0, 0), at(1, 1), 3) == 0;
              for (int c = 0; c < 3; c++)
                blocks.rgb[((size_t)y * blocks.width + x) * 3 + c] =
                    uniform ? at(0, 0)[c] : (guchar)(x + y + c);
            }
        best = std::max(best, pixels_shown(blocks, image));
      }
  return best;
}

// Each k x k block of an RGB image as its rounded mean, as the preview shows
// it zoomed out to 1 / k.
Image reduced_image(const Image &image, int k)
{
  Image small = {image.width / k, image.height / k, GIMP_RGB_IMAGE, {}};
  small.pixels.resize((size_t)small.width * small.height * 3);
  for (int y = 0; y < small.height; y++)
    for (int x = 0; x < small.width; x++)
      for (int c = 0; c < 3; c++)
        {
          int sum = 0;
          for (int dy = 0; dy < k; dy++)
            for (int dx = 0; dx < k; dx++)
              sum += image.pixels[((size_t)(k * y + dy) * image.width + k * x + dx) * 3 + c];
          small.pixels[((size_t)y * small.width + x) * 3 + c] =
              (guchar)((sum + k * k / 2) / (k * k));
        }
  return small;
}

// The part of an RGB image from (x, y) on.
Image cropped_image(const Image &image, int x, int y, int width, int height)
{
  Image part = {width, height, GIMP_RGB_IMAGE, {}};
  for (int row = y; row < y + height; row++)
    {
      const guchar *from = &image.pixels[((size_t)row * image.width + x) * 3];
      part.pixels.insert(part.pixels.end(), from, from + (size_t)width * 3);
    }
  return part;
}

// The engine's thread count for the GIMPs started while it lives, which
// pass it on to the plug-in: one thread makes a rendering slow beside the
// time keys take to arrive.
class ThreadsSet
{
public:
  explicit ThreadsSet(const char *count)
  {
    if (const char *old = g_getenv("NITIDOR_THREADS"))
      old_ = old;
    g_setenv("NITIDOR_THREADS", count, TRUE);
  }
  ~ThreadsSet()
  {
    if (old_.empty())
      g_unsetenv("NITIDOR_THREADS");
    else
      g_setenv("NITIDOR_THREADS", old_.c_str(), TRUE);
  }

private:
  std::string old_;
};

// GTK 3's default theme, which the root's GIMP 3 uses, draws the done part
// of a progress bar and the rest of it in these colours.
const guchar BAR_DONE[3] = {53, 132, 228};
const guchar BAR_LEFT[3] = {225, 222, 219};

// A progress bar seen part done: the longest run of the done colour on a row
// with the rest of the bar beside it (within a few pixels of its rounded
// edge); found false when no bar part done shows.
struct Bar
{
  bool found = false;
  int x = 0, y = 0, done = 0, left = 0;

  double fraction() const { return (double)done / (done + left); }
};

Bar bar_shown(const Screenshot &shot)
{
  const auto is = [&](int x, int y, const guchar *rgb) {
    return x < shot.width && std::memcmp(&shot.rgb[((size_t)y * shot.width + x) * 3], rgb, 3) == 0;
  };
  Bar bar;
  for (int y = 0; y < shot.height; y++)
    for (int x = 0; x < shot.width;)
      {
        int done = 0;
        while (is(x + done, y, BAR_DONE))
          done++;
        int edge = x + done;
        while (done > 0 && edge < x + done + 3 && !is(edge, y, BAR_LEFT))
          edge++;
        int left = 0;
        while (done > 0 && is(edge + left, y, BAR_LEFT))
          left++;
        if (left >= 4 && done > bar.done)
          bar = {true, x, y, done, left};
        x += std::max(done, 1);
      }
  return bar;
}

// A process stopped as a debugger stops it and let run a few milliseconds at
// a time, so that what it shows can be looked at step by step; it runs on
// freely once this goes.
class Stepped
{
public:
  explicit Stepped(int pid) : pid_(pid) { stop(); }
  ~Stepped() { kill(pid_, SIGCONT); }
  Stepped(const Stepped &) = delete;
  Stepped &operator=(const Stepped &) = delete;

  void step()
  {
    kill(pid_, SIGCONT);
    std::this_thread::sleep_for(std::chrono::milliseconds(3));
    stop();
  }

private:
  // Returns once the process is stopped (state T in /proc), or has gone.
  void stop()
  {
    kill(pid_, SIGSTOP);
    const std::string stat = "/proc/" + std::to_string(pid_) + "/stat";
    for (int i = 0; i < 1000; i++)
      {
        const std::string text = file_contents(stat);
        const size_t name_end = text.rfind(')');
        if (name_end == std::string::npos || text.compare(name_end + 2, 1, "T") == 0)
          return;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
  }

  int pid_;
};

// plug-in-nitidor called on the drawable drw of the image img.
std::string nitidor_call(const std::string &run_mode, const NitidorConfig &c)
{
  return "(plug-in-nitidor #:run-mode " + run_mode +
         " #:image img #:drawables (vector drw)"
         " #:mat-size " +
         std::to_string(c.mat_size) + " #:radius " + number(c.radius) + " #:gauss " +
         number(c.gauss) + " #:correlation " + number(c.correlation) + " #:noise " +
         number(c.noise) + ")";
}

std::string interactive_call(const NitidorConfig &c)
{
  return nitidor_call("RUN-INTERACTIVE", c);
}

class Gimp3Dialog : public ::testing::Test
{
protected:
  void SetUp() override
  {
    if (!std::getenv("DISPLAY"))
      GTEST_SKIP() << "no X display";
    session_ = std::make_unique<GimpSession>(NITIDOR_GIMP3_PLUGIN, NITIDOR_GIMP3_ROOT);
    ASSERT_TRUE(session_->ok()) << session_->error();
    std::string error;
    ASSERT_TRUE(image_save(path("in.png"), image_random(WIDTH, HEIGHT, GIMP_RGB_IMAGE, 91), &error))
        << error;
    // An empty theme file keeps GIMP 3 from complaining that none exists.
    g_file_set_contents((session_->profile_dir() + "/theme.css").c_str(), "", 0, nullptr);
  }

  std::string path(const std::string &name) { return session_->work_path(name); }
  std::string file(const std::string &name) { return scheme_string(session_->script_path(name)); }

  Image cli(const NitidorConfig &c, const std::string &out,
            const std::vector<std::string> &extra = {})
  {
    return cli_sharpened(NITIDOR_CLI, path("in.png"), path(out), c, extra);
  }

  // Starts an interactive run on the file in (in.png by default) that saves
  // the layer as out when the run is over, then runs the script then, and
  // waits for its dialog; 0 when none came.
  unsigned long dialog_open(const NitidorConfig &caller, const std::string &out, GimpProcess *gimp,
                            int *pid, const std::string &in = "in.png",
                            const std::string &then = std::string(),
                            const std::string &before = std::string())
  {
    const std::string script =
        "(let* ((img (car (gimp-file-load RUN-NONINTERACTIVE " + file(in) +
        ")))\n"
        "       (drw (vector-ref (car (gimp-image-get-selected-drawables img)) 0)))\n  " +
        before + interactive_call(caller) +
        "\n"
        "  (file-png-export #:run-mode RUN-NONINTERACTIVE #:image img #:file " +
        file(out) + "))\n" + then;
    *gimp = session_->start(script, std::getenv("DISPLAY"));
    const unsigned long window = x_window_wait("Nitidor", *pid, TRIES);
    if (!window)
      return 0;
    *pid = x_window_pid(window);
    // No window manager gives the dialog the focus.
    x_window_focus(window);
    return window;
  }

  // The dialogs of this session's GIMPs write the texts of their labels to a
  // file (through the GTK 3 module built with the root's tests), which
  // label_shown reads.
  void label_texts_on()
  {
    const std::string module = NITIDOR_GIMP3_LABEL_TEXTS;
    ASSERT_TRUE(g_file_test(module.c_str(), G_FILE_TEST_EXISTS))
        << module << " is missing: build the root's tests too (scripts/gimp3-build --test)";
    session_->environment_set("GTK_MODULES", module.substr(std::strlen(NITIDOR_GIMP3_ROOT)));
    session_->environment_set("NITIDOR_LABEL_TEXTS", session_->script_path("labels.txt"));
  }

  // Whether a label of the dialog reads text, within TRIES polls.
  bool label_shown(const std::string &text)
  {
    for (int i = 0; i < TRIES; i++)
      {
        if (("\n" + file_contents(path("labels.txt"))).find("\n" + text + "\n") !=
            std::string::npos)
          return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
      }
    return false;
  }

  // The settings GIMP stored after the last successful interactive run, as
  // the dialog's widgets made them of what was typed.
  NitidorConfig stored()
  {
    const std::string text = file_contents(
        session_->profile_dir() + "/plug-in-settings/GimpProcedureConfigRun-plug-in-nitidor.last");
    const auto value = [&](const std::string &name) {
      const size_t at = text.find("(" + name + " ");
      EXPECT_NE(at, std::string::npos) << name << " is not stored:\n" << text;
      return at == std::string::npos ? 0.0
                                     : g_ascii_strtod(text.c_str() + at + name.size() + 2, nullptr);
    };
    return NitidorConfig{(gint32)value("mat-size"), value("radius"), value("gauss"),
                         value("correlation"), value("noise")};
  }

  // Expects the stored settings to be want, within the rounding of their
  // text in the profile.
  void expect_stored(const NitidorConfig &want)
  {
    const NitidorConfig got = stored();
    const double wanted[5] = {(double)want.mat_size, want.radius, want.gauss, want.correlation,
                              want.noise};
    const double values[5] = {(double)got.mat_size, got.radius, got.gauss, got.correlation,
                              got.noise};
    for (int i = 0; i < 5; i++)
      EXPECT_NEAR(values[i], wanted[i], 1e-9) << "setting " << i;
  }

  // The window's look once the preview shows image, or its last look.
  Screenshot shot_showing(unsigned long window, const Image &image)
  {
    return x_window_shot_settled(window, path("shot.png"), TRIES, shows, &image);
  }

  void ended(GimpProcess *gimp) { ASSERT_TRUE(session_->wait(gimp, 60)) << session_->log(); }

  // Leaves the dialog with OK, Cancel or the window manager's close.
  static void leave(const std::string &how, unsigned long window)
  {
    if (how == "ok")
      x_key("alt+o");
    else if (how == "cancel")
      x_key("Escape");
    else
      {
        gchar *argv[] = {(gchar *)NITIDOR_WM_CLOSE, g_strdup(std::to_string(window).c_str()),
                         nullptr};
        g_spawn_sync(nullptr, argv, nullptr, G_SPAWN_DEFAULT, nullptr, nullptr, nullptr, nullptr,
                     nullptr, nullptr);
        g_free(argv[1]);
      }
  }

  std::unique_ptr<GimpSession> session_;
};

TEST_F(Gimp3Dialog, TypedSettingsArePreviewedAppliedAndShownInTheNextSession)
{
  const Image in = image_loaded(path("in.png"));
  const Image caller = cli(CALLER, "cli-caller.png");
  GimpProcess gimp;
  int pid = 0;

  // With nothing stored, the dialog opens on the caller's settings.
  unsigned long window = dialog_open(CALLER, "ok.png", &gimp, &pid);
  ASSERT_NE(window, 0u) << session_->log();
  const Screenshot first = shot_showing(window, caller);
  EXPECT_GE(pixels_shown(first, caller), SHOWN) << session_->log();
  EXPECT_LT(pixels_shown(first, in), SHOWN);

  // Alt+M reaches Matrix size; Tab moves on and selects the next setting.
  x_key("alt+m");
  for (const char *value : TYPED_TEXT)
    {
      x_key("ctrl+a");
      x_type(value);
      x_key("Tab");
    }
  const Screenshot changed = x_window_shot_settled(
      window, path("shot.png"), TRIES,
      [](const Screenshot &shot, const void *caller) { return !shows(shot, caller); }, &caller);
  x_key("alt+o");
  ended(&gimp);

  // The spin buttons keep a value within rounding of what was typed; GIMP
  // stores it, the preview showed it and OK applied it.
  expect_stored(TYPED);
  const Image typed = cli(stored(), "cli-typed.png");
  EXPECT_GE(pixels_shown(changed, typed), SHOWN);
  EXPECT_LT(pixels_shown(changed, caller), SHOWN);
  EXPECT_EQ(image_loaded(path("ok.png")).pixels, typed.pixels);

  // The next session's dialog shows the stored settings, not the caller's.
  window = dialog_open(CALLER, "next.png", &gimp, &pid);
  ASSERT_NE(window, 0u) << session_->log();
  EXPECT_GE(pixels_shown(shot_showing(window, typed), typed), SHOWN);
  x_key("Escape");
  ended(&gimp);
  EXPECT_EQ(image_loaded(path("next.png")).pixels, in.pixels);
}

// The preview opens at 100 % on the centre of the selection (of the image
// without one), at least as large as GIMP 2.10's: the selection's shape
// within 400 pixels each way.
TEST_F(Gimp3Dialog, PreviewOpensLargeOnTheCentreOfTheSelection)
{
  const int width = 1200, height = 900;
  std::string error;
  ASSERT_TRUE(image_save(path("big.png"), image_random(width, height, GIMP_RGB_IMAGE, 92), &error))
      << error;
  // Settings that leave every pixel as it is: what the view shows is the
  // drawable's own pixels, which place it exactly.
  const NitidorConfig unchanged = {0, 0.0, 0.0, 0.5, 0.01};
  const Image shown = image_loaded(path("big.png"));
  struct Case
  {
    int x, y, w, h;  // the selection
    int view_w, view_h;
  };
  for (const Case c : {Case{0, 0, width, height, 400, 300}, Case{300, 200, 800, 650, 400, 325}})
    {
      SCOPED_TRACE(::testing::Message() << c.x << ", " << c.y << ", " << c.w << " x " << c.h);
      const std::string select = "(gimp-image-select-rectangle img CHANNEL-OP-REPLACE " +
                                 std::to_string(c.x) + " " + std::to_string(c.y) + " " +
                                 std::to_string(c.w) + " " + std::to_string(c.h) + ")\n  ";
      GimpProcess gimp;
      int pid = 0;
      const unsigned long window =
          dialog_open(unchanged, "open.png", &gimp, &pid, "big.png", "", select);
      ASSERT_NE(window, 0u) << session_->log();
      const Screenshot shot = shot_showing(window, shown);
      const Match match = image_match(shot, shown);
      ASSERT_GE(match.pixels, SHOWN) << session_->log();
      const Shown box = shown_box(shot, shown, match);
      EXPECT_GE(box.x1 - box.x0, c.view_w);
      EXPECT_GE(box.y1 - box.y0, c.view_h);
      // The centres within a pixel (and the run's length at the right edge).
      EXPECT_NEAR((box.x0 + box.x1) / 2.0, c.x + c.w / 2.0, RUN);
      EXPECT_NEAR((box.y0 + box.y1) / 2.0, c.y + c.h / 2.0, 1.5);
      x_key("Escape");
      ended(&gimp);
    }
}

// The stages after the filter in plug-in-nitidor's dialog: those of an
// earlier session (a halo limit with its margin, linear light) and a
// strength typed are previewed, and OK gives what nitidor-cli gives with the
// same stages. GIMP keeps them with the settings for Repeat, while a
// script's call of plug-in-nitidor still gets the filter alone.
TEST_F(Gimp3Dialog, StagesAfterTheFilterArePreviewedAppliedAndRepeatedButNotCalled)
{
  const Image earlier =
      cli(CALLER, "cli-earlier.png",
          {"--halo-limit", "60", "--halo-margin", "1.5", "--linear-light", "on"});
  const Image staged = cli(CALLER, "cli-staged.png",
                           {"--halo-limit", "60", "--halo-margin", "1.5", "--strength", "70",
                            "--linear-light", "on"});
  const Image plain = cli(CALLER, "cli-caller.png");
  ASSERT_NE(earlier.pixels, staged.pixels);
  ASSERT_NE(earlier.pixels, plain.pixels);
  const std::string settings = session_->profile_dir() + "/plug-in-settings";
  g_mkdir_with_parents(settings.c_str(), 0755);
  const std::string last = "(mat-size 4)\n(radius 1.5)\n(gauss 0.3)\n(correlation 0.7)\n"
                           "(noise 0.02)\n(halo-limit 60)\n(halo-margin 1.5)\n(strength 100)\n"
                           "(linear-light yes)\n";
  ASSERT_TRUE(g_file_set_contents(
      (settings + "/GimpProcedureConfigRun-plug-in-nitidor.last").c_str(), last.c_str(), -1,
      nullptr));
  // Then plug-in-nitidor on the image loaded anew: a Repeat, and a script's call.
  const auto rerun = [&](const std::string &call, const std::string &out) {
    return "(let* ((img (car (gimp-file-load RUN-NONINTERACTIVE " + file("in.png") +
           ")))\n"
           "       (drw (vector-ref (car (gimp-image-get-selected-drawables img)) 0)))\n  " +
           call + "\n  (file-png-export #:run-mode RUN-NONINTERACTIVE #:image img #:file " +
           file(out) + "))\n";
  };
  const std::string then =
      rerun("(plug-in-nitidor #:run-mode RUN-WITH-LAST-VALS #:image img #:drawables (vector drw))",
            "repeated.png") +
      rerun(nitidor_call("RUN-NONINTERACTIVE", CALLER), "called.png");
  GimpProcess gimp;
  int pid = 0;
  const unsigned long window = dialog_open(CALLER, "ok.png", &gimp, &pid, "in.png", then);
  ASSERT_NE(window, 0u) << session_->log();
  EXPECT_GE(pixels_shown(shot_showing(window, earlier), earlier), SHOWN) << session_->log();
  // Strength has no letter of its own: Tab from Noise passes Blur (Length and
  // Angle are off for a defocus), the halo limit and the halo margin.
  x_key("alt+n");
  for (int i = 0; i < 4; i++)
    x_key("Tab");
  x_key("ctrl+a");
  x_type("70");
  x_key("Tab");
  EXPECT_GE(pixels_shown(shot_showing(window, staged), staged), SHOWN) << session_->log();
  x_key("alt+o");
  ended(&gimp);
  EXPECT_EQ(image_loaded(path("ok.png")).pixels, staged.pixels);
  EXPECT_EQ(image_loaded(path("repeated.png")).pixels, staged.pixels);
  EXPECT_EQ(image_loaded(path("called.png")).pixels, plain.pixels);
}

// Camera shake chosen in the Blur list makes its length and angle count:
// the preview shows the motion's filter and OK gives what
// plug-in-nitidor-motion and nitidor-cli give with the same settings.
TEST_F(Gimp3Dialog, CameraShakeChosenIsPreviewedAndOkGivesTheMotionsPixels)
{
  const Image shaken =
      cli(CALLER, "cli-shaken.png", {"--motion-length", "7.5", "--motion-angle", "30"});
  GimpProcess gimp;
  int pid = 0;
  const unsigned long window = dialog_open(CALLER, "shake.png", &gimp, &pid);
  ASSERT_NE(window, 0u) << session_->log();
  shot_showing(window, cli(CALLER, "cli-caller.png"));
  // The list's arrow keys choose its next entry, Camera shake.
  x_key("alt+b");
  x_key("Down");
  x_key("alt+l");
  x_key("ctrl+a");
  x_type("7.5");
  x_key("Tab");
  x_key("alt+a");
  x_key("ctrl+a");
  x_type("30");
  x_key("Tab");
  const Screenshot previewed = shot_showing(window, shaken);
  EXPECT_GE(pixels_shown(previewed, shaken), SHOWN) << session_->log();
  x_key("alt+o");
  ended(&gimp);
  EXPECT_EQ(image_loaded(path("shake.png")).pixels, shaken.pixels);
}

// Zoomed in to 200 %, each filtered pixel fills a 2 x 2 block on screen; out
// to the whole drawable at 50 %, each shown pixel is the rounded mean of the
// 2 x 2 filtered pixels it covers. The drawable is twice the preview's size
// each way, so that 50 % is the whole of it.
TEST_F(Gimp3Dialog, ZoomedPreviewShowsTheFilteredPictureScaled)
{
  const int width = 2 * WIDTH, height = 2 * HEIGHT;
  std::string error;
  ASSERT_TRUE(
      image_save(path("zoom-in.png"), image_random(width, height, GIMP_RGB_IMAGE, 94), &error))
      << error;
  const Image caller =
      cli_sharpened(NITIDOR_CLI, path("zoom-in.png"), path("cli-caller.png"), CALLER);
  GimpProcess gimp;
  int pid = 0;
  const unsigned long window = dialog_open(CALLER, "zoom.png", &gimp, &pid, "zoom-in.png");
  ASSERT_NE(window, 0u) << session_->log();
  const Screenshot opened = shot_showing(window, caller);
  const Match at_100 = image_match(opened, caller);
  ASSERT_GE(at_100.pixels, SHOWN) << session_->log();
  // A point of the view: the middle of the pixels shown.
  const Shown view = shown_box(opened, caller, at_100);
  const int x = (view.x0 + view.x1) / 2 + at_100.dx, y = (view.y0 + view.y1) / 2 + at_100.dy;

  // 100 % -> 150 % -> 200 %.
  x_ctrl_scroll(window, x, y, 2);
  const Screenshot in = x_window_shot_settled(
      window, path("shot.png"), TRIES,
      [](const Screenshot &shot, const void *caller) {
        return blocks_shown(shot, *static_cast<const Image *>(caller)) >= SHOWN_ENLARGED;
      },
      &caller);
  EXPECT_GE(blocks_shown(in, caller), SHOWN_ENLARGED) << session_->log();
  EXPECT_LT(pixels_shown(in, caller), SHOWN);

  // 200 % -> 150 % -> 100 % -> 75 % -> 50 %, the whole drawable.
  x_ctrl_scroll(window, x, y, -4);
  const Image halved = reduced_image(caller, 2);
  const Screenshot out = x_window_shot_settled(window, path("shot.png"), TRIES, shows, &halved);
  EXPECT_EQ(pixels_shown(out, halved), width / 2 * (height / 2) - (RUN - 1) * height / 2)
      << session_->log();
  x_key("Escape");
  ended(&gimp);
}

// Estimate fills the settings with those of plug-in-nitidor-estimate and
// the stages with those --auto adds, the preview shows them, and OK then
// gives the pixels of nitidor-cli sharpen --auto; the estimate chained into
// plug-in-nitidor gives those of the filter without the stages.
TEST_F(Gimp3Dialog, EstimateFillsTheSettingsThePreviewShowsThemAndOkGivesTheAutoPixels)
{
  std::string error;
  ASSERT_TRUE(image_save(path("blurred.png"), degrade::photo(300, 260, 2.5, 2, 41), &error))
      << error;
  int status = 0;
  const std::string in = path("blurred.png");
  // Estimate chooses the stages too, as --auto does.
  cli_output(NITIDOR_CLI, {"sharpen", "-f", in, path("auto.png"), "--auto"}, &status);
  ASSERT_EQ(status, 0);
  const Image automatic = image_loaded(path("auto.png"));
  // plug-in-nitidor-estimate returns the five settings only, so the chain
  // below runs the filter without the stages.
  cli_output(NITIDOR_CLI,
             {"sharpen", "-f", in, path("auto-filter.png"), "--auto", "--halo-limit", "0",
              "--linear-light", "off"},
             &status);
  ASSERT_EQ(status, 0);
  const Image filter_only = image_loaded(path("auto-filter.png"));
  // The estimate chooses a stage for this picture, or OK could not tell
  // whether Estimate set the stages.
  ASSERT_NE(automatic.pixels, filter_only.pixels);
  const NitidorConfig estimated =
      json_settings(cli_output(NITIDOR_CLI, {"estimate", in, "--json"}, &status));
  ASSERT_GT(estimated.mat_size, 0);
  const Image caller = cli_sharpened(NITIDOR_CLI, in, path("cli-caller.png"), CALLER);

  const std::string chained =
      "(let* ((img (car (gimp-file-load RUN-NONINTERACTIVE " + file("blurred.png") +
      ")))\n"
      "       (drw (vector-ref (car (gimp-image-get-selected-drawables img)) 0))\n"
      "       (s (plug-in-nitidor-estimate #:run-mode RUN-NONINTERACTIVE #:image img\n"
      "                                    #:drawables (vector drw))))\n"
      "  (plug-in-nitidor #:run-mode RUN-NONINTERACTIVE #:image img #:drawables (vector drw)\n"
      "    #:mat-size (list-ref s 0) #:radius (list-ref s 1) #:gauss (list-ref s 2)\n"
      "    #:correlation (list-ref s 3) #:noise (list-ref s 4))\n"
      "  (file-png-export #:run-mode RUN-NONINTERACTIVE #:image img #:file " +
      file("chained.png") + "))\n";
  GimpProcess gimp;
  int pid = 0;
  const unsigned long window =
      dialog_open(CALLER, "estimated.png", &gimp, &pid, "blurred.png", chained);
  ASSERT_NE(window, 0u) << session_->log();
  EXPECT_GE(pixels_shown(shot_showing(window, caller), caller), SHOWN) << session_->log();

  x_key("alt+e");
  const Screenshot shot = shot_showing(window, automatic);
  EXPECT_GE(pixels_shown(shot, automatic), SHOWN) << session_->log();
  EXPECT_LT(pixels_shown(shot, caller), SHOWN);
  x_key("alt+o");
  ended(&gimp);

  expect_stored(estimated);
  EXPECT_EQ(image_loaded(path("estimated.png")).pixels, automatic.pixels);
  EXPECT_EQ(image_loaded(path("chained.png")).pixels, filter_only.pixels);
}

// The Estimate line says what the estimate found and is marked out of date
// while a setting differs from the estimate's, typed or put back by Reset,
// until they agree again; before any estimate a change marks nothing. The
// line is read as the dialog's label holds it: a screenshot shows pixels.
TEST_F(Gimp3Dialog, TheEstimateLineIsMarkedOutOfDateWhileASettingDiffersFromTheEstimate)
{
  const Image blurred = degrade::photo(300, 260, 2.5, 2, 41);
  std::string error;
  ASSERT_TRUE(image_save(path("blurred.png"), blurred, &error)) << error;
  const Estimate estimate = image_estimate(blurred, 0, 0, blurred.width, blurred.height);
  ASSERT_EQ(ESTIMATE_BLUR, estimate.status) << estimate.message;
  const std::string current = estimate_words(estimate);
  const std::string stale = estimate_words_out_of_date(current);
  const NitidorConfig typed = {CALLER.mat_size, 3.0, CALLER.gauss, CALLER.correlation,
                               CALLER.noise};
  const Image typed_shown = cli_sharpened(NITIDOR_CLI, path("blurred.png"), path("typed.png"), typed);
  label_texts_on();
  GimpProcess gimp;
  int pid = 0;
  const unsigned long window = dialog_open(CALLER, "line.png", &gimp, &pid, "blurred.png");
  ASSERT_NE(window, 0u) << session_->log();

  const auto radius_type = [](const std::string &text) {
    x_key("alt+i");
    x_key("ctrl+a");
    x_type(text);
    x_key("Tab");
  };
  radius_type("3");
  // Shown, so the dialog has taken the change.
  EXPECT_GE(pixels_shown(shot_showing(window, typed_shown), typed_shown), SHOWN);
  EXPECT_EQ(file_contents(path("labels.txt")).find("Out of date"), std::string::npos);

  char radius[32], changed[32];
  std::snprintf(radius, sizeof radius, "%.2f", estimate.settings.radius);
  std::snprintf(changed, sizeof changed, "%.2f", estimate.settings.radius + 0.5);
  const auto factory_defaults = [] {
    x_key("alt+r");
    std::this_thread::sleep_for(std::chrono::seconds(1));
    x_key("Tab");
    x_key("Return");
  };
  struct Step
  {
    const char *what;
    std::function<void()> act;
    const std::string &line;
  };
  const Step steps[] = {
      {"Estimate", [] { x_key("alt+e"); }, current},
      {"radius changed", [&] { radius_type(changed); }, stale},
      {"radius back", [&] { radius_type(radius); }, current},
      {"factory defaults", factory_defaults, stale},
      {"Estimate again", [] { x_key("alt+e"); }, current},
  };
  for (const Step &step : steps)
    {
      step.act();
      EXPECT_TRUE(label_shown(step.line))
          << step.what << ": no label reads\n  " << step.line << "\nthe labels:\n"
          << file_contents(path("labels.txt"));
    }
  x_key("Escape");
  ended(&gimp);
}

// Reset's popover: its factory defaults put the five defaults back, its
// initial values the settings the dialog opened with, and the preview
// follows each.
TEST_F(Gimp3Dialog, ResetPutsTheDefaultsOrTheInitialValuesBackAndThePreviewFollows)
{
  const Image caller = cli(CALLER, "cli-caller.png");
  const Image defaults = cli(default_config, "cli-defaults.png");
  GimpProcess gimp;
  int pid = 0;
  const unsigned long window = dialog_open(CALLER, "reset.png", &gimp, &pid);
  ASSERT_NE(window, 0u) << session_->log();
  EXPECT_GE(pixels_shown(shot_showing(window, caller), caller), SHOWN) << session_->log();

  // Alt+R opens the popover on its first entry, "Reset to Initial Values",
  // once it has appeared; Tab moves to "Reset to Factory Defaults".
  const auto reset_popover = [] {
    x_key("alt+r");
    std::this_thread::sleep_for(std::chrono::seconds(1));
  };
  const auto factory_defaults = [&] {
    reset_popover();
    x_key("Tab");
    x_key("Return");
  };
  factory_defaults();
  Screenshot shot = shot_showing(window, defaults);
  EXPECT_GE(pixels_shown(shot, defaults), SHOWN) << session_->log();
  EXPECT_LT(pixels_shown(shot, caller), SHOWN);

  reset_popover();
  x_key("Return");
  shot = shot_showing(window, caller);
  EXPECT_GE(pixels_shown(shot, caller), SHOWN) << session_->log();
  EXPECT_LT(pixels_shown(shot, defaults), SHOWN);

  factory_defaults();
  EXPECT_GE(pixels_shown(shot_showing(window, defaults), defaults), SHOWN) << session_->log();
  x_key("alt+o");
  ended(&gimp);
  expect_stored(default_config);
  EXPECT_EQ(image_loaded(path("reset.png")).pixels, defaults.pixels);
}

// Changes of a setting that overtake slow renderings, each in the middle of
// the rendering the one before started, end with the preview of the last
// settings (the stale renderings stop after their current band and never
// show). Zoomed out to the whole of a large drawable, mat-size 25 renders
// for seconds on one thread; the wheel turned beyond the whole drawable keeps
// showing the whole of it.
TEST_F(Gimp3Dialog, ChangesDuringSlowRenderingsEndWithThePreviewOfTheLastSettings)
{
  // 8 times the preview's 400 x 300; bright, so that the filtered pixels
  // clip at 255 by an amount that depends on the settings, and the block
  // means the zoomed-out preview shows tell settings apart.
  const int width = 3200, height = 2400, k = 8;
  Image big = image_random(width, height, GIMP_RGB_IMAGE, 92);
  for (guchar &v : big.pixels)
    v = (guchar)(160 + v * 95 / 255);
  std::string error;
  ASSERT_TRUE(image_save(path("big.png"), big, &error)) << error;
  const NitidorConfig slow = {25, CALLER.radius, CALLER.gauss, CALLER.correlation, CALLER.noise};
  const NitidorConfig last = {25, 0.5, CALLER.gauss, CALLER.correlation, CALLER.noise};
  const auto sharpened = [&](const NitidorConfig &c, const std::string &out) {
    return cli_sharpened(NITIDOR_CLI, path("big.png"), path(out), c);
  };
  const Image slow_shown = reduced_image(sharpened(slow, "cli-slow.png"), k);
  const Image last_shown = reduced_image(sharpened(last, "cli-last.png"), k);
  const Image caller = sharpened(CALLER, "cli-caller.png");
  // At 100 % the preview shows the middle of the drawable.
  const Image middle = cropped_image(caller, width / 2 - 200, height / 2 - 150, 400, 300);
  const Image caller_shown = reduced_image(caller, k);

  const ThreadsSet one_thread("1");
  GimpProcess gimp;
  int pid = 0;
  const unsigned long window = dialog_open(CALLER, "stale.png", &gimp, &pid, "big.png");
  ASSERT_NE(window, 0u) << session_->log();
  const Screenshot opened = shot_showing(window, middle);
  const Match at_100 = image_match(opened, middle);
  ASSERT_GE(at_100.pixels, SHOWN) << session_->log();
  const Shown view = shown_box(opened, middle, at_100);
  x_ctrl_scroll(window, (view.x0 + view.x1) / 2 + at_100.dx, (view.y0 + view.y1) / 2 + at_100.dy,
                -8);
  EXPECT_GE(pixels_shown(shot_showing(window, caller_shown), caller_shown), SHOWN)
      << session_->log();

  x_key("alt+m");
  x_key("ctrl+a");
  x_type("25");
  x_key("Tab");
  EXPECT_GE(pixels_shown(shot_showing(window, slow_shown), slow_shown), SHOWN) << session_->log();

  const auto radius_type = [](const char *text) {
    x_key("alt+i");
    x_key("ctrl+a");
    x_type(text);
    x_key("Tab");
  };
  for (const char *radius : {"2.5", "2", "3"})
    {
      radius_type(radius);
      std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
  radius_type("0.5");
  EXPECT_EQ(pixels_shown(shot_showing(window, last_shown), last_shown),
            height / k * (width / k - (RUN - 1)))
      << session_->log();
  x_key("Escape");
  ended(&gimp);
}

TEST_F(Gimp3Dialog, CancelAndTheWindowManagersCloseLeaveTheImageAsItWas)
{
  const Image in = image_loaded(path("in.png"));
  GimpProcess gimp;
  int pid = 0;
  for (const char *leave : {"cancel", "close"})
    {
      SCOPED_TRACE(leave);
      const std::string out = std::string(leave) + ".png";
      const unsigned long window = dialog_open(CALLER, out, &gimp, &pid);
      ASSERT_NE(window, 0u) << session_->log();
      shot_showing(window, cli(CALLER, "cli.png"));
      Gimp3Dialog::leave(leave, window);
      ended(&gimp);
      EXPECT_EQ(image_loaded(path(out)).pixels, in.pixels);
    }
}

// Estimate on a large drawable, watched step by step (the plug-in stopped
// between steps): the bar beside the button shows the reading advance while
// the button is greyed out, and OK, Cancel or the window manager's close
// pressed in the middle of it stops it: OK gives the pixels of the settings
// shown, not of the estimate's.
TEST_F(Gimp3Dialog, EstimateShowsItsProgressAndLeavingMidwayKeepsTheSettingsShown)
{
  const int width = 6000, height = 800;
  std::string error;
  ASSERT_TRUE(
      image_save(path("large.png"), image_random(width, height, GIMP_RGB_IMAGE, 93), &error))
      << error;
  const Image in = image_loaded(path("large.png"));
  int status = 0;
  const NitidorConfig estimated =
      json_settings(cli_output(NITIDOR_CLI, {"estimate", path("large.png"), "--json"}, &status));
  ASSERT_EQ(status, 0);
  // Else OK could not tell the estimate's settings from those shown.
  ASSERT_NE(estimated.radius, CALLER.radius);
  const Image caller = cli_sharpened(NITIDOR_CLI, path("large.png"), path("cli.png"), CALLER);

  GimpProcess gimp;
  int pid = 0;
  for (const char *how : {"ok", "cancel", "close"})
    {
      SCOPED_TRACE(how);
      const std::string out = std::string(how) + ".png";
      const unsigned long window = dialog_open(CALLER, out, &gimp, &pid, "large.png");
      ASSERT_NE(window, 0u) << session_->log();
      const Screenshot idle = x_window_shot_settled(window, path("shot.png"), TRIES);
      std::vector<double> seen;
      Screenshot midway;
      Bar bar;
      {
        Stepped plug_in(pid);
        x_key("alt+e");
        for (int i = 0; i < 3000; i++)
          {
            plug_in.step();
            const Screenshot shot = x_window_shot(window, path("shot.png"));
            bar = bar_shown(shot);
            if (!bar.found || (!seen.empty() && bar.fraction() == seen.back()))
              continue;
            seen.push_back(bar.fraction());
            // Early enough that bands are left to read when the key arrives.
            if (seen.size() >= 3 && bar.fraction() <= 0.6)
              {
                midway = shot;
                break;
              }
          }
        ASSERT_FALSE(midway.rgb.empty())
            << "progress seen: " << ::testing::PrintToString(seen) << "\n"
            << session_->log();
        leave(how, window);
      }
      ended(&gimp);

      EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end())) << ::testing::PrintToString(seen);
      // The button, left of the bar on its row, no longer looks as it did.
      const Box button = {0, bar.y - 8, bar.x - 8, 16};
      EXPECT_NE(midway.area(button), idle.area(button));
      if (std::string(how) == "ok")
        {
          expect_stored(CALLER);
          EXPECT_EQ(image_loaded(path(out)).pixels, caller.pixels);
        }
      else
        EXPECT_EQ(image_loaded(path(out)).pixels, in.pixels);
    }
}

// A setting typed while Estimate reads the drawable (the keys reach the
// dialog between two bands) stays as typed when the estimate ends; the
// others take the estimate's.
TEST_F(Gimp3Dialog, ASettingTypedWhileEstimatingIsKept)
{
  std::string error;
  ASSERT_TRUE(image_save(path("large.png"), image_random(6000, 800, GIMP_RGB_IMAGE, 93), &error))
      << error;
  int status = 0;
  NitidorConfig expected =
      json_settings(cli_output(NITIDOR_CLI, {"estimate", path("large.png"), "--json"}, &status));
  ASSERT_EQ(status, 0);
  expected.radius = 7.5;

  GimpProcess gimp;
  int pid = 0;
  const unsigned long window = dialog_open(CALLER, "typed.png", &gimp, &pid, "large.png");
  ASSERT_NE(window, 0u) << session_->log();
  x_window_shot_settled(window, path("shot.png"), TRIES);
  {
    Stepped plug_in(pid);
    x_key("alt+e");
    bool midway = false;
    for (int i = 0; i < 3000 && !midway; i++)
      {
        plug_in.step();
        const Bar bar = bar_shown(x_window_shot(window, path("shot.png")));
        midway = bar.found && bar.fraction() <= 0.6;
      }
    ASSERT_TRUE(midway) << session_->log();
    x_key("alt+i");
    x_key("ctrl+a");
    x_type("7.5");
    x_key("Tab");
  }
  x_window_shot_settled(
      window, path("shot.png"), TRIES,
      [](const Screenshot &shot, const void *) { return !bar_shown(shot).found; }, nullptr);
  x_key("alt+o");
  ended(&gimp);
  expect_stored(expected);
}

}  // namespace
