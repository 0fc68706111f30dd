// The GEGL operation nitidor:sharpen in a GEGL program: on 8-bit PNG and
// floating-point TIFF files of every layout it renders what nitidor-cli
// writes for the same file (one level at 8 bits, 1e-6 in floating point) and
// what the float reference computes, the same to the bit whatever the chunk
// size and the number of GEGL threads, and mirrors the edges of its input
// wherever that lies. Its properties are the settings.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "settings/table.h"
#include "support/cli_fixture.h"
#include "support/deep_file.h"
#include "support/deep_fixture.h"
#include "support/float_reference.h"
#include "support/gegl_operation.h"
#include "support/gimp_batch.h"
#include "support/run_reference.h"

namespace
{

const NitidorConfig SETTINGS = {6, 1.5, 0.3, 0.7, 0.02};
const int WIDTH = 150, HEIGHT = 110;

// Chunks smaller than the filter, not dividing the image, and the whole.
const int CHUNK_SIZES[] = {900, 5000, 1 << 20};
const int THREADS[] = {1, 3};

class GeglOperation : public CliFolderTest
{
protected:
  static void SetUpTestSuite()
  {
    std::string error;
    if (!gegl_operation_load(NITIDOR_GEGL_MODULE_DIR, &error))
      FAIL() << error;
  }
};

// One file: its values as the operation reads them, its format there, and
// what nitidor-cli made of it.
struct Case
{
  std::string name;
  std::string format;
  float_reference::Image values;
  float_reference::Image cli;
  double max;  // 255 for bytes (one level apart allowed), 0 for floats
};

float_reference::Image values_of(const Image &image, int nchannels, int ncolors)
{
  float_reference::Image values;
  values.width = image.width;
  values.height = image.height;
  values.nchannels = nchannels;
  values.ncolors = ncolors;
  for (guchar byte : image.pixels)
    values.pixels.push_back(byte / 255.0);
  return values;
}

std::string format_name(const deep_fixture::Layout &layout, bool linear)
{
  std::string name = layout.ncolors == 3 ? (linear ? "RGB" : "R'G'B'") : (linear ? "Y" : "Y'");
  if (layout.nchannels > layout.ncolors)
    name += "A";
  return name + " float";
}

TEST_F(GeglOperation, FilesAreRenderedAsNitidorCliSharpensThemWhateverTheChunksAndThreads)
{
  const reference::Filter filter = designed_filter(SETTINGS);
  unsigned seed = 70;
  std::vector<Case> cases;
  for (const deep_fixture::Layout &layout : deep_fixture::LAYOUTS)
    {
      // 8 bits: the stored bytes, gamma-encoded, as GIMP hands them over.
      const Image image = image_random(WIDTH, HEIGHT, layout.type, seed++);
      const std::string png = path(std::string("in-") + layout.name + ".png");
      std::string error;
      ASSERT_TRUE(image_save(png, image, &error)) << error;
      const std::string png_out = path(std::string("cli-") + layout.name + ".png");
      cli_sharpen(NITIDOR_CLI, png, png_out, SETTINGS);
      cases.push_back({png, format_name(layout, false),
                       values_of(image, layout.nchannels, layout.ncolors),
                       values_of(image_loaded(png_out), layout.nchannels, layout.ncolors), 255});

      // Floating point: linear values, beyond 0 .. 1 as well.
      const deep_file::Kind &kind = deep_file::KINDS[2];
      const float_reference::Image values =
          deep_file::stored(kind, float_reference::random_image(WIDTH, HEIGHT, layout.nchannels,
                                                                layout.ncolors, -0.3, 1.4, seed++));
      const std::string tif = path(std::string("in-") + layout.name + ".tif");
      deep_file::write(tif, kind, values);
      const std::string tif_out = path(std::string("cli-") + layout.name + ".tif");
      cli_sharpen(NITIDOR_CLI, tif, tif_out, SETTINGS);
      cases.push_back({tif, format_name(layout, true), values, deep_file::read(tif_out).values, 0});
    }

  for (const Case &c : cases)
    {
      SCOPED_TRACE(c.name);
      const float_reference::Image expected =
          float_reference::expected_image(c.values, filter, {0, 0, WIDTH, HEIGHT});
      const float_reference::Image first =
          gegl_operation_render(c.values, c.format.c_str(), SETTINGS, CHUNK_SIZES[0], THREADS[0]);
      // An 8-bit image gets the result clamped and rounded, where the CLI
      // truncates.
      float_reference::Image stored = first;
      if (c.max)
        for (double &v : stored.pixels)
          v = std::clamp(v, 0.0, 1.0);
      EXPECT_EQ("", float_reference::first_difference(c.cli, stored, c.max, 1e-6));
      EXPECT_EQ("", float_reference::first_difference(expected, first, 0, 1e-6));
      for (int chunk_size : CHUNK_SIZES)
        for (int threads : THREADS)
          {
            SCOPED_TRACE("chunk size " + std::to_string(chunk_size) + ", " +
                         std::to_string(threads) + " threads");
            const float_reference::Image again =
                gegl_operation_render(c.values, c.format.c_str(), SETTINGS, chunk_size, threads);
            EXPECT_TRUE(again.pixels == first.pixels);
          }
    }
}

// With the halo limit and strength the operation renders what nitidor-cli
// writes with the same options (within a level: GEGL rounds, the 8-bit
// engine truncates), whatever the chunks. (With linear light the 8-bit
// engine makes a sum below black black before encoding it; floats keep it.)
TEST_F(GeglOperation, StagesRenderAsNitidorCliSharpensWithThem)
{
  const NitidorPost post = {FALSE, 60.0, 1.0, 80.0};
  const std::vector<std::string> options = {"--halo-limit", "60", "--halo-margin", "1",
                                            "--strength", "80"};
  for (const deep_fixture::Layout &layout : {deep_fixture::LAYOUTS[0], deep_fixture::LAYOUTS[3]})
    {
      SCOPED_TRACE(layout.name);
      const Image image = image_random(WIDTH, HEIGHT, layout.type, 90);
      const std::string png = path(std::string("stages-") + layout.name + ".png");
      std::string error;
      ASSERT_TRUE(image_save(png, image, &error)) << error;
      const std::string out = path(std::string("stages-cli-") + layout.name + ".png");
      cli_sharpen(NITIDOR_CLI, png, out, SETTINGS, options);
      const float_reference::Image cli =
          values_of(image_loaded(out), layout.nchannels, layout.ncolors);
      const float_reference::Image values = values_of(image, layout.nchannels, layout.ncolors);
      const std::string format = format_name(layout, false);
      float_reference::Image first;
      for (int chunk_size : CHUNK_SIZES)
        {
          float_reference::Image got = gegl_operation_render(values, format.c_str(), SETTINGS,
                                                             chunk_size, 2, 0, 0, post);
          for (double &v : got.pixels)
            v = std::clamp(v, 0.0, 1.0);
          EXPECT_EQ("", float_reference::first_difference(cli, got, 255, 1e-6));
          if (first.pixels.empty())
            first = got;
          EXPECT_TRUE(got.pixels == first.pixels) << "chunk size " << chunk_size;
        }
      EXPECT_NE(cli.pixels, values.pixels);
    }
}

// With a straight motion the operation renders what nitidor-cli writes with
// the same motion (within a level), whatever the chunks.
TEST_F(GeglOperation, AMotionRendersAsNitidorCliSharpensWithIt)
{
  struct Motion
  {
    double length, angle;
  };
  const Motion motions[] = {{7.5, 30}, {4, 90}, {11, 143}};
  const deep_fixture::Layout layouts[] = {deep_fixture::LAYOUTS[0], deep_fixture::LAYOUTS[3]};
  for (int i = 0; i < 3; i++)
    {
      const deep_fixture::Layout &layout = layouts[i % 2];
      const Motion &motion = motions[i];
      SCOPED_TRACE(std::string(layout.name) + " " + number(motion.length) + " at " +
                   number(motion.angle));
      const Image image = image_random(WIDTH, HEIGHT, layout.type, 95 + i);
      const std::string png = path("motion-" + std::to_string(i) + ".png");
      std::string error;
      ASSERT_TRUE(image_save(png, image, &error)) << error;
      const std::string out = path("motion-cli-" + std::to_string(i) + ".png");
      cli_sharpen(NITIDOR_CLI, png, out, SETTINGS,
                  {"--motion-length", number(motion.length), "--motion-angle",
                   number(motion.angle)});
      const float_reference::Image cli =
          values_of(image_loaded(out), layout.nchannels, layout.ncolors);
      const float_reference::Image values = values_of(image, layout.nchannels, layout.ncolors);
      const std::string format = format_name(layout, false);
      for (int chunk_size : CHUNK_SIZES)
        {
          float_reference::Image got =
              gegl_operation_render(values, format.c_str(), SETTINGS, chunk_size, 2, 0, 0,
                                    default_post, motion.length, motion.angle);
          for (double &v : got.pixels)
            v = std::clamp(v, 0.0, 1.0);
          EXPECT_EQ("", float_reference::first_difference(cli, got, 255, 1e-6))
              << "chunk size " << chunk_size;
        }
    }
}

TEST_F(GeglOperation, TheEdgesMirroredAreThoseOfTheInputWhereverItLies)
{
  const float_reference::Image values = float_reference::random_image(61, 47, 4, 3, 0.0, 1.0, 80);
  const float_reference::Image expected =
      float_reference::expected_image(values, designed_filter(SETTINGS), {0, 0, 61, 47});
  const int origins[][2] = {{0, 0}, {-37, 13}};
  for (const auto &origin : origins)
    {
      SCOPED_TRACE(std::to_string(origin[0]) + ", " + std::to_string(origin[1]));
      EXPECT_EQ("", float_reference::first_difference(expected,
                                                      gegl_operation_render(values, "RGBA float",
                                                                            SETTINGS, 1000, 2,
                                                                            origin[0], origin[1]),
                                                      0, 1e-6));
    }
}

// Below 100 % GEGL hands the operation its reduced copies (each pixel the
// mean of a 2^level square), and the operation filters them with the
// full-size filter as it acts there; the picture's size is no multiple of 8,
// and the edges are mirrored at the reduced picture's.
TEST_F(GeglOperation, ReducedCopiesGetTheFullSizeFilterReduced)
{
  const NitidorConfig strong = {12, 2.5, 0.5, 0.7, 0.003};
  const reference::Filter full = designed_filter(strong);
  const float_reference::Image values = float_reference::random_image(203, 150, 2, 1, 0.0, 1.0, 90);
  GeglBuffer *input = gegl_buffer_of(values, "YA float");
  for (int level = 1; level <= 3; level++)
    {
      SCOPED_TRACE("level " + std::to_string(level));
      const float_reference::Image reduced = gegl_buffer_values(input, "YA float", level);
      const float_reference::Image expected = float_reference::expected_image(
          reduced, level_reference_filter(full, level), {0, 0, reduced.width, reduced.height});
      EXPECT_EQ("", float_reference::first_difference(
                        expected, gegl_operation_render_level(input, "YA float", strong, level), 0,
                        1e-5));
    }
  g_object_unref(input);
}

TEST_F(GeglOperation, ItsPropertiesAreTheSettingsWithTheirDefaultsAndDialogRanges)
{
  GeglNode *node = gegl_node_new();
  gegl_node_set(node, "operation", "nitidor:sharpen", nullptr);
  NitidorConfig got = {};
  gegl_node_get(node, "mat-size", &got.mat_size, "radius", &got.radius, "gauss", &got.gauss,
                "correlation", &got.correlation, "noise", &got.noise, nullptr);
  EXPECT_EQ(default_config.mat_size, got.mat_size);
  EXPECT_EQ(default_config.radius, got.radius);
  EXPECT_EQ(default_config.gauss, got.gauss);
  EXPECT_EQ(default_config.correlation, got.correlation);
  EXPECT_EQ(default_config.noise, got.noise);

  guint n = 0;
  GParamSpec **pspecs = gegl_operation_list_properties("nitidor:sharpen", &n);
  // The settings, then the stages after the filter and the motion, all off
  // by default.
  ASSERT_EQ(11u, n);
  const char *const stages[] = {"halo-limit",   "halo-margin",   "strength",
                                "linear-light", "motion-length", "motion-angle"};
  for (guint i = 0; i < 6; i++)
    EXPECT_STREQ(stages[i], g_param_spec_get_name(pspecs[5 + i]));
  double motion[2] = {-1, -1};
  gegl_node_get(node, "motion-length", &motion[0], "motion-angle", &motion[1], nullptr);
  EXPECT_EQ(0, motion[0]);
  EXPECT_EQ(0, motion[1]);
  NitidorPost post = {TRUE, -1.0, -1.0, -1.0};
  gboolean linear = TRUE;
  gegl_node_get(node, "halo-limit", &post.halo_limit, "halo-margin", &post.halo_margin,
                "strength", &post.strength, "linear-light", &linear, nullptr);
  EXPECT_EQ(default_post.halo_limit, post.halo_limit);
  EXPECT_EQ(default_post.halo_margin, post.halo_margin);
  EXPECT_EQ(default_post.strength, post.strength);
  EXPECT_EQ(default_post.linear_light, linear);
  struct Expected
  {
    const char *name;
    double minimum, maximum;
  };
  const Expected expected[] = {{"mat-size", 0, 25},
                               {"radius", 0, 25},
                               {"gauss", 0, 25},
                               {"correlation", 0, 1},
                               {"noise", 0, 1},
                               {"halo-limit", 0, 100},
                               {"halo-margin", 0, 255},
                               {"strength", 0, 100},
                               {"linear-light", 0, 1},
                               {"motion-length", 0, 50},
                               {"motion-angle", 0, 180}};
  for (guint i = 0; i < n; i++)
    {
      SCOPED_TRACE(expected[i].name);
      EXPECT_STREQ(expected[i].name, g_param_spec_get_name(pspecs[i]));
      EXPECT_NE("", std::string(g_param_spec_get_blurb(pspecs[i])));
      if (G_IS_PARAM_SPEC_BOOLEAN(pspecs[i]))
        continue;
      if (G_IS_PARAM_SPEC_INT(pspecs[i]))
        {
          EXPECT_EQ(expected[i].minimum, G_PARAM_SPEC_INT(pspecs[i])->minimum);
          EXPECT_EQ(expected[i].maximum, G_PARAM_SPEC_INT(pspecs[i])->maximum);
        }
      else
        {
          ASSERT_TRUE(G_IS_PARAM_SPEC_DOUBLE(pspecs[i]));
          EXPECT_EQ(expected[i].minimum, G_PARAM_SPEC_DOUBLE(pspecs[i])->minimum);
          EXPECT_EQ(expected[i].maximum, G_PARAM_SPEC_DOUBLE(pspecs[i])->maximum);
        }
    }
  g_free(pspecs);
  EXPECT_STREQ("Nitidor", gegl_operation_get_key("nitidor:sharpen", "title"));
  EXPECT_STREQ("Nitidor Effect...", gegl_operation_get_key("nitidor:sharpen", "gimp:menu-label"));
  EXPECT_STREQ("<Image>/Filters/Enhance",
               gegl_operation_get_key("nitidor:sharpen", "gimp:menu-path"));
  g_object_unref(node);
}

}  // namespace
