// nitidor-cli sharpen: sharpens an image file through the plug-in's own
// non-interactive run on the in-memory host, so the result is what GIMP gets.
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <glib.h>

#include "cli/commands.h"
#include "cli/fail.h"
#include "cli/imageio.h"
#include "cli/options.h"
#include "cli/run_call.h"
#include "host/memhost.h"
#include "plugin/config.h"
#include "plugin/nitidor.h"

namespace
{

void sharpen_usage(FILE *out)
{
  std::fputs("Usage: nitidor-cli sharpen IN OUT [--mat-size N] [--radius R] [--gauss G]\n"
             "                           [--correlation C] [--noise V]\n"
             "                           [--rect X Y W H] [--tile-size 64|128]\n"
             "\n"
             "Sharpens the image file IN (PNG, TIFF or JPEG; grey or RGB, with or\n"
             "without alpha) with the plug-in's own run and writes the result to OUT,\n"
             "in the format its extension names (.png, .tif, .tiff, .jpg, .jpeg) and\n"
             "in IN's layout. Nothing is written when the run fails.\n"
             "\n"
             "Settings:\n",
             out);
  print_settings_help(out);
  std::fputs("\n"
             "Other options:\n"
             "  --rect X Y W H\n"
             "      Sharpen only this rectangle (left, top, width, height in pixels),\n"
             "      as a rectangular selection in GIMP does; the pixels around it are\n"
             "      still used. Parts outside the image are ignored.\n"
             "  --tile-size 64|128\n"
             "      The tile size the run works in (128, as in GIMP 2.10, by default).\n"
             "      It limits --mat-size and does not change the result.\n"
             "  --help\n"
             "      Show this help.\n",
             out);
}

// A bar on the terminal: the stage's text, then the share of tiles done.
void progress_show(const memhost::ProgressCall &call)
{
  static std::string stage;
  static int shown = -1;
  if (call.init)
    {
      stage = call.text;
      shown = -1;
    }
  const int percent = call.init ? 0 : (int)(call.fraction * 100);
  if (percent == shown)
    return;
  shown = percent;
  const int width = 30, filled = percent * width / 100;
  std::fprintf(stderr, "\r%-22s [%.*s%*s] %3d%%", stage.c_str(), filled,
               "##############################", width - filled, "", percent);
  std::fflush(stderr);
}

struct Arguments
{
  std::vector<std::string> files;
  NitidorConfig config;
  bool has_rect;
  int rect[4];
  int tile_size;
  bool help;
};

// Why the arguments cannot be run, as one line; empty when they can (or when
// only the help was asked for).
std::string arguments_parse(int argc, char **argv, Arguments *args)
{
  for (int i = 1; i < argc; i++)
    {
      std::string error;
      const char *arg = argv[i];
      if (is_setting_option(arg))
        {
          if (!setting_option_read(argc, argv, &i, &args->config, &error))
            return error;
        }
      else if (!std::strcmp(arg, "--rect"))
        {
          if (i + 4 >= argc)
            return "--rect needs four integers: X Y W H";
          for (int k = 0; k < 4; k++)
            if (!whole_number_parse(argv[i + 1 + k], &args->rect[k], &error))
              return "--rect: " + error;
          if (args->rect[2] <= 0 || args->rect[3] <= 0)
            return "--rect: the width and height must be at least 1";
          args->has_rect = true;
          i += 4;
        }
      else if (!std::strcmp(arg, "--tile-size"))
        {
          if (!tile_size_option_read(argc, argv, &i, &args->tile_size, &error))
            return error;
        }
      else if (!std::strcmp(arg, "--help") || !std::strcmp(arg, "-h"))
        {
          args->help = true;
          return std::string();
        }
      else if (arg[0] == '-' && arg[1])
        return std::string("unknown option '") + arg + "' (see nitidor-cli sharpen --help)";
      else
        args->files.push_back(arg);
    }
  if (args->files.size() != 2)
    return "needs an input and an output file (see nitidor-cli sharpen --help)";
  // The input's layout is not known yet: an alpha-free one asks about the
  // extension alone.
  return image_save_refusal(args->files[1], GIMP_RGB_IMAGE);
}

}  // namespace

int cmd_sharpen(int argc, char **argv)
{
  Arguments args = {{}, default_config, false, {0, 0, 0, 0}, 128, false};
  const std::string refusal = arguments_parse(argc, argv, &args);
  if (!refusal.empty())
    return command_fail("sharpen", 2, refusal);
  if (args.help)
    {
      sharpen_usage(stdout);
      return 0;
    }
  const std::string &in = args.files[0], &out = args.files[1];

  // The largest filter depends on the tile size.
  memhost::reset();
  memhost::set_tile_size(args.tile_size);
  const std::string settings = settings_error(args.config);
  if (!settings.empty())
    return command_fail("sharpen", 2, settings);

  Image image;
  std::string error;
  if (!image_load(in, &image, &error))
    return command_fail("sharpen", 2, error);
  const std::string save_refusal = image_save_refusal(out, image.type);
  if (!save_refusal.empty())
    return command_fail("sharpen", 2, save_refusal);
  if (args.has_rect &&
      (args.rect[0] >= image.width || args.rect[1] >= image.height ||
       (gint64)args.rect[0] + args.rect[2] <= 0 || (gint64)args.rect[1] + args.rect[3] <= 0))
    return command_fail("sharpen", 2, "--rect lies outside the " + std::to_string(image.width) + "x" +
                               std::to_string(image.height) + " image");

  const gint32 id = image_to_drawable(image);
  // The drawable holds its own copy: keep at most the image and its shadow.
  std::vector<guchar>().swap(image.pixels);
  if (args.has_rect)
    memhost::set_selection(id, args.rect[0], args.rect[1], args.rect[2], args.rect[3]);

  std::vector<GimpParam> params = run_arguments(GIMP_RUN_NONINTERACTIVE, id, args.config);

  const bool bar = isatty(STDERR_FILENO);
  if (bar)
    memhost::set_progress_hook(progress_show);
  gint nvalues = 0;
  GimpParam *values = nullptr;
  run(PROCEDURE_NAME, (gint)params.size(), params.data(), &nvalues, &values);
  memhost::set_progress_hook(nullptr);
  if (bar)
    std::fputc('\n', stderr);

  const GimpPDBStatusType status = values[0].data.d_status;
  if (status != GIMP_PDB_SUCCESS)
    {
      const std::string why = nvalues > 1 ? values[1].data.d_string : "the run failed";
      return command_fail("sharpen", status == GIMP_PDB_CALLING_ERROR ? 2 : 1, why);
    }
  // The result moves out of the host, whose shadow is released before saving.
  Image result = {image.width, image.height, image.type, std::move(memhost::pixels(id))};
  memhost::reset();
  if (!image_save(out, result, &error))
    return command_fail("sharpen", 1, error);
  return 0;
}
