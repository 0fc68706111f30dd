// The GIMP 3 plug-in on images deeper than 8 bits, in the real GIMP 3 of the
// Debian 13 root: a 16-bit gamma-encoded image filtered whole and a linear
// float image through a selection, judged by the float reference on the
// values the plug-in read; and 16-bit PNG and floating-point TIFF files
// filtered as nitidor-cli filters the same files. Python-Fu converts the
// images and reads their values in the format the plug-in uses for that
// precision.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "cli/imageio.h"
#include "settings/config.h"
#include "support/float_reference.h"
#include "support/gimp_batch.h"
#include "support/run_reference.h"

namespace
{

const NitidorConfig SETTINGS = {4, 1.5, 0.3, 0.7, 0.02};
const int WIDTH = 90, HEIGHT = 70;

struct Precision
{
  const char *name;      // Gimp.Precision
  const char *format;    // what the plug-in reads and writes
  bool clamped;          // the storage keeps 0 .. 1 only
  reference::Rect area;  // the selection, or the whole image
  double tolerance;      // of the storage, relative to 1
};
const Precision PRECISIONS[] = {
    {"U16_NON_LINEAR", "R'G'B'A float", true, {0, 0, WIDTH, HEIGHT}, 1.0 / 65535},
    {"FLOAT_LINEAR", "RGBA float", false, {30, 10, 45, 50}, 1e-6},
};

// Python-Fu's imports, dump(layer, format, name), which writes the layer's
// values in the format as raw floats into the work folder, and
// nitidor(img, layer), which runs the plug-in on it with SETTINGS.
const char DUMP_PY[] = R"py(
import gi
gi.require_version('Gimp', '3.0')
gi.require_version('Gegl', '0.4')
from gi.repository import Gimp, Gegl, Gio
def dump(layer, fmt, name):
    rect = Gegl.Rectangle.new(0, 0, layer.get_width(), layer.get_height())
    data = layer.get_buffer().get(rect, 1.0, fmt, Gegl.AbyssPolicy.NONE)
    open(WORK + name, 'wb').write(data)
def nitidor(img, layer):
    proc = Gimp.get_pdb().lookup_procedure('plug-in-nitidor')
    config = proc.create_config()
    config.set_property('run-mode', Gimp.RunMode.NONINTERACTIVE)
    config.set_property('image', img)
    config.set_core_object_array('drawables', [layer])
    for name, value in SETTINGS:
        config.set_property(name, value)
    return proc.run(config).index(0).value_nick
)py";

const char DEEP_PY[] = R"py(
for precision, fmt, x, y, w, h in CASES:
    img = Gimp.file_load(Gimp.RunMode.NONINTERACTIVE, Gio.File.new_for_path(WORK + 'in.png'))
    img.convert_precision(getattr(Gimp.Precision, precision))
    if w < img.get_width() or h < img.get_height():
        img.select_rectangle(Gimp.ChannelOps.REPLACE, x, y, w, h)
    layer = img.get_layers()[0]
    dump(layer, fmt, precision + '-before.raw')
    open(WORK + precision + '-status.txt', 'w').write(nitidor(img, layer))
    dump(layer, fmt, precision + '-after.raw')
)py";

std::string settings_py()
{
  return "SETTINGS = [('mat-size', " + std::to_string(SETTINGS.mat_size) + "), ('radius', " +
         number(SETTINGS.radius) + "), ('gauss', " + number(SETTINGS.gauss) +
         "), ('correlation', " + number(SETTINGS.correlation) + "), ('noise', " +
         number(SETTINGS.noise) + ")]\n";
}

class Gimp3Deep : public GimpBatchTest
{
protected:
  static void SetUpTestSuite()
  {
    if (!open_session(NITIDOR_GIMP3_PLUGIN, NITIDOR_GIMP3_ROOT))
      return;
    std::string error;
    if (!image_save(path("in.png"), image_random(WIDTH, HEIGHT, GIMP_RGBA_IMAGE, 500), &error))
      ADD_FAILURE() << error;
    std::string code = "CASES = [";
    for (const Precision &p : PRECISIONS)
      code += std::string("('") + p.name + "', \"" + p.format + "\", " + std::to_string(p.area.x) +
              ", " + std::to_string(p.area.y) + ", " + std::to_string(p.area.width) + ", " +
              std::to_string(p.area.height) + "), ";
    code += "]\n";
    log_ = run_python(code + settings_py() + DUMP_PY + DEEP_PY);
  }

  // The floats GIMP wrote, RGBA or RGB, as the float reference holds pixels.
  static float_reference::Image values(const std::string &name, int nchannels = 4)
  {
    float_reference::Image image;
    image.width = WIDTH;
    image.height = HEIGHT;
    image.nchannels = nchannels;
    image.ncolors = 3;
    const std::string bytes = file_contents(path(name));
    std::vector<float> floats(bytes.size() / sizeof(float));
    std::copy(bytes.begin(), bytes.begin() + floats.size() * sizeof(float),
              reinterpret_cast<char *>(floats.data()));
    image.pixels.assign(floats.begin(), floats.end());
    return image;
  }
};

// Makes the deep files from in-rgb.png: 16-bit perceptual PNG, linear
// floating-point TIFF, each as GIMP exports that precision.
const char FILES_PY[] = R"py(
import gi
gi.require_version('Gimp', '3.0')
from gi.repository import Gimp, Gio
for precision, name in FILES:
    img = Gimp.file_load(Gimp.RunMode.NONINTERACTIVE, Gio.File.new_for_path(WORK + 'in-rgb.png'))
    img.convert_precision(getattr(Gimp.Precision, precision))
    Gimp.file_save(Gimp.RunMode.NONINTERACTIVE, img, Gio.File.new_for_path(WORK + name), None)
)py";

// Filters each deep file in GIMP and dumps its values before and after, and
// those of nitidor-cli's result of the same file.
const char FILES_RUN_PY[] = R"py(
def load(name):
    return Gimp.file_load(Gimp.RunMode.NONINTERACTIVE, Gio.File.new_for_path(WORK + name))
# The values as stored, whether the image is linear or perceptual.
def stored(img):
    nick = img.get_precision().value_nick
    return ("R'G'B'" if 'non-linear' in nick or 'perceptual' in nick else 'RGB') + ' float'
for precision, name in FILES:
    img = load(name)
    layer = img.get_layers()[0]
    dump(layer, stored(img), name + '-before.raw')
    open(WORK + name + '-status.txt', 'w').write(nitidor(img, layer))
    dump(layer, stored(img), name + '-gimp.raw')
    cli = load('cli-' + name)
    open(WORK + name + '-cli-precision.txt', 'w').write(cli.get_precision().value_nick)
    dump(cli.get_layers()[0], stored(cli), name + '-cli.raw')
)py";

struct DeepFile
{
  const char *precision;  // Gimp.Precision of the image exported
  const char *name;
  const char *cli_depth;  // of nitidor-cli's file, as GIMP names precisions
  double tolerance;       // of the storage, relative to 1
};
const DeepFile FILES[] = {
    {"U16_NON_LINEAR", "deep16.png", "u16", 1.0 / 65535},
    {"FLOAT_LINEAR", "deepf.tif", "float", 1e-6},
};

class Gimp3DeepFiles : public Gimp3Deep
{
protected:
  static void SetUpTestSuite()
  {
    if (!open_session(NITIDOR_GIMP3_PLUGIN, NITIDOR_GIMP3_ROOT))
      return;
    std::string error;
    if (!image_save(path("in-rgb.png"), image_random(WIDTH, HEIGHT, GIMP_RGB_IMAGE, 501), &error))
      ADD_FAILURE() << error;
    std::string files = "FILES = [";
    for (const DeepFile &f : FILES)
      files += std::string("('") + f.precision + "', '" + f.name + "'), ";
    files += "]\n";
    log_ = run_python(files + FILES_PY);
    for (const DeepFile &f : FILES)
      cli_sharpen(NITIDOR_CLI, path(f.name), path(std::string("cli-") + f.name), SETTINGS);
    log_ += run_python(files + settings_py() + DUMP_PY + FILES_RUN_PY);
  }
};

TEST_F(Gimp3Deep, DeepImagesAreFilteredAsTheFloatReferenceWithinTheirStorage)
{
  const reference::Filter filter = designed_filter(SETTINGS);
  for (const Precision &p : PRECISIONS)
    {
      SCOPED_TRACE(p.name);
      EXPECT_EQ(file_contents(path(std::string(p.name) + "-status.txt")), "success") << log_;
      const float_reference::Image before = values(std::string(p.name) + "-before.raw");
      const float_reference::Image after = values(std::string(p.name) + "-after.raw");
      ASSERT_EQ(before.pixels.size(), (size_t)WIDTH * HEIGHT * 4) << log_;
      ASSERT_EQ(after.pixels.size(), before.pixels.size());

      const float_reference::Image expected =
          float_reference::expected_image(before, filter, p.area);
      double worst = 0;
      int changed = 0;
      for (size_t i = 0; i < expected.pixels.size(); i++)
        {
          double value = expected.pixels[i];
          if (p.clamped)
            value = std::clamp(value, 0.0, 1.0);
          worst =
              std::max(worst, std::fabs(after.pixels[i] - value) / std::max(1.0, std::fabs(value)));
          changed += after.pixels[i] != before.pixels[i];
        }
      EXPECT_LE(worst, p.tolerance);
      // The filter did act: most colour values moved.
      EXPECT_GT(changed, p.area.width * p.area.height);
    }
}

TEST_F(Gimp3DeepFiles, SixteenBitAndFloatFilesAreFilteredAsNitidorCliFiltersThem)
{
  for (const DeepFile &f : FILES)
    {
      SCOPED_TRACE(f.name);
      const std::string name = f.name;
      EXPECT_EQ(file_contents(path(name + "-status.txt")), "success") << log_;
      // nitidor-cli kept the file's depth. (GIMP takes its floating-point
      // TIFF for a perceptual one, where it took its own for linear: the
      // values are compared as stored.)
      EXPECT_EQ(file_contents(path(name + "-cli-precision.txt")).rfind(f.cli_depth, 0), 0u)
          << file_contents(path(name + "-cli-precision.txt"));
      const float_reference::Image before = values(name + "-before.raw", 3);
      const float_reference::Image gimp = values(name + "-gimp.raw", 3);
      const float_reference::Image cli = values(name + "-cli.raw", 3);
      ASSERT_EQ(gimp.pixels.size(), (size_t)WIDTH * HEIGHT * 3) << log_;
      ASSERT_EQ(cli.pixels.size(), gimp.pixels.size());
      double worst = 0;
      int changed = 0;
      for (size_t i = 0; i < gimp.pixels.size(); i++)
        {
          worst = std::max(worst, std::fabs(gimp.pixels[i] - cli.pixels[i]) /
                                      std::max(1.0, std::fabs(cli.pixels[i])));
          changed += gimp.pixels[i] != before.pixels[i];
        }
      EXPECT_LE(worst, f.tolerance);
      EXPECT_GT(changed, WIDTH * HEIGHT);
    }
}

}  // namespace
