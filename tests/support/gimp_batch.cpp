/*
 * Runs the plug-in inside a real GIMP in one batch per suite and compares the images it saves with
 * the reference model and with the command-line program. A suite first opens the shared session,
 * then builds and runs its script, which writes named results and PNG files; the individual tests
 * only read those afterwards. The script builders and the checking functions are pairs that agree
 * on result names, file names and geometry, so a change to one needs the same change in the other.
 */
#include "support/gimp_batch.h"

#include <glib.h>

#include <cstdio>
#include <fstream>

#include "support/run_reference.h"

// The names become part of the result and file names, such as full-rgba.png, so each must be
// unique.
const Layout LAYOUTS[4] = {{"rgb", GIMP_RGB_IMAGE},
                           {"rgba", GIMP_RGBA_IMAGE},
                           {"gray", GIMP_GRAY_IMAGE},
                           {"graya", GIMP_GRAYA_IMAGE}};

// Seventeen significant digits bring a double back exactly when parsed, so GIMP and the
// command-line program compute with identical settings. The longest such text has 24 characters,
// which fits the buffer.
std::string number(double value)
{
  char text[32];
  std::snprintf(text, sizeof text, "%.17g", value);
  return text;
}

std::string settings_scm(const NitidorConfig &c)
{
  return std::to_string(c.mat_size) + " " + number(c.radius) + " " + number(c.gauss) + " " +
         number(c.correlation) + " " + number(c.noise);
}

void cli_sharpen(const std::string &cli, const std::string &in, const std::string &out,
                 const NitidorConfig &c, const std::vector<std::string> &extra)
{
  // The tests run the same output again.
  std::vector<std::string> args = {cli,
                                   "sharpen",
                                   "--overwrite",
                                   in,
                                   out,
                                   "--mat-size",
                                   std::to_string(c.mat_size),
                                   "--radius",
                                   number(c.radius),
                                   "--gauss",
                                   number(c.gauss),
                                   "--correlation",
                                   number(c.correlation),
                                   "--noise",
                                   number(c.noise)};
  args.insert(args.end(), extra.begin(), extra.end());
  cli_command(args);
}

void cli_command(std::vector<std::string> args)
{
  // The pointers refer to the strings in args, which is taken by value so they are writable; args
  // must not change until the program has run.
  std::vector<gchar *> argv;
  for (std::string &arg : args)
    argv.push_back(arg.data());
  argv.push_back(nullptr);
  // Starting at -1 makes a program that could not be started fail the status check as well.
  gint status = -1;
  gchar *errors = nullptr;
  // No path search is requested, so the first argument has to be the program's path, not just its
  // name.
  EXPECT_TRUE(g_spawn_sync(nullptr, argv.data(), nullptr, G_SPAWN_STDOUT_TO_DEV_NULL, nullptr,
                           nullptr, nullptr, &errors, &status, nullptr));
  EXPECT_EQ(status, 0) << errors;
  g_free(errors);
}

Image cli_sharpened(const std::string &cli, const std::string &in, const std::string &out,
                    const NitidorConfig &c, const std::vector<std::string> &extra)
{
  cli_sharpen(cli, in, out, c, extra);
  return image_loaded(out);
}

GimpSession *GimpBatchTest::session_ = nullptr;
std::string GimpBatchTest::gimp3_root_;
std::string GimpBatchTest::log_;
std::map<std::string, std::string> GimpBatchTest::results_;

// Without GIMP the session stays null. One that opened badly is kept, so that SetUp can report its
// error for each test.
bool GimpBatchTest::open_session(const std::string &plugin_path, const std::string &gimp3_root)
{
  gimp3_root_ = gimp3_root;
  if (!gimp_installed(gimp3_root))
    return false;
  session_ = new GimpSession(plugin_path, gimp3_root);
  return session_->ok();
}

// The script comes as a function because building it may need the session, for the prelude or for
// file paths, and the session exists only after open_session.
void GimpBatchTest::run_suite(const std::string &plugin_path, std::string (*script)(),
                              const std::string &gimp3_root)
{
  if (!open_session(plugin_path, gimp3_root))
    return;
  log_ = session_->run_batch(script());
  results_ = session_->results();
}

void GimpBatchTest::TearDownTestSuite()
{
  delete session_;
  // Cleared so that a later suite in the same process does not find a dangling pointer.
  session_ = nullptr;
}

void GimpBatchTest::SetUp()
{
  // This check must come before the session is used, which is null when GIMP is not installed.
  // Skipping returns from SetUp at once.
  if (!gimp_installed(gimp3_root_))
    GTEST_SKIP() << "gimp is not installed";
  ASSERT_TRUE(session_->ok()) << session_->error();
}

// Gives both GIMP versions the same three helpers, load-image, active and save, so the test
// scripts need not know which one runs them. The GIMP 3 save exports the image and ignores its drw
// argument. The compression levels differ, but PNG is lossless, so the pixels do not.
std::string GimpBatchTest::script_prelude()
{
  if (session_->gimp3())
    return session_->results_prelude() + R"scm(
(define (load-image name) (car (gimp-file-load RUN-NONINTERACTIVE name)))
(define (active img) (vector-ref (car (gimp-image-get-selected-drawables img)) 0))
(define (save img drw name)
  (file-png-export #:run-mode RUN-NONINTERACTIVE #:image img #:file name
                   #:save-transparent TRUE #:compression 1))
)scm";
  return session_->results_prelude() + R"scm(
(define (load-image name) (car (gimp-file-load RUN-NONINTERACTIVE name name)))
(define (active img) (car (gimp-image-get-active-drawable img)))
(define (save img drw name) (file-png-save RUN-NONINTERACTIVE img drw name name 0 9 0 0 0 0 0))
)scm";
}

std::string GimpBatchTest::result(const std::string &name)
{
  const auto found = results_.find(name);
  // A name the script never reached yields text that differs from "ok", so a batch that stopped
  // early fails the checks instead of passing unnoticed.
  return found == results_.end() ? "(not reported)" : found->second;
}

Image GimpBatchTest::output(const std::string &name) { return image_loaded(path(name)); }

std::string GimpBatchTest::run_python(const std::string &code)
{
  const std::string work = session_->script_path("");
  // The code goes through a file so that only a short exec line has to be quoted for Scheme. The
  // temporary stream closes at the end of this statement, so the file is complete before GIMP
  // reads it.
  std::ofstream(path("run.py")) << "WORK = " << scheme_string(work) << "\n" << code;
  return session_->run_batch("(python-fu-eval #:run-mode RUN-NONINTERACTIVE #:script " +
                             scheme_string("exec(open('" + work + "run.py').read())") + ")");
}

void GimpBatchTest::input_write(const std::string &name, const Image &image)
{
  std::string error;
  if (!image_save(path(name), image, &error))
    ADD_FAILURE() << error;
}

// The text expects a Scheme variable img in scope. The rectangle is in image coordinates, which
// differ from the layer's own when the layer has an offset.
std::string GimpBatchTest::select_scm(const reference::Rect &r)
{
  return "(gimp-image-select-rectangle img CHANNEL-OP-REPLACE " + std::to_string(r.x) + " " +
         std::to_string(r.y) + " " + std::to_string(r.width) + " " + std::to_string(r.height) + ")";
}

// Writes one random input per layout and returns the script for two runs on each, over the whole
// layer and within the selection. The call is Scheme text that may use img and drw. Each run loads
// the file afresh, so the selection run does not start from pixels already filtered.
std::string GimpBatchTest::layout_runs_scm(const std::string &call, int width, int height,
                                           const reference::Rect &selection, unsigned seed)
{
  std::string s;
  for (const Layout &layout : LAYOUTS)
    {
      const std::string name = layout.name;
      const std::string in = "in-" + name + ".png";
      // Each layout gets its own seed: starting from 7, the four pictures use 7, 8, 9 and 10.
      input_write(in, image_random(width, height, layout.type, seed++));
      // The image is marked clean just before the call and its dirty state read right after, so
      // the reported state reflects the call alone.
      s += "(try \"full-" + name + "\" (lambda () (let* ((img (load-image " + file(in) +
           ")) (drw (active img)))\n  (gimp-image-clean-all img)\n  " + call +
           "\n  (report \"dirty-" + name +
           "\" (number->string (car (gimp-image-is-dirty img))))\n  (save img drw " +
           file("full-" + name + ".png") + "))))\n";
      s += "(try \"selection-" + name + "\" (lambda () (let* ((img (load-image " + file(in) +
           ")) (drw (active img)))\n  " + select_scm(selection) + "\n  " + call +
           "\n  (save img drw " + file("selection-" + name + ".png") + "))))\n";
    }
  return s;
}

// Places a 120 x 90 layer at (50, 40) on a 200 x 150 canvas and selects the canvas's top left 100
// x 80, so the selection covers only part of the layer and begins outside it.
std::string GimpBatchTest::offset_run_scm(const std::string &call, unsigned seed)
{
  input_write("in-offset.png", image_random(120, 90, GIMP_RGB_IMAGE, seed));
  // GIMP 3 exports the whole image: the layer then fills the canvas.
  return "(try \"offset\" (lambda () (let* ((img (car (gimp-image-new 200 150 RGB)))\n"
         "  (drw (car (gimp-file-load-layer RUN-NONINTERACTIVE img " +
         file("in-offset.png") +
         "))))\n"
         "  (gimp-image-insert-layer img drw 0 0)\n"
         "  (gimp-layer-set-offsets drw 50 40)\n  " +
         select_scm({0, 0, 100, 80}) + "\n  " + call +
         "\n  (gimp-image-resize-to-layers img)\n  (save img drw " + file("offset.png") + "))))\n";
}

void GimpBatchTest::expect_undo_steps()
{
  for (const Layout &layout : LAYOUTS)
    EXPECT_EQ(result(std::string("dirty-") + layout.name), "1") << layout.name;
}

void GimpBatchTest::expect_offset_run(const NitidorConfig &settings, int tile)
{
  ASSERT_EQ(result("offset"), "ok") << log_;
  // The selection ends at (100, 80) on the canvas and the layer starts at (50, 40), so in layer
  // coordinates the filtered part is 50 x 40 at (0, 0). The rest of the layer must be unchanged.
  EXPECT_EQ(output("offset.png").pixels,
            expected_run(as_reference(output("in-offset.png")), settings, {0, 0, 50, 40}, tile));
}

void GimpBatchTest::expect_layout_runs(const Layout &layout, const NitidorConfig &settings,
                                       const reference::Rect &selection, int tile,
                                       const std::string &cli)
{
  const std::string name = layout.name;
  SCOPED_TRACE(name);
  const std::string in = "in-" + name + ".png";
  // The source is read back from the file GIMP loaded, so the check needs neither the seed nor the
  // random generator.
  const Image src = output(in);
  // Both runs must have reported success before any output is opened; otherwise a missing file
  // would hide the real cause, which the log shows.
  ASSERT_EQ(result("full-" + name), "ok") << log_;
  ASSERT_EQ(result("selection-" + name), "ok") << log_;

  const Image full = output("full-" + name + ".png");
  EXPECT_EQ(full.type, layout.type);
  // The output is checked twice, against the independent model here and against the command-line
  // program next, so an error the plug-in and the program share still shows up.
  EXPECT_EQ(full.pixels,
            expected_run(as_reference(src), settings, {0, 0, src.width, src.height}, tile));
  EXPECT_EQ(full.pixels,
            cli_sharpened(cli, path(in), path("cli-full-" + name + ".png"), settings).pixels);

  const Image selected = output("selection-" + name + ".png");
  EXPECT_EQ(selected.pixels, expected_run(as_reference(src), settings, selection, tile));
  // The program gets the selection as x, y, width and height, in the same order as the script's
  // selection call.
  EXPECT_EQ(selected.pixels,
            cli_sharpened(cli, path(in), path("cli-selection-" + name + ".png"), settings,
                          {"--rect", std::to_string(selection.x), std::to_string(selection.y),
                           std::to_string(selection.width), std::to_string(selection.height)})
                .pixels);
}
