// Process entry of the GIMP plug-in.
#include <libgimp/gimp.h>

#include <glib.h>

#include "plugin/nitidor.h"
#include "plugin/run_threads.h"

static int plug_in_main(int argc, char *argv[])
{
  run_threads_fit_filter = true;
  // A deep run reads and writes each tile of the drawable once through GEGL,
  // whose default cache would keep every one of them and of the shadow in
  // this process until the run ends; a band's worth is all it needs. A
  // GEGL_CACHE_SIZE of the user's own is kept.
  g_setenv("GEGL_CACHE_SIZE", "32", FALSE);
  return gimp_main(&PLUG_IN_INFO, argc, argv);
}

#ifdef _WIN32
#include <windows.h>

// The plug-in is a GUI program on Windows, entered here.
int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) { return plug_in_main(__argc, __argv); }
#endif

int main(int argc, char *argv[]) { return plug_in_main(argc, argv); }
