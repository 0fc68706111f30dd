// nitidor-cli dialog: the interactive run on an image file, driven from
// inside the dialog as a user would, its output judged by the reference.
#include <gtest/gtest.h>

#include <glib/gstdio.h>
#include <sys/wait.h>

#include <string>
#include <vector>

#include "cli/commands.h"
#include "cli/imageio.h"
#include "host/memhost.h"
#include "settings/config.h"
#include "plugin/nitidor.h"
#include "support/cli_exiftool.h"
#include "support/dialog_driver.h"
#include "support/gui_util.h"
#include "support/preview_fixture.h"
#include "support/run_reference.h"

namespace
{

// Gives each test a fresh temporary directory and runs the command inside the test process. A test
// queues its user actions with dialog_drive first and calls run_command second, because the
// actions need the widgets of the dialog that the command opens.
class DialogCommand : public ::testing::Test
{
protected:
  void SetUp() override
  {
    gui_init_or_skip();
    dir = g_dir_make_tmp("nitidor-dialog-XXXXXX", nullptr);
    ASSERT_NE(dir, nullptr);
  }

  void TearDown() override
  {
    dialog_window_destroy();
    // g_rmdir removes only an empty directory, so a file name newly written by a test has to be
    // added to this list. Names that a test did not create just make g_remove fail, and that
    // result is ignored.
    for (const char *name : {"in.png", "out.png", "in.jpg", "out.jpg"})
      g_remove(path(name).c_str());
    g_rmdir(dir);
    g_free(dir);
  }

  std::string path(const std::string &name) { return std::string(dir) + "/" + name; }

  int run_command(std::vector<std::string> args)
  {
    // The subcommand's name takes the place of argv[0]. It has to go in before the loop below
    // takes pointers, since inserting moves the strings and would leave those pointers stale.
    args.insert(args.begin(), "dialog");
    std::vector<char *> argv;
    for (std::string &arg : args)
      argv.push_back(&arg[0]);
    return cmd_dialog((int)argv.size(), argv.data());
  }

  // An input file of random pixels in the layout.
  reference::Image input(GimpImageType type, unsigned seed)
  {
    // The same pixels go to in.png and back to the caller, with the alpha change included, so the
    // reference run starts from exactly what the command reads. For RGBA the loop below visits
    // bytes 3, 7, 11 and so on.
    reference::Image pixels = random_image_of_type(90, 70, type, seed);
    // Alpha kept at 1 or more, so that PNG keeps every colour value.
    if (pixels.bpp > pixels.ncolors)
      for (size_t i = pixels.ncolors; i < pixels.pixels.size(); i += pixels.bpp)
        pixels.pixels[i] = pixels.pixels[i] ? pixels.pixels[i] : 1;
    Image image = {pixels.width, pixels.height, type, pixels.pixels};
    std::string error;
    EXPECT_TRUE(image_save(path("in.png"), image, &error)) << error;
    return pixels;
  }

  gchar *dir = nullptr;
};

TEST_F(DialogCommand, OkWritesTheSharpenedImage)
{
  const reference::Image src = input(GIMP_RGBA_IMAGE, 70);
  // Only mat_size and radius are entered in the dialog. The other three values have to equal those
  // the dialog opens with, otherwise the expected pixels no longer match.
  const NitidorConfig chosen = {3, 1.5, 0.0, 0.5, 0.01};
  dialog_drive([&] {
    gtk_spin_button_set_value(GTK_SPIN_BUTTON(setting_entry("mat_size")), chosen.mat_size);
    gtk_spin_button_set_value(GTK_SPIN_BUTTON(setting_entry("radius")), chosen.radius);
    dialog_press("OK");
  });
  ASSERT_EQ(run_command({path("in.png"), path("out.png"), "--tile-size", "64"}), 0);

  Image out;
  std::string error;
  ASSERT_TRUE(image_load(path("out.png"), &out, &error)) << error;
  EXPECT_EQ(out.type, GIMP_RGBA_IMAGE);
  // The tile size of 64 must agree with the --tile-size argument above. At 90 by 70 the image is
  // larger than one tile in both directions.
  EXPECT_EQ(out.pixels, expected_run(src, chosen, {0, 0, src.width, src.height}, 64));
}

TEST_F(DialogCommand, OkKeepsTheMetadataAsSharpenDoes)
{
  Image image = {90, 70, GIMP_RGB_IMAGE, random_image_of_type(90, 70, GIMP_RGB_IMAGE, 74).pixels};
  std::string error;
  ASSERT_TRUE(image_save(path("in.jpg"), image, &error)) << error;
  // Set only after in.jpg has been written, so this and the resolution below go into in.png alone.
  image.metadata.png_colour.gamma = 45455;
  // The resolution exiftool gives the EXIF block, which a PNG holds as pHYs.
  image.metadata.x_resolution = image.metadata.y_resolution = 72;
  image.metadata.resolution_unit = 1;
  ASSERT_TRUE(image_save(path("in.png"), image, &error)) << error;
  const std::vector<std::string> tags = {"-Title=A title", "-Comment=Taken at dawn",
                                         "-EXIF:Artist=Ana Autora", "-XMP-dc:Creator=Ana"};
  exiftool_write(path("in.png"), tags);
  exiftool_write(path("in.jpg"), tags);
  for (const char *format : {"png", "jpg"})
    {
      SCOPED_TRACE(format);
      const std::string in = path(std::string("in.") + format);
      const std::string out = path(std::string("out.") + format);
      dialog_drive([] { dialog_press("OK"); });
      ASSERT_EQ(run_command({in, out}), 0);
      // Each output is compared with its own input rather than with a fixed list, as the two
      // formats do not start with the same metadata.
      EXPECT_EQ(exiftool_tags(out), exiftool_tags(in));
      dialog_window_destroy();
    }
}

TEST_F(DialogCommand, LeavingWithoutOkWritesNothing)
{
  input(GIMP_GRAY_IMAGE, 71);
  for (bool close_window : {false, true})
    {
      SCOPED_TRACE(close_window ? "window closed" : "Cancel");
      dialog_drive([close_window] {
        if (close_window)
          gtk_widget_destroy(dialog_window());
        else
          dialog_press("Cancel");
      });
      // Leaving the dialog gives status 1, which keeps it apart from the 2 of refused arguments in
      // the next test.
      EXPECT_EQ(run_command({path("in.png"), path("out.png")}), 1);
      EXPECT_FALSE(g_file_test(path("out.png").c_str(), G_FILE_TEST_EXISTS));
      dialog_window_destroy();
    }
}

TEST_F(DialogCommand, RefusesBadArgumentsBeforeOpening)
{
  input(GIMP_RGBA_IMAGE, 72);
  struct Case
  {
    std::vector<std::string> args;
    int status;
  } cases[] = {
      {{}, 2},
      {{path("in.png")}, 2},
      {{path("in.png"), path("out.xyz")}, 2},
      {{path("in.png"), path("out.png"), "--tile-size", "32"}, 2},
      {{path("in.png"), path("out.png"), "--radius", "2"}, 2},
      {{path("missing.png"), path("out.png")}, 2},
      // JPEG cannot hold the input's alpha.
      {{path("in.png"), path("out.jpg")}, 2},
      {{"--help"}, 0},
  };
  // No actions are queued with dialog_drive here, because each case has to return before a dialog
  // exists.
  for (const Case &c : cases)
    {
      SCOPED_TRACE(c.args.empty() ? std::string("no arguments") : c.args.back());
      EXPECT_EQ(run_command(c.args), c.status);
      EXPECT_EQ(dialog_window(), nullptr);
    }
  EXPECT_FALSE(g_file_test(path("out.png").c_str(), G_FILE_TEST_EXISTS));
  EXPECT_FALSE(g_file_test(path("out.jpg").c_str(), G_FILE_TEST_EXISTS));
}

TEST_F(DialogCommand, WithoutADisplayFailsWithOneLine)
{
  input(GIMP_RGB_IMAGE, 73);
  // Works on a copy of the environment, so this process keeps its own DISPLAY. g_environ_unsetenv
  // takes over the list it is given and returns the one to free with g_strfreev.
  gchar **env = g_environ_unsetenv(g_get_environ(), "DISPLAY");
  const std::string in = path("in.png"), out = path("out.png");
  gchar *argv[] = {(gchar *)NITIDOR_CLI, (gchar *)"dialog", (gchar *)in.c_str(),
                   (gchar *)out.c_str(), nullptr};
  gchar *standard_out = nullptr, *standard_err = nullptr;
  gint status = 0;
  // A child process is needed because this one has already set up GTK with a display. status is a
  // raw wait status, so WIFEXITED has to hold before WEXITSTATUS means anything.
  ASSERT_TRUE(g_spawn_sync(dir, argv, env, G_SPAWN_DEFAULT, nullptr, nullptr, &standard_out,
                           &standard_err, &status, nullptr));
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1);
  const std::string message = standard_err;
  EXPECT_EQ(std::string(standard_out), "");
  EXPECT_NE(message.find("display"), std::string::npos) << message;
  // The first newline must be the last character, which allows one line only. An empty message
  // would pass too, as npos equals 0 - 1 in size_t, but the search for "display" above rules it
  // out.
  EXPECT_EQ(message.find('\n'), message.size() - 1) << message;
  EXPECT_FALSE(g_file_test(out.c_str(), G_FILE_TEST_EXISTS));
  g_free(standard_out);
  g_free(standard_err);
  g_strfreev(env);
}

}  // namespace
