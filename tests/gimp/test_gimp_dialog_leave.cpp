// Leaving the dialog of an interactive run in a real GIMP 2.10 without OK:
// by Cancel, and by the window manager's close request. Neither changes the
// layer or the settings GIMP keeps.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

#include "cli/imageio.h"
#include "settings/config.h"
#include "support/gimp_interactive.h"
#include "support/gimp_session.h"
#include "support/preview_fixture.h"

namespace
{

const int WIDTH = 160, HEIGHT = 120;
// Polls, 0.1 s apart, that a step may take before the test gives up on it.
const int TRIES = 300;
// Stored before the runs, as a previous OK would have.
const NitidorConfig STORED = {3, 2.0, 0.5, 0.8, 0.05};

TEST(GimpDialogLeave, CancelAndTheCloseRequestChangeNothing)
{
  if (!gimp_installed())
    GTEST_SKIP() << "gimp is not installed";
  if (!std::getenv("DISPLAY"))
    GTEST_SKIP() << "no X display";
  const DialogLayout layout = dialog_layout_measure(WIDTH, HEIGHT);

  GimpSession session(NITIDOR_PLUGIN);
  ASSERT_TRUE(session.ok()) << session.error();
  const reference::Image src = random_image_of_type(WIDTH, HEIGHT, GIMP_RGB_IMAGE, 91);
  std::string error;
  ASSERT_TRUE(image_save(session.work_path("in.png"),
                         Image{WIDTH, HEIGHT, GIMP_RGB_IMAGE, src.pixels}, &error))
      << error;
  const std::string stored_text = stored_settings_text(STORED);

  std::string script = session.results_prelude();
  script += R"scm(
(define (bytes-text v)
  (apply string-append (map (lambda (b) (string-append (number->string b) " ")) (vector->list v))))
(define (stored) (bytes-text (cadr (gimp-procedural-db-get-data "plug_in_nitidor"))))
)scm";
  script += "(gimp-procedural-db-set-data \"plug_in_nitidor\" 40 #(" + stored_text + "))\n";
  script += "(define img (car (gimp-file-load RUN-NONINTERACTIVE " +
            scheme_string(session.work_path("in.png")) + " \"in.png\")))\n";
  script += "(define drw (car (gimp-image-get-active-drawable img)))\n(gimp-image-clean-all img)\n";
  for (const char *way : {"cancel", "close"})
    script += std::string("(try \"") + way +
              "\" (lambda () (plug-in-nitidor RUN-INTERACTIVE img drw 5 1.0 0.0 0.5 0.01)))\n"
              "(report \"stored-after-" +
              way + "\" (stored))\n";
  script += "(report \"dirty\" (number->string (car (gimp-image-is-dirty img))))\n";
  script += "(file-png-save RUN-NONINTERACTIVE img drw " +
            scheme_string(session.work_path("out.png")) + " \"out.png\" 0 9 0 0 0 0 0)\n";

  GimpProcess gimp = session.start(script, std::string());
  int previous = 0;  // the process of the last dialog
  for (const char *way : {"cancel", "close"})
    {
      SCOPED_TRACE(way);
      const unsigned long window = x_window_wait("Nitidor", previous, TRIES);
      if (!window)
        session.kill(&gimp);
      ASSERT_NE(window, 0u) << "no dialog appeared\n" << session.log();
      // Before the window can go: the next dialog may take over its id.
      const int pid = x_window_pid(window);
      x_window_shot_settled(window, session.work_path("shot.png"), TRIES);
      if (!std::strcmp(way, "cancel"))
        x_click(window, layout.widgets.at("Cancel"));
      else
        {
          std::string id = std::to_string(window);
          gchar *argv[] = {(gchar *)NITIDOR_WM_CLOSE, &id[0], nullptr};
          gint status = -1;
          EXPECT_TRUE(g_spawn_sync(nullptr, argv, nullptr, G_SPAWN_DEFAULT, nullptr, nullptr,
                                   nullptr, nullptr, &status, nullptr));
          EXPECT_EQ(status, 0);
        }
      // The plug-in's process ends, and its window with it.
      for (int i = 0; i < TRIES && x_window_pid(window) == pid; i++)
        g_usleep(100000);
      EXPECT_NE(x_window_pid(window), pid);
      previous = pid;
    }
  ASSERT_TRUE(session.wait(&gimp, 60)) << "GIMP did not end\n" << session.log();

  std::map<std::string, std::string> results = session.results();
  for (const char *way : {"cancel", "close"})
    {
      SCOPED_TRACE(way);
      EXPECT_EQ(results[way].rfind("error: ", 0), 0u) << results[way] << "\n" << session.log();
      EXPECT_EQ(results[std::string("stored-after-") + way], stored_text);
    }
  EXPECT_EQ(results["dirty"], "0");
  Image out;
  ASSERT_TRUE(image_load(session.work_path("out.png"), &out, &error)) << error;
  EXPECT_EQ(out.pixels, src.pixels);
}

}  // namespace
