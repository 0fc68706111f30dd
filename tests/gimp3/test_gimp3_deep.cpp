// The GIMP 3 plug-in on images deeper than 8 bits, in the real GIMP 3 of the
// Debian 13 root: a 16-bit gamma-encoded image filtered whole and a linear
// float image through a selection, judged by the float reference on the
// values the plug-in read. Python-Fu converts the image and reads its
// values in the format the plug-in uses for that precision.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "cli/imageio.h"
#include "plugin/config.h"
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

const char DEEP_PY[] = R"py(
import gi
gi.require_version('Gimp', '3.0')
gi.require_version('Gegl', '0.4')
from gi.repository import Gimp, Gegl, Gio
def dump(layer, fmt, name):
    rect = Gegl.Rectangle.new(0, 0, layer.get_width(), layer.get_height())
    data = layer.get_buffer().get(rect, 1.0, fmt, Gegl.AbyssPolicy.NONE)
    open(WORK + name, 'wb').write(data)
for precision, fmt, x, y, w, h in CASES:
    img = Gimp.file_load(Gimp.RunMode.NONINTERACTIVE, Gio.File.new_for_path(WORK + 'in.png'))
    img.convert_precision(getattr(Gimp.Precision, precision))
    if w < img.get_width() or h < img.get_height():
        img.select_rectangle(Gimp.ChannelOps.REPLACE, x, y, w, h)
    layer = img.get_layers()[0]
    dump(layer, fmt, precision + '-before.raw')
    proc = Gimp.get_pdb().lookup_procedure('plug-in-nitidor')
    config = proc.create_config()
    config.set_property('run-mode', Gimp.RunMode.NONINTERACTIVE)
    config.set_property('image', img)
    config.set_core_object_array('drawables', [layer])
    for name, value in SETTINGS:
        config.set_property(name, value)
    status = proc.run(config).index(0)
    open(WORK + precision + '-status.txt', 'w').write(status.value_nick)
    dump(layer, fmt, precision + '-after.raw')
)py";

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
    code += "]\nSETTINGS = [('mat-size', " + std::to_string(SETTINGS.mat_size) + "), ('radius', " +
            number(SETTINGS.radius) + "), ('gauss', " + number(SETTINGS.gauss) +
            "), ('correlation', " + number(SETTINGS.correlation) + "), ('noise', " +
            number(SETTINGS.noise) + ")]\n";
    log_ = run_python(code + DEEP_PY);
  }

  // The RGBA floats GIMP wrote, as the float reference holds pixels.
  static float_reference::Image values(const std::string &name)
  {
    float_reference::Image image;
    image.width = WIDTH;
    image.height = HEIGHT;
    image.nchannels = 4;
    image.ncolors = 3;
    const std::string bytes = file_contents(path(name));
    std::vector<float> floats(bytes.size() / sizeof(float));
    std::copy(bytes.begin(), bytes.begin() + floats.size() * sizeof(float),
              reinterpret_cast<char *>(floats.data()));
    image.pixels.assign(floats.begin(), floats.end());
    return image;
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

}  // namespace
