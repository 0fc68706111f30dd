// plug_in_nitidor_estimate in a real headless GIMP 2.10: its settings are
// those nitidor-cli estimate prints for the same file, chaining them into
// plug_in_nitidor gives the pixels of nitidor-cli sharpen --auto (and of the
// reference run), and it refuses what plug_in_nitidor refuses.
#include <gtest/gtest.h>

#include <glib.h>

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "cli/imageio.h"
#include "plugin/config.h"
#include "support/degrade.h"
#include "support/gimp_batch.h"
#include "support/run_reference.h"

namespace
{

const char EXECUTION_ERROR[] =
    "error: Procedure execution of plug-in-nitidor-estimate failed: ";

Image photo(double radius, double noise, unsigned seed)
{
  const int width = 300, height = 260;
  const std::vector<double> sharp = degrade::dead_leaves(width, height, seed);
  const std::vector<guchar> grey = degrade::quantise(
      radius > 0 ? degrade::blur(sharp, width, height, radius, 0) : sharp, noise, seed + 1);
  Image image = {width, height, GIMP_RGB_IMAGE, std::vector<guchar>((size_t)width * height * 3)};
  for (size_t i = 0; i < grey.size(); i++)
    for (int c = 0; c < 3; c++)
      image.pixels[i * 3 + c] = (guchar)(grey[i] + 12 * c);
  return image;
}

// Runs the built nitidor-cli; returns its standard output.
std::string cli(const std::string &args, int *status)
{
  gchar *out = nullptr;
  gint wait = 0;
  const std::string command = std::string(NITIDOR_CLI) + " " + args;
  if (!g_spawn_command_line_sync(command.c_str(), &out, nullptr, &wait, nullptr))
    {
      *status = -1;
      return "";
    }
  *status = WIFEXITED(wait) ? WEXITSTATUS(wait) : -1;
  std::string text = out ? out : "";
  g_free(out);
  return text;
}

// The five settings in the "settings" object of estimate --json.
NitidorConfig json_settings(const std::string &json)
{
  NitidorConfig config = default_config;
  const size_t at = json.find("\"settings\": {");
  if (at == std::string::npos)
    {
      ADD_FAILURE() << json;
      return config;
    }
  auto value = [&](const char *name) {
    const std::string key = std::string("\"") + name + "\": ";
    const size_t p = json.find(key, at);
    return p == std::string::npos ? NAN : std::strtod(json.c_str() + p + key.size(), nullptr);
  };
  config.mat_size = (int)value("mat_size");
  config.radius = value("radius");
  config.gauss = value("gauss");
  config.correlation = value("correlation");
  config.noise = value("noise");
  return config;
}

// "mat_size radius gauss correlation noise" as the script reported them.
NitidorConfig reported_settings(const std::string &text)
{
  NitidorConfig config = {-1, NAN, NAN, NAN, NAN};
  std::istringstream(text) >> config.mat_size >> config.radius >> config.gauss >>
      config.correlation >> config.noise;
  return config;
}

class GimpEstimate : public GimpBatchTest
{
protected:
  static void SetUpTestSuite()
  {
    if (!open_session(NITIDOR_PLUGIN))
      return;
    std::string error;
    for (const auto &[name, image] :
         {std::pair<const char *, Image>{"blurred.png", photo(2.5, 2, 31)},
          {"sharp.png", photo(0, 1, 33)},
          {"small.png", Image{100, 100, GIMP_RGB_IMAGE, std::vector<guchar>(30000, 99)}}})
      if (!image_save(path(name), image, &error))
        ADD_FAILURE() << error;
    log_ = session_->run_batch(script());
    results_ = session_->results();
  }

  static std::string script()
  {
    std::string s = script_prelude();
    s += R"scm(
(define (settings-text r)
  (string-append (number->string (list-ref r 0)) " " (number->string (list-ref r 1)) " "
                 (number->string (list-ref r 2)) " " (number->string (list-ref r 3)) " "
                 (number->string (list-ref r 4))))
)scm";
    for (const char *name : {"blurred", "sharp"})
      {
        const std::string n = name;
        s += "(let* ((img (load-image " + file(n + ".png") + ")) (drw (active img))\n"
             "       (r (plug-in-nitidor-estimate RUN-NONINTERACTIVE img drw)))\n"
             "  (report \"" + n + "\" (settings-text r))\n"
             "  (report \"" + n + "-message\" (list-ref r 5))\n"
             "  (plug-in-nitidor RUN-NONINTERACTIVE img drw (list-ref r 0) (list-ref r 1)\n"
             "                   (list-ref r 2) (list-ref r 3) (list-ref r 4))\n"
             "  (save img drw " + file(n + "-chained.png") + "))\n";
      }
    const std::string blurred = file("blurred.png");
    s += "(let* ((img (load-image " + file("small.png") + ")) (drw (active img)))\n"
         "  (try \"small\" (lambda () (plug-in-nitidor-estimate RUN-NONINTERACTIVE img drw))))\n"
         "(let* ((img (load-image " + blurred + ")) (drw (active img)))\n"
         "  (gimp-image-convert-indexed img CONVERT-DITHER-NONE CONVERT-PALETTE-GENERATE 255 "
         "FALSE FALSE \"\")\n"
         "  (try \"indexed\" (lambda () (plug-in-nitidor-estimate RUN-NONINTERACTIVE img drw))))\n"
         "(let* ((img (load-image " + blurred + ")) (child (active img))\n"
         "       (group (car (gimp-layer-group-new img))))\n"
         "  (gimp-image-insert-layer img group 0 0)\n"
         "  (gimp-image-reorder-item img child group 0)\n"
         "  (try \"group\" (lambda () (plug-in-nitidor-estimate RUN-NONINTERACTIVE img group))))\n"
         "(let* ((img (load-image " + blurred + ")) (drw (active img)))\n"
         "  (gimp-image-convert-precision img PRECISION-U16-GAMMA)\n"
         "  (try \"deep\" (lambda () (plug-in-nitidor-estimate RUN-NONINTERACTIVE img drw))))\n";
    return s;
  }
};

}  // namespace

TEST_F(GimpEstimate, SettingsAreThoseOfTheCliAndChainIntoTheSharpening)
{
  for (const char *name : {"blurred", "sharp"})
    {
      SCOPED_TRACE(name);
      const std::string in = path(std::string(name) + ".png");
      int status = 0;
      const NitidorConfig want = json_settings(cli("estimate " + in + " --json", &status));
      ASSERT_EQ(0, status);
      const NitidorConfig got = reported_settings(result(name));
      EXPECT_EQ(want.mat_size, got.mat_size) << result(name) << log_;
      // Script-Fu prints reals with fewer digits than a double holds.
      EXPECT_NEAR(want.radius, got.radius, 1e-9);
      EXPECT_NEAR(want.gauss, got.gauss, 1e-9);
      EXPECT_NEAR(want.correlation, got.correlation, 1e-9);
      EXPECT_NEAR(want.noise, got.noise, 1e-6 * want.noise);

      const std::string out = path(std::string(name) + "-auto.png");
      cli("sharpen " + in + " " + out + " --auto", &status);
      ASSERT_EQ(0, status);
      const Image chained = output(std::string(name) + "-chained.png");
      EXPECT_EQ(image_loaded(out).pixels, chained.pixels);
      const Image input = output(std::string(name) + ".png");
      EXPECT_EQ(expected_run(as_reference(input), want, {0, 0, input.width, input.height}, 128),
                chained.pixels);
    }
  EXPECT_GT(reported_settings(result("blurred")).mat_size, 0);
  EXPECT_EQ(0, reported_settings(result("sharp")).mat_size);
  EXPECT_NE(std::string::npos, result("sharp-message").find("No measurable blur"));
  EXPECT_NE(std::string::npos, result("blurred-message").find("Blur: disc of radius"));
}

TEST_F(GimpEstimate, RefusesAsTheSharpeningDoes)
{
  const struct
  {
    const char *name, *reason;
  } cases[] = {
      {"small", "too small to estimate"},
      {"indexed", "neither RGB nor grey"},
      {"group", "layer group"},
      {"deep", "Image > Precision > 8 bit integer"},
  };
  for (const auto &c : cases)
    {
      SCOPED_TRACE(c.name);
      EXPECT_EQ(0u, result(c.name).rfind(EXECUTION_ERROR, 0)) << result(c.name) << log_;
      EXPECT_NE(std::string::npos, result(c.name).find(c.reason)) << result(c.name);
    }
}
