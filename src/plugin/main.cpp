// Process entry of the GIMP plug-in.
#include <libgimp/gimp.h>

#include "plugin/nitidor.h"
#include "plugin/run_threads.h"

#ifdef _WIN32
#include <windows.h>

// The plug-in is a GUI program on Windows, entered here.
int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int)
{
  run_threads_fit_filter = true;
  return gimp_main(&PLUG_IN_INFO, __argc, __argv);
}
#endif

int main(int argc, char *argv[])
{
  run_threads_fit_filter = true;
  return gimp_main(&PLUG_IN_INFO, argc, argv);
}
