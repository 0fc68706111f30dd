// nitidor-cli view: the preview widget on an image file, with an owner that
// renders the visible area as it is, in a view as large as the image or as
// three quarters of the screen allow.
#include <gtest/gtest.h>

#include <glib/gstdio.h>
#include <sys/wait.h>

#include <string>
#include <vector>

#include "cli/commands.h"
#include "cli/imageio.h"
#include "host/memhost.h"
#include "preview/gimppreview.h"
#include "support/gui_util.h"
#include "support/preview_fixture.h"
#include "support/preview_reference.h"

namespace
{

using preview_reference::expected_view;

class ViewCommand : public ::testing::Test
{
protected:
  void SetUp() override
  {
    gui_init_or_skip();
    memhost::reset();
    dir = g_dir_make_tmp("nitidor-view-XXXXXX", nullptr);
    ASSERT_NE(dir, nullptr);
  }

  void TearDown() override
  {
    // The file goes first, because g_rmdir removes only an empty directory. In tests that wrote no
    // file this call fails without harm.
    g_remove(path().c_str());
    g_rmdir(dir);
    g_free(dir);
  }

  std::string path() { return std::string(dir) + "/in.png"; }

  int run(std::vector<std::string> args)
  {
    // The command name takes the place of argv[0], as in a real argument vector.
    args.insert(args.begin(), "view");
    std::vector<char *> argv;
    // Points into the strings of args, which must not change from here until the command returns.
    for (std::string &arg : args)
      argv.push_back(&arg[0]);
    return cmd_view((int)argv.size(), argv.data());
  }

  gchar *dir = nullptr;
};

// What the check below saw, once the view command's loop is idle.
struct Seen
{
  reference::Image image;
  std::string title;
  int view_width = 0, view_height = 0;
  double scale = 0;
  // One entry for each zoom looked at. They are compared after the command has returned, not
  // inside the callback.
  std::vector<std::vector<guchar>> shown, expected;
  int polls = 0;
};

GtkWindow *find_toplevel()
{
  GList *toplevels = gtk_window_list_toplevels();
  GtkWindow *found = nullptr;
  // Hidden toplevels are passed over. With several visible ones the last in the list wins; with
  // none the result is null.
  for (GList *l = toplevels; l; l = l->next)
    if (gtk_widget_get_visible(GTK_WIDGET(l->data)) && GTK_IS_WINDOW(l->data))
      found = GTK_WINDOW(l->data);
  g_list_free(toplevels);
  return found;
}

// Polls until the newest request has been rendered and the view command's
// loop is back at its top level: the render pumps the loop from its progress
// calls, and looking from in there would see a render half done.
gboolean look_and_close(gpointer data)
{
  Seen *seen = static_cast<Seen *>(data);
  GtkWindow *window = find_toplevel();
  if (!window)
    {
      gtk_main_quit();
      return FALSE;
    }
  GimpPreview *preview = GIMP_PREVIEW(gtk_bin_get_child(GTK_BIN(window)));
  bool settled = g_main_depth() == 1 && preview->priv->last_update_id == preview->priv->update_id;
  // A view that never settles fails the test instead of hanging it.
  if (!settled && ++seen->polls < 1000)
    return TRUE;
  seen->title = gtk_window_get_title(window);
  seen->view_width = preview->width;
  seen->view_height = preview->height;
  seen->scale = preview->scale;
  for (int clicks = 0; clicks < 3; clicks++)
    {
      if (clicks)
        {
          gtk_button_clicked(preview->priv->plus_button);
          gui_drain();
        }
      seen->shown.push_back(shown_pixels(preview));
      seen->expected.push_back(expected_view(seen->image, view_of(preview), false));
    }
  gtk_widget_destroy(GTK_WIDGET(window));
  return FALSE;
}

TEST_F(ViewCommand, ShowsTheImageAsItIsAtEveryZoom)
{
  struct Case
  {
    int width, height;
    double scale;                 // the zoom it opens at
    int view_width, view_height;  // the view's size
  };
  // Xvfb's screen is 1280 x 1024: a view of up to 768 pixels a side, 1600
  // pixels zoomed out to the step below 768 / 1600, and 6000 beyond the
  // smallest step to the whole image, 768 / 6000.
  for (const Case &c : {Case{160, 120, 1.0, 160, 120}, Case{1600, 1000, 1.0 / 3, 534, 334},
                        Case{6000, 600, 0.128, 768, 77}})
    {
      SCOPED_TRACE(c.width);
      Image image;
      image.width = c.width;
      image.height = c.height;
      image.type = GIMP_RGBA_IMAGE;
      reference::Image pixels = random_image_of_type(image.width, image.height, image.type, 60);
      image.pixels = pixels.pixels;
      std::string error;
      ASSERT_TRUE(image_save(path(), image, &error)) << error;

      Seen seen;
      seen.image = pixels;
      g_timeout_add(20, look_and_close, &seen);

      EXPECT_EQ(run({path()}), 0);
      EXPECT_EQ(seen.title, "Nitidor view");
      EXPECT_NEAR(seen.scale, c.scale, 1e-12);
      EXPECT_EQ(seen.view_width, c.view_width);
      EXPECT_EQ(seen.view_height, c.view_height);
      ASSERT_EQ(seen.shown.size(), 3u);
      for (size_t i = 0; i < seen.shown.size(); i++)
        EXPECT_EQ(seen.shown[i], seen.expected[i]) << "after " << i << " clicks on +";
    }
}

TEST_F(ViewCommand, RefusesBadArguments)
{
  struct Case
  {
    std::vector<std::string> args;
    int status;
  } cases[] = {
      {{}, 2},         {{"--zoom"}, 2}, {{"a.png", "b.png"}, 2}, {{"/nonexistent/in.png"}, 2},
      {{"--help"}, 0},
  };
  for (const Case &c : cases)
    EXPECT_EQ(run(c.args), c.status) << (c.args.empty() ? "" : c.args[0]);
}

TEST_F(ViewCommand, WithoutADisplayFailsWithOneLine)
{
  // The command runs as a separate process with a changed copy of the environment, as this process
  // already has its display open.
  gchar **env = g_get_environ();
  // The array may be replaced, so the result has to be assigned back.
  env = g_environ_unsetenv(env, "DISPLAY");
  gchar *argv[] = {(gchar *)NITIDOR_CLI, (gchar *)"view", (gchar *)"in.png", nullptr};
  gchar *out = nullptr, *err = nullptr;
  gint status = 0;
  ASSERT_TRUE(g_spawn_sync(dir, argv, env, G_SPAWN_DEFAULT, nullptr, nullptr, &out, &err, &status,
                           nullptr));
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1);
  std::string message = err;
  EXPECT_EQ(std::string(out), "");
  EXPECT_NE(message.find("display"), std::string::npos) << message;
  // The first newline is also the last character, so there is exactly one line. An empty message
  // would pass here but fails the check above.
  EXPECT_EQ(message.find('\n'), message.size() - 1) << message;
  g_free(out);
  g_free(err);
  g_strfreev(env);
}

}  // namespace
