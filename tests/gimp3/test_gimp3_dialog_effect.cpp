// The dialog's choice "Add as an effect" in the real GIMP 3 of the Debian 13
// root, on the test's X display: ticked with its mnemonic and confirmed with
// OK, the run leaves the layer's own pixels as they were and the effect
// nitidor:sharpen with the dialog's settings and stages after the filter on
// it, which a fresh GIMP finds in the saved XCF and merges to nitidor-cli's
// pixels (within one level).
#include <gtest/gtest.h>

#include <glib.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "cli/imageio.h"
#include "support/float_reference.h"
#include "support/gimp_batch.h"
#include "support/gimp_interactive.h"
#include "support/run_reference.h"

namespace
{

const NitidorConfig CALLER = {4, 1.5, 0.3, 0.7, 0.02};
// The stages the dialog shows, as an earlier session left them.
const double HALO_LIMIT = 60, STRENGTH = 70;
const int WIDTH = 120, HEIGHT = 90;

// A fresh GIMP: dialog.xcf's layer as stored (raw.bin, R'G'B' u8), its
// effects with their settings (effects.txt), then merged into merged.png.
const char CHECK_PY[] = R"py(
import gi
gi.require_version('Gimp', '3.0')
gi.require_version('Gegl', '0.4')
from gi.repository import Gimp, Gegl, Gio
img = Gimp.file_load(Gimp.RunMode.NONINTERACTIVE, Gio.File.new_for_path(WORK + 'dialog.xcf'))
layer = img.get_layers()[0]
rect = Gegl.Rectangle.new(0, 0, layer.get_width(), layer.get_height())
open(WORK + 'raw.bin', 'wb').write(layer.get_buffer().get(rect, 1.0, "R'G'B' u8", Gegl.AbyssPolicy.NONE))
lines = []
for effect in layer.get_filters():
    config = effect.get_config()
    lines.append(' '.join([effect.get_operation_name()] + [repr(config.get_property(s))
                 for s in ('mat-size', 'radius', 'gauss', 'correlation', 'noise',
                           'halo-limit', 'strength')]))
open(WORK + 'effects.txt', 'w').write('\n'.join(lines))
layer.merge_filters()
Gimp.file_save(Gimp.RunMode.NONINTERACTIVE, img, Gio.File.new_for_path(WORK + 'merged.png'), None)
)py";

class Gimp3DialogEffect : public GimpBatchTest
{
protected:
  static void SetUpTestSuite()
  {
    if (!open_session(NITIDOR_GIMP3_PLUGIN, NITIDOR_GIMP3_ROOT) ||
        !session_->install_gegl_module(NITIDOR_GIMP3_GEGL_MODULE))
      return;
    input_write("in.png", image_random(WIDTH, HEIGHT, GIMP_RGB_IMAGE, 95));
    // An empty theme file keeps GIMP 3 from complaining that none exists.
    g_file_set_contents((session_->profile_dir() + "/theme.css").c_str(), "", 0, nullptr);
  }
};

TEST_F(Gimp3DialogEffect, AddAsAnEffectLeavesThePixelsAndKeepsTheEffectWithTheSettings)
{
  if (!std::getenv("DISPLAY"))
    GTEST_SKIP() << "no X display";
  const std::string script =
      "(let* ((img (car (gimp-file-load RUN-NONINTERACTIVE " + file("in.png") +
      ")))\n"
      "       (drw (vector-ref (car (gimp-image-get-selected-drawables img)) 0)))\n"
      "  (plug-in-nitidor #:run-mode RUN-INTERACTIVE #:image img #:drawables (vector drw)"
      " #:mat-size " +
      std::to_string(CALLER.mat_size) + " #:radius " + number(CALLER.radius) + " #:gauss " +
      number(CALLER.gauss) + " #:correlation " + number(CALLER.correlation) + " #:noise " +
      number(CALLER.noise) + ")\n  (gimp-xcf-save RUN-NONINTERACTIVE img " + file("dialog.xcf") +
      "))\n";
  const std::string settings = session_->profile_dir() + "/plug-in-settings";
  g_mkdir_with_parents(settings.c_str(), 0755);
  const std::string last = "(mat-size 4)\n(radius 1.5)\n(gauss 0.3)\n(correlation 0.7)\n"
                           "(noise 0.02)\n(halo-limit " + number(HALO_LIMIT) +
                           ")\n(strength " + number(STRENGTH) + ")\n";
  ASSERT_TRUE(g_file_set_contents(
      (settings + "/GimpProcedureConfigRun-plug-in-nitidor.last").c_str(), last.c_str(), -1,
      nullptr));
  GimpProcess gimp = session_->start(script, std::getenv("DISPLAY"));
  const unsigned long window = x_window_wait("Nitidor", 0, 300);
  ASSERT_NE(window, 0u) << session_->log();
  x_window_focus(window);
  // The dialog's first rendering settles before keys arrive.
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  x_key("alt+f");
  x_window_shot_settled(window, path("dialog.png"), 50);
  x_key("Return");
  ASSERT_TRUE(session_->wait(&gimp, 120)) << session_->log();
  ASSERT_EQ(0, WEXITSTATUS(gimp.status)) << session_->log();
  log_ = run_python(CHECK_PY);

  const Image in = image_loaded(path("in.png"));
  const std::string raw = file_contents(path("raw.bin"));
  EXPECT_TRUE(std::vector<guchar>(raw.begin(), raw.end()) == in.pixels) << log_;

  std::vector<std::string> found;
  gchar **words = g_strsplit(file_contents(path("effects.txt")).c_str(), " ", -1);
  for (gchar **w = words; *w; w++)
    found.push_back(*w);
  g_strfreev(words);
  ASSERT_EQ(8u, found.size()) << log_;
  EXPECT_EQ("nitidor:sharpen", found[0]);
  // GIMP 3.0's XCF keeps real-valued properties in single precision.
  const double want[] = {(double)CALLER.mat_size, CALLER.radius, CALLER.gauss, CALLER.correlation,
                         CALLER.noise, HALO_LIMIT, STRENGTH};
  for (int i = 0; i < 7; i++)
    EXPECT_EQ((double)(float)want[i], g_ascii_strtod(found[i + 1].c_str(), nullptr)) << i;

  const Image cli =
      cli_sharpened(NITIDOR_CLI, path("in.png"), path("cli.png"), CALLER,
                    {"--halo-limit", number(HALO_LIMIT), "--strength", number(STRENGTH)});
  const Image merged = image_loaded(path("merged.png"));
  ASSERT_EQ(cli.pixels.size(), merged.pixels.size()) << log_;
  int worst = 0;
  for (size_t i = 0; i < cli.pixels.size(); i++)
    worst = std::max(worst, std::abs((int)cli.pixels[i] - (int)merged.pixels[i]));
  EXPECT_LE(worst, 1);
  EXPECT_NE(merged.pixels, in.pixels);
}

}  // namespace
