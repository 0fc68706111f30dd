// nitidor-cli: the plug-in's filter design and engine without GIMP.
#include <malloc.h>

#include <cstdio>
#include <cstring>

#include <glib.h>

#include "cli/commands.h"
#include "common/threadpool.h"

static void usage(FILE *out)
{
  std::fputs("Usage: nitidor-cli COMMAND [OPTIONS]\n"
             "\n"
             "Commands:\n"
             "  filter  [settings]           print the deconvolution filter for the settings\n"
             "  sharpen IN OUT [settings]    sharpen an image file (PNG, TIFF, JPEG)\n"
             "  sharpen --out-dir DIR IN...  sharpen many files, or folders, into a folder\n"
             "  estimate IN... [--json]      estimate the blur and noise, propose settings\n"
             "  view    IN                   show an image in a window\n"
             "  dialog  IN OUT               run the settings dialog on an image file\n"
             "\n"
             "Global options (before or after the command):\n"
             "  --threads N                  threads that run the engine: 1 to 1024, or 'all'\n"
             "                               (every processor; the default). The environment\n"
             "                               variable NITIDOR_THREADS sets the same.\n"
             "\n"
             "Run 'nitidor-cli COMMAND --help' for the settings of a command,\n"
             "'nitidor-cli --version' for the version.\n",
             out);
}

// Takes --threads N (or --threads=N) out of the arguments, wherever it is
// before a "--" that ends the options, and sizes the engine's thread pool.
// Returns false, with a message, for a bad value.
static bool threads_option_take(int *argc, char **argv)
{
  for (int i = 1; i < *argc && std::strcmp(argv[i], "--"); i++)
    {
      const char *value = nullptr;
      int used = 1;
      if (!std::strcmp(argv[i], "--threads"))
        {
          value = i + 1 < *argc ? argv[i + 1] : "";
          used = i + 1 < *argc ? 2 : 1;
        }
      else if (!std::strncmp(argv[i], "--threads=", 10))
        value = argv[i] + 10;
      else
        continue;
      int n = 0;
      if (!thread_count_parse(value, &n))
        {
          std::fprintf(stderr, "nitidor-cli: --threads takes a number from 1 to 1024, or 'all'\n");
          return false;
        }
      thread_pool_set_threads(n);
      for (int j = i; j + used <= *argc; j++)
        argv[j] = argv[j + used];
      *argc -= used;
      i--;
    }
  return true;
}

int main(int argc, char **argv)
{
  // The engine's threads allocate little; an arena each would reserve 64 MiB
  // of address space per thread, which a memory limit (ulimit -v) counts
  // against the image's bounded share.
  mallopt(M_ARENA_MAX, 2);
  // A bad value must not pass unnoticed for the default.
  const char *threads = g_getenv("NITIDOR_THREADS");
  int n = 0;
  if (threads && !thread_count_parse(threads, &n))
    {
      std::fprintf(stderr,
                   "nitidor-cli: NITIDOR_THREADS takes a number from 1 to 1024, or 'all', "
                   "not '%s'\n",
                   threads);
      return 2;
    }
  if (!threads_option_take(&argc, argv))
    return 2;
  if (argc < 2)
    {
      usage(stderr);
      return 2;
    }
  const char *command = argv[1];
  if (!std::strcmp(command, "--help") || !std::strcmp(command, "-h") ||
      !std::strcmp(command, "help"))
    {
      usage(stdout);
      return 0;
    }
  if (!std::strcmp(command, "--version"))
    {
      std::puts("nitidor-cli " NITIDOR_VERSION);
      return 0;
    }
  if (!std::strcmp(command, "filter"))
    return cmd_filter(argc - 1, argv + 1);
  if (!std::strcmp(command, "estimate"))
    return cmd_estimate(argc - 1, argv + 1);
  if (!std::strcmp(command, "sharpen"))
    return cmd_sharpen(argc - 1, argv + 1);
  if (!std::strcmp(command, "view"))
    return cmd_view(argc - 1, argv + 1);
  if (!std::strcmp(command, "dialog"))
    return cmd_dialog(argc - 1, argv + 1);
  std::fprintf(stderr, "nitidor-cli: unknown command '%s'\n", command);
  usage(stderr);
  return 2;
}
