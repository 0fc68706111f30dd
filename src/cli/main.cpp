// nitidor-cli: the plug-in's filter design and engine without GIMP.
#include <cstdio>
#include <cstring>

#include "cli/commands.h"

static void usage(FILE *out)
{
  std::fputs(
      "Usage: nitidor-cli COMMAND [OPTIONS]\n"
      "\n"
      "Commands:\n"
      "  filter  [settings]           print the deconvolution filter for the settings\n"
      "  sharpen IN OUT [settings]    sharpen an image file (PNG, TIFF, JPEG)\n"
      "  view    IN                   show an image in the preview widget\n"
      "  dialog  IN OUT               run the settings dialog on an image file\n"
      "\n"
      "Run 'nitidor-cli COMMAND --help' for the settings of a command.\n",
      out);
}

int main(int argc, char **argv)
{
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
  if (!std::strcmp(command, "filter"))
    return cmd_filter(argc - 1, argv + 1);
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
