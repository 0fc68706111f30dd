// The GEGL operation nitidor:sharpen as a non-destructive effect in the real
// GIMP 3 of the Debian 13 root, driven by Python-Fu: on RGB, RGBA, grey and
// grey-with-alpha layers at 8 bits, 16 bits and floating point, with and
// without a selection, one GIMP adds the effect with the settings through
// gimp-drawable-filter-new, appends it (the layer's own pixels stay as they
// were) and saves an XCF; a fresh GIMP opens the XCF, finds the effect with
// the same settings, merges it and exports the result, which is what
// nitidor-cli makes of the exported pixels (with a selection, --rect of its
// box: GIMP hands the effect the whole layer and keeps the result inside the
// selection), within one level at 8 and 16 bits and 1e-6 in floating point.
// The floating-point image is a gamma-encoded one: GIMP exports a linear
// one's TIFF with gamma-encoded values, which nitidor-cli filters as stored;
// a linear one is judged by the float reference on its values in GIMP.
// On each layout at 8 bits the effect with a straight motion as well is
// nitidor-cli's result with the same motion.
#include <gtest/gtest.h>

#include <glib.h>

#include <algorithm>
#include <string>
#include <vector>

#include "cli/imageio.h"
#include "support/deep_file.h"
#include "support/float_reference.h"
#include "support/gimp_batch.h"
#include "support/run_reference.h"

namespace
{

const NitidorConfig SETTINGS = {6, 1.5, 0.3, 0.7, 0.02};
const int WIDTH = 70, HEIGHT = 52;
const reference::Rect SELECTION = {17, 9, 38, 30};
// Exact in single precision, as GIMP keeps the effect's values.
const double MOTION_LENGTH = 7.5, MOTION_ANGLE = 30;

struct Depth
{
  const char *precision;  // Gimp.Precision
  const char *extension;
  double max;  // of the stored integers, 0 for floating point
};
const Depth DEPTHS[] = {{"U8_NON_LINEAR", ".png", 255},
                        {"U16_NON_LINEAR", ".png", 65535},
                        {"FLOAT_NON_LINEAR", ".tif", 0}};

// For each case (NAME, FILE, PRECISION, EXTENSION, SELECTED, MOTION): the
// layer of FILE at PRECISION, exported as in-NAME and with SELECTED
// selected, gets the effect with SETTINGS and the MOTION's properties; the
// layer's values before and
// after are compared, and the image is saved as NAME.xcf.
const char ADD_PY[] = R"py(
import gi
gi.require_version('Gimp', '3.0')
gi.require_version('Gegl', '0.4')
from gi.repository import Gimp, Gegl, Gio
def gfile(name):
    return Gio.File.new_for_path(WORK + name)
def values(layer):
    rect = Gegl.Rectangle.new(0, 0, layer.get_width(), layer.get_height())
    return layer.get_buffer().get(rect, 1.0, None, Gegl.AbyssPolicy.NONE)
for name, source, precision, ext, selected, motion in CASES:
    img = Gimp.file_load(Gimp.RunMode.NONINTERACTIVE, gfile(source))
    img.convert_precision(getattr(Gimp.Precision, precision))
    Gimp.file_save(Gimp.RunMode.NONINTERACTIVE, img, gfile('in-' + name + ext), None)
    if selected:
        img.select_rectangle(Gimp.ChannelOps.REPLACE, *SELECTION)
    layer = img.get_layers()[0]
    before = values(layer)
    effect = Gimp.DrawableFilter.new(layer, 'nitidor:sharpen', 'Nitidor')
    config = effect.get_config()
    for setting, value in SETTINGS + motion:
        config.set_property(setting, value)
    effect.update()
    layer.append_filter(effect)
    untouched = values(layer) == before
    open(WORK + name + '-untouched.txt', 'w').write(str(untouched))
    Gimp.file_save(Gimp.RunMode.NONINTERACTIVE, img, gfile(name + '.xcf'), None)
)py";

// A fresh GIMP: each NAME.xcf's effects, their operation and settings, then
// the effect merged and the image exported as out-NAME.
const char MERGE_PY[] = R"py(
import gi
gi.require_version('Gimp', '3.0')
from gi.repository import Gimp, Gio
for name, source, precision, ext, selected, motion in CASES:
    img = Gimp.file_load(Gimp.RunMode.NONINTERACTIVE, Gio.File.new_for_path(WORK + name + '.xcf'))
    layer = img.get_layers()[0]
    found = []
    for effect in layer.get_filters():
        config = effect.get_config()
        found.append(effect.get_operation_name() + ' ' +
                     ' '.join(repr(config.get_property(s)) for s, v in SETTINGS + motion))
    open(WORK + name + '-effects.txt', 'w').write('\n'.join(found))
    layer.merge_filters()
    Gimp.file_save(Gimp.RunMode.NONINTERACTIVE, img, Gio.File.new_for_path(WORK + 'out-' + name + ext), None)
)py";

// A linear floating-point image, filtered in linear light: its RGBA float
// values before the effect and (in the fresh GIMP) after merging it.
const char LINEAR_ADD_PY[] = R"py(
img = Gimp.file_load(Gimp.RunMode.NONINTERACTIVE, gfile('in-rgba.png'))
img.convert_precision(Gimp.Precision.FLOAT_LINEAR)
layer = img.get_layers()[0]
rect = Gegl.Rectangle.new(0, 0, layer.get_width(), layer.get_height())
open(WORK + 'linear-before.raw', 'wb').write(layer.get_buffer().get(rect, 1.0, 'RGBA float', Gegl.AbyssPolicy.NONE))
effect = Gimp.DrawableFilter.new(layer, 'nitidor:sharpen', 'Nitidor')
config = effect.get_config()
for setting, value in SETTINGS:
    config.set_property(setting, value)
effect.update()
layer.append_filter(effect)
Gimp.file_save(Gimp.RunMode.NONINTERACTIVE, img, gfile('linear.xcf'), None)
)py";

const char LINEAR_MERGE_PY[] = R"py(
gi.require_version('Gegl', '0.4')
from gi.repository import Gegl
img = Gimp.file_load(Gimp.RunMode.NONINTERACTIVE, Gio.File.new_for_path(WORK + 'linear.xcf'))
layer = img.get_layers()[0]
layer.merge_filters()
rect = Gegl.Rectangle.new(0, 0, layer.get_width(), layer.get_height())
open(WORK + 'linear-after.raw', 'wb').write(layer.get_buffer().get(rect, 1.0, 'RGBA float', Gegl.AbyssPolicy.NONE))
)py";

// RGBA floats GIMP wrote, as the float reference holds pixels.
float_reference::Image rgba_floats(const std::string &bytes)
{
  float_reference::Image image;
  image.width = WIDTH;
  image.height = HEIGHT;
  image.nchannels = 4;
  image.ncolors = 3;
  std::vector<float> floats(bytes.size() / sizeof(float));
  std::copy(bytes.begin(), bytes.begin() + floats.size() * sizeof(float),
            reinterpret_cast<char *>(floats.data()));
  image.pixels.assign(floats.begin(), floats.end());
  return image;
}

std::string settings_py()
{
  return "SETTINGS = [('mat-size', " + std::to_string(SETTINGS.mat_size) + "), ('radius', " +
         number(SETTINGS.radius) + "), ('gauss', " + number(SETTINGS.gauss) +
         "), ('correlation', " + number(SETTINGS.correlation) + "), ('noise', " +
         number(SETTINGS.noise) + ")]\n";
}

struct Case
{
  std::string name;
  const Layout *layout;
  const Depth *depth;
  bool selected;
  bool motion;
};

std::vector<Case> cases()
{
  std::vector<Case> all;
  for (const Layout &layout : LAYOUTS)
    {
      for (const Depth &depth : DEPTHS)
        for (bool selected : {false, true})
          all.push_back({std::string(layout.name) + "-" + depth.precision +
                             (selected ? "-sel" : ""),
                         &layout, &depth, selected, false});
      all.push_back({std::string(layout.name) + "-motion", &layout, &DEPTHS[0], false, true});
    }
  return all;
}

std::string motion_py(const Case &c)
{
  return c.motion ? "[('motion-length', " + number(MOTION_LENGTH) + "), ('motion-angle', " +
                        number(MOTION_ANGLE) + ")]"
                  : "[]";
}

// A file's values: 8-bit ones through the CLI's reader, deeper ones through
// libpng and libtiff directly.
float_reference::Image file_values(const std::string &path, const Depth &depth)
{
  if (depth.max != 255)
    return deep_file::read(path).values;
  const Image image = image_loaded(path);
  float_reference::Image values;
  values.width = image.width;
  values.height = image.height;
  values.nchannels = image_bpp(image);
  values.ncolors = values.nchannels > 2 ? 3 : 1;
  for (guchar byte : image.pixels)
    values.pixels.push_back(byte / 255.0);
  return values;
}

class Gimp3Effect : public GimpBatchTest
{
protected:
  static void SetUpTestSuite()
  {
    if (!open_session(NITIDOR_GIMP3_PLUGIN, NITIDOR_GIMP3_ROOT) ||
        !session_->install_gegl_module(NITIDOR_GIMP3_GEGL_MODULE))
      return;
    std::string code = "CASES = [";
    unsigned seed = 600;
    for (const Layout &layout : LAYOUTS)
      input_write(std::string("in-") + layout.name + ".png",
                  image_random(WIDTH, HEIGHT, layout.type, seed++));
    for (const Case &c : cases())
      code += "('" + c.name + "', 'in-" + c.layout->name + ".png', '" + c.depth->precision +
              "', '" + c.depth->extension + "', " + (c.selected ? "True" : "False") + ", " +
              motion_py(c) + "), ";
    code += "]\nSELECTION = (" + std::to_string(SELECTION.x) + ", " + std::to_string(SELECTION.y) +
            ", " + std::to_string(SELECTION.width) + ", " + std::to_string(SELECTION.height) +
            ")\n" + settings_py();
    log_ = run_python(code + ADD_PY + LINEAR_ADD_PY);
    log_ += run_python(code + MERGE_PY + LINEAR_MERGE_PY);
  }
};

TEST_F(Gimp3Effect, TheEffectIsKeptInTheXcfAndMergesToNitidorClisPixels)
{
  for (const Case &c : cases())
    {
      SCOPED_TRACE(c.name);
      const std::string ext = c.depth->extension;
      EXPECT_EQ("True", file_contents(path(c.name + "-untouched.txt"))) << log_;
      // One effect with the settings given. GIMP 3.0's XCF keeps real-valued
      // properties in single precision: so are they read back.
      std::vector<std::string> found;
      gchar **words = g_strsplit(file_contents(path(c.name + "-effects.txt")).c_str(), " ", -1);
      for (gchar **w = words; *w; w++)
        found.push_back(*w);
      g_strfreev(words);
      std::vector<double> want = {(double)SETTINGS.mat_size, SETTINGS.radius, SETTINGS.gauss,
                                  SETTINGS.correlation, SETTINGS.noise};
      if (c.motion)
        want.insert(want.end(), {MOTION_LENGTH, MOTION_ANGLE});
      ASSERT_EQ(want.size() + 1, found.size()) << log_;
      EXPECT_EQ("nitidor:sharpen", found[0]);
      for (size_t i = 0; i < want.size(); i++)
        EXPECT_EQ((double)(float)want[i], g_ascii_strtod(found[i + 1].c_str(), nullptr)) << i;

      const float_reference::Image in = file_values(path("in-" + c.name + ext), *c.depth);
      const float_reference::Image out = file_values(path("out-" + c.name + ext), *c.depth);
      ASSERT_EQ(in.pixels.size(), (size_t)WIDTH * HEIGHT * in.nchannels) << log_;
      const std::vector<std::string> rect = {
          "--rect", std::to_string(SELECTION.x), std::to_string(SELECTION.y),
          std::to_string(SELECTION.width), std::to_string(SELECTION.height)};
      const std::vector<std::string> motion = {"--motion-length", number(MOTION_LENGTH),
                                               "--motion-angle", number(MOTION_ANGLE)};
      cli_sharpen(NITIDOR_CLI, path("in-" + c.name + ext), path("cli-" + c.name + ext), SETTINGS,
                  c.selected ? rect : c.motion ? motion : std::vector<std::string>());
      const float_reference::Image expected = file_values(path("cli-" + c.name + ext), *c.depth);
      EXPECT_EQ("", float_reference::first_difference(expected, out, c.depth->max, 1e-6));
      EXPECT_NE(in.pixels, out.pixels);
    }
}

TEST_F(Gimp3Effect, ALinearImageIsFilteredInLinearLightAsTheFloatReferenceFiltersIt)
{
  const float_reference::Image before = rgba_floats(file_contents(path("linear-before.raw")));
  const float_reference::Image after = rgba_floats(file_contents(path("linear-after.raw")));
  ASSERT_EQ(before.pixels.size(), (size_t)WIDTH * HEIGHT * 4) << log_;
  EXPECT_EQ("", float_reference::first_difference(
                    float_reference::expected_image(before, designed_filter(SETTINGS),
                                                    {0, 0, WIDTH, HEIGHT}),
                    after, 0, 1e-6));
  EXPECT_NE(before.pixels, after.pixels);
}

}  // namespace
