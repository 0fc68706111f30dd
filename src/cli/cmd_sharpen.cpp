// nitidor-cli sharpen: sharpens an image file through the plug-in's own
// non-interactive run on the in-memory host, so the result is what GIMP gets.
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <glib.h>

#include "cli/commands.h"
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
             "                           [--quality Q] [--compression L] [--max-pixels N]\n"
             "\n"
             "Sharpens the image file IN (PNG, TIFF or JPEG; grey or RGB, with or\n"
             "without alpha) with the plug-in's own run and writes the result to OUT,\n"
             "in the format its extension names (.png, .tif, .tiff, .jpg, .jpeg) and\n"
             "in IN's layout. The ICC profile, EXIF, XMP, IPTC, orientation and\n"
             "resolution are kept where OUT's format can hold them; a TIFF keeps its\n"
             "compression. Nothing is written when the run fails.\n"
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
             "  --quality Q\n"
             "      JPEG output quality, 1 to 100. By default a JPEG keeps the quality\n"
             "      estimated from its input's tables and its chroma subsampling; from\n"
             "      PNG or TIFF it is written at 95 without subsampling.\n"
             "  --compression L\n"
             "      PNG output compression, zlib's level from 0 (none, fastest) to 9\n"
             "      (smallest, slowest); 3 by default.\n"
             "  --max-pixels N\n"
             "      Refuse inputs of more than N pixels (200000000 by default), so a\n"
             "      damaged or hostile header cannot claim gigabytes.\n"
             "  --help\n"
             "      Show this help.\n",
             out);
}

int sharpen_fail(int status, const std::string &message)
{
  std::fprintf(stderr, "nitidor-cli sharpen: %s\n", message.c_str());
  return status;
}

bool int_parse(const char *text, int *value)
{
  errno = 0;
  char *end = nullptr;
  const long parsed = std::strtol(text, &end, 10);
  if (errno || end == text || *end || parsed < INT_MIN || parsed > INT_MAX)
    return false;
  *value = (int)parsed;
  return true;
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
  guint64 max_pixels;
  ImageSaveOptions save;
};

// A whole number from low to high, all of text.
bool bounded_parse(const char *text, guint64 low, guint64 high, guint64 *value)
{
  guint64 parsed = 0;
  if (!g_ascii_string_to_unsigned(text, 10, low, high, &parsed, nullptr))
    return false;
  *value = parsed;
  return true;
}

// Returns -1 when the arguments are good, else the exit status (the message
// printed).
int arguments_parse(int argc, char **argv, Arguments *args)
{
  for (int i = 1; i < argc; i++)
    {
      std::string error;
      const char *arg = argv[i];
      if (parse_setting_option(argc, argv, &i, &args->config, &error))
        {
          if (!error.empty())
            return sharpen_fail(2, error);
        }
      else if (!std::strcmp(arg, "--rect"))
        {
          if (i + 4 >= argc)
            return sharpen_fail(2, "--rect needs four integers: X Y W H");
          for (int k = 0; k < 4; k++)
            if (!int_parse(argv[i + 1 + k], &args->rect[k]))
              return sharpen_fail(2, std::string("--rect: '") + argv[i + 1 + k] +
                                         "' is not an integer");
          if (args->rect[2] <= 0 || args->rect[3] <= 0)
            return sharpen_fail(2, "--rect: the width and height must be at least 1");
          args->has_rect = true;
          i += 4;
        }
      else if (!std::strcmp(arg, "--tile-size"))
        {
          if (i + 1 >= argc || !int_parse(argv[i + 1], &args->tile_size) ||
              (args->tile_size != 64 && args->tile_size != 128))
            return sharpen_fail(2, "--tile-size must be 64 or 128");
          i++;
        }
      else if (!std::strcmp(arg, "--max-pixels"))
        {
          if (i + 1 >= argc || !bounded_parse(argv[i + 1], 1, G_MAXUINT64, &args->max_pixels))
            return sharpen_fail(2, "--max-pixels takes a positive whole number");
          i++;
        }
      else if (!std::strcmp(arg, "--quality") || !std::strcmp(arg, "--compression"))
        {
          const bool quality = arg[2] == 'q';
          guint64 value = 0;
          if (i + 1 >= argc || !bounded_parse(argv[i + 1], quality ? 1 : 0, quality ? 100 : 9, &value))
            return sharpen_fail(2, quality ? "--quality takes a whole number from 1 to 100"
                                           : "--compression takes a whole number from 0 to 9");
          (quality ? args->save.jpeg_quality : args->save.png_level) = (int)value;
          i++;
        }
      else if (!std::strcmp(arg, "--help") || !std::strcmp(arg, "-h"))
        {
          sharpen_usage(stdout);
          return 0;
        }
      else if (arg[0] == '-' && arg[1])
        return sharpen_fail(2, std::string("unknown option '") + arg +
                                   "' (see nitidor-cli sharpen --help)");
      else
        args->files.push_back(arg);
    }
  if (args->files.size() != 2)
    return sharpen_fail(2, "needs an input and an output file (see nitidor-cli sharpen --help)");
  // The input's layout is not known yet: an alpha-free one asks about the
  // extension alone.
  const std::string refusal = image_save_refusal(args->files[1], GIMP_RGB_IMAGE);
  if (!refusal.empty())
    return sharpen_fail(2, refusal);
  return -1;
}

}  // namespace

int cmd_sharpen(int argc, char **argv)
{
  Arguments args = {{}, default_config, false, {0, 0, 0, 0}, 128, IMAGE_MAX_PIXELS, {}};
  const int parsed = arguments_parse(argc, argv, &args);
  if (parsed >= 0)
    return parsed;
  const std::string &in = args.files[0], &out = args.files[1];

  // The largest filter depends on the tile size.
  memhost::reset();
  memhost::set_tile_size(args.tile_size);
  const std::string settings = settings_error(args.config);
  if (!settings.empty())
    return sharpen_fail(2, settings);

  Image image;
  std::string error;
  if (!image_load(in, &image, &error, args.max_pixels))
    return sharpen_fail(2, error);
  const std::string refusal = image_save_refusal(out, image.type);
  if (!refusal.empty())
    return sharpen_fail(2, refusal);
  // The rectangle clipped to the image, in 64 bits: a huge width or height
  // means "to the edge".
  const gint64 x0 = std::max<gint64>(args.rect[0], 0), y0 = std::max<gint64>(args.rect[1], 0);
  const gint64 x1 = std::min<gint64>((gint64)args.rect[0] + args.rect[2], image.width);
  const gint64 y1 = std::min<gint64>((gint64)args.rect[1] + args.rect[3], image.height);
  if (args.has_rect && (x0 >= x1 || y0 >= y1))
    return sharpen_fail(2, "--rect lies outside the " + std::to_string(image.width) + "x" +
                               std::to_string(image.height) + " image");

  const gint32 id = image_to_drawable(image);
  // The drawable holds its own copy: keep at most the image and its shadow.
  std::vector<guchar>().swap(image.pixels);
  if (args.has_rect)
    memhost::set_selection(id, (gint)x0, (gint)y0, (gint)(x1 - x0), (gint)(y1 - y0));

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
      return sharpen_fail(status == GIMP_PDB_CALLING_ERROR ? 2 : 1, why);
    }
  // The result moves out of the host, whose shadow is released before saving.
  Image result = {image.width, image.height, image.type, std::move(memhost::pixels(id)),
                  std::move(image.metadata)};
  memhost::reset();
  if (!image_save(out, result, &error, args.save))
    return sharpen_fail(1, error);
  return 0;
}
