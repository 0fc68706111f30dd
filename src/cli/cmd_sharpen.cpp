// nitidor-cli sharpen: sharpens image files through the plug-in's own
// non-interactive run on the in-memory host, so the result is what GIMP gets.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include <sys/stat.h>

#include <glib.h>

#include "cli/commands.h"
#include "cli/estimate_file.h"
#include "cli/fail.h"
#include "cli/imageio.h"
#include "cli/options.h"
#include "cli/post_options.h"
#include "cli/run_call.h"
#include "host/memhost.h"
#include "settings/config.h"
#include "settings/table.h"
#include "plugin/nitidor.h"

namespace
{

void sharpen_usage(FILE *out)
{
  std::fputs("Usage: nitidor-cli sharpen IN OUT [OPTIONS]\n"
             "       nitidor-cli sharpen IN... --out-dir DIR [--suffix S] [OPTIONS]\n"
             "\n"
             "Sharpens the image file IN (PNG, TIFF or JPEG; grey or RGB, with or\n"
             "without alpha) with the plug-in's own run and writes the result to OUT,\n"
             "in the format its extension names (.png, .tif, .tiff, .jpg, .jpeg) and\n"
             "in IN's layout. The ICC profile, EXIF, XMP, IPTC, orientation and\n"
             "resolution are kept where OUT's format can hold them, and a TIFF keeps\n"
             "its compression. Nothing is written when the run fails.\n"
             "\n"
             "Depths: 8-bit files of every format, 16-bit PNG and TIFF, and 32-bit\n"
             "floating-point TIFF. OUT keeps IN's depth, so a 16-bit file goes to\n"
             "PNG or TIFF and a floating-point one to TIFF. Deeper files are filtered\n"
             "at full precision, the values as stored: 16-bit results are rounded\n"
             "and clamped to their range, floating-point ones are not clamped.\n"
             "\n"
             "With --out-dir, every IN is sharpened in turn into DIR under its own\n"
             "name, with S put before the extension. A file that fails is reported\n"
             "and skipped; the exit status is then that of the worst failure.\n"
             "\n"
             "Settings:\n",
             out);
  print_settings_help(out);
  print_blur_help(out, true);
  std::fputs("\n"
             "After the filter:\n",
             out);
  print_post_help(out);
  std::fputs("\n"
             "Other options:\n"
             "  --auto\n"
             "      Estimate the settings from each image (from the rectangle with\n"
             "      --rect) as 'nitidor-cli estimate' does; settings given as options\n"
             "      keep their given value. An image without measurable blur is left\n"
             "      as it is. A deeper image is estimated from its values rounded to\n"
             "      8 bits (floating-point ones clamped to 0 to 1 first).\n"
             "  --out-dir DIR\n"
             "      Write each result into the existing folder DIR.\n"
             "  --suffix S\n"
             "      With --out-dir: add S to each name, before its extension.\n"
             "  --rect X Y W H\n"
             "      Sharpen only this rectangle (left, top, width, height in pixels),\n"
             "      as a rectangular selection in GIMP does; the pixels around it are\n"
             "      still used. Parts outside the image are ignored, so a huge width\n"
             "      or height reaches the edge.\n"
             "  --tile-size 64|128\n"
             "      The tile size the run works in (128, as in GIMP 2.10, by default).\n"
             "      It limits --mat-size and does not change the result.\n"
             "  --quality Q\n"
             "      JPEG output quality, 1 to 100. By default a JPEG keeps the quality\n"
             "      estimated from its input's tables and its chroma subsampling; from\n"
             "      PNG or TIFF it is written at 95 without subsampling.\n"
             "  --compression L\n"
             "      PNG output compression: zlib's level from 0 (none, fastest) to 9\n"
             "      (smallest, slowest). 3 by default: on photographs files about a\n"
             "      tenth larger than at 9, written in about two thirds of the time.\n"
             "  --max-pixels N\n"
             "      Refuse inputs of more than N pixels (200000000 by default), so\n"
             "      that a damaged or hostile header cannot claim gigabytes.\n"
             "  --help\n"
             "      Show this help.\n"
             "\n"
             "Exit status: 0 when done, 2 for bad arguments or an unusable input\n"
             "file, 1 for other failures.\n",
             out);
}

// A bar on the terminal: which file of how many, the stage's text, then the
// share of tiles done.
std::string progress_file;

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
  std::fprintf(stderr, "\r%s%-22s [%.*s%*s] %3d%%", progress_file.c_str(), stage.c_str(), filled,
               "##############################", width - filled, "", percent);
  std::fflush(stderr);
}

struct Arguments
{
  std::vector<std::string> files;
  NitidorConfig config;
  bool auto_settings;
  std::vector<std::string> given_settings;  // the settings options on the command line
  NitidorPost post;
  bool post_given;  // a stage's option is on the command line
  bool has_rect;
  int rect[4];
  int tile_size;
  guint64 max_pixels;
  ImageSaveOptions save;
  const char *out_dir;
  const char *suffix;
  bool help;
  BlurOptions blur;
};

// A whole number from low to high, all of text.
bool bounded_read(int argc, char **argv, int *i, guint64 low, guint64 high, guint64 *value,
                  std::string *error)
{
  guint64 parsed = 0;
  if (*i + 1 >= argc || !g_ascii_string_to_unsigned(argv[*i + 1], 10, low, high, &parsed, nullptr))
    {
      *error = std::string(argv[*i]) + " takes a whole number from " + std::to_string(low) +
               " to " + std::to_string(high);
      return false;
    }
  *value = parsed;
  ++*i;
  return true;
}

bool text_read(int argc, char **argv, int *i, const char **value, std::string *error)
{
  if (*i + 1 >= argc)
    {
      *error = std::string(argv[*i]) + " needs a value";
      return false;
    }
  *value = argv[++*i];
  return true;
}

// Why the arguments cannot be run, as one line; empty when they can (or when
// only the help was asked for).
std::string arguments_parse(int argc, char **argv, Arguments *args)
{
  for (int i = 1; i < argc; i++)
    {
      std::string error;
      const char *arg = argv[i];
      guint64 value = 0;
      if (is_setting_option(arg))
        {
          if (!setting_option_read(argc, argv, &i, &args->config, &error))
            return error;
          args->given_settings.push_back(arg);
        }
      else if (is_blur_option(arg))
        {
          if (!blur_option_read(argc, argv, &i, &args->blur, &error))
            return error;
        }
      else if (is_post_option(arg))
        {
          if (!post_option_read(argc, argv, &i, &args->post, &error))
            return error;
          args->post_given = true;
        }
      else if (!std::strcmp(arg, "--auto"))
        args->auto_settings = true;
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
      else if (!std::strcmp(arg, "--max-pixels"))
        {
          if (!bounded_read(argc, argv, &i, 1, G_MAXINT64, &args->max_pixels, &error))
            return error;
        }
      else if (!std::strcmp(arg, "--quality"))
        {
          if (!bounded_read(argc, argv, &i, 1, 100, &value, &error))
            return error;
          args->save.jpeg_quality = (int)value;
        }
      else if (!std::strcmp(arg, "--compression"))
        {
          if (!bounded_read(argc, argv, &i, 0, 9, &value, &error))
            return error;
          args->save.png_level = (int)value;
        }
      else if (!std::strcmp(arg, "--out-dir"))
        {
          if (!text_read(argc, argv, &i, &args->out_dir, &error))
            return error;
        }
      else if (!std::strcmp(arg, "--suffix"))
        {
          if (!text_read(argc, argv, &i, &args->suffix, &error) || std::strchr(args->suffix, '/'))
            return "--suffix needs a value without '/'";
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
  if (args->post_given && (args->blur.kernel || args->blur.motion_length > 0))
    return "the stages after the filter (--halo-limit, --strength, --linear-light) work with the "
           "disc and Gaussian only, not yet with --motion-length or --kernel";
  if (args->blur.kernel)
    {
      if (args->auto_settings)
        return "--kernel cannot be combined with --auto, which estimates a disc and a motion";
      const auto &given = args->given_settings;
      if (args->blur.motion_given ||
          std::find_if(given.begin(), given.end(), [](const std::string &name) {
            return name == "--radius" || name == "--gauss";
          }) != given.end())
        return "--kernel replaces --radius, --gauss and the motion: give one or the other";
    }
  if (args->out_dir)
    {
      if (args->files.empty())
        return "needs at least one input file (see nitidor-cli sharpen --help)";
      if (!g_file_test(args->out_dir, G_FILE_TEST_IS_DIR))
        return std::string("--out-dir: '") + args->out_dir + "' is not a folder";
      if (access(args->out_dir, W_OK | X_OK) != 0)
        return std::string("--out-dir: cannot write into '") + args->out_dir + "'";
      return std::string();
    }
  if (args->suffix)
    return "--suffix needs --out-dir";
  if (args->files.size() != 2)
    return "needs an input and an output file (see nitidor-cli sharpen --help)";
  // The input's layout is not known yet: an alpha-free one asks about the
  // extension and the folder alone.
  return image_save_refusal(args->files[1], GIMP_RGB_IMAGE);
}

// Sharpens one file; returns the exit status, the failure reported.
int sharpen_file(const Arguments &args, const std::string &in, const std::string &out)
{
  // The largest filter depends on the tile size.
  memhost::reset();
  memhost::set_tile_size(args.tile_size);

  Image image;
  std::string error;
  if (!image_load(in, &image, &error, args.max_pixels))
    return command_fail("sharpen", 2, error);
  const std::string save_refusal = image_save_refusal(out, image.type, image.depth);
  if (!save_refusal.empty())
    return command_fail("sharpen", 2, save_refusal);
  // The rectangle clipped to the image, in 64 bits: a huge width or height
  // means "to the edge".
  const gint64 x0 = std::max<gint64>(args.rect[0], 0), y0 = std::max<gint64>(args.rect[1], 0);
  const gint64 x1 = std::min<gint64>((gint64)args.rect[0] + args.rect[2], image.width);
  const gint64 y1 = std::min<gint64>((gint64)args.rect[1] + args.rect[3], image.height);
  if (args.has_rect && (x0 >= x1 || y0 >= y1))
    return command_fail("sharpen", 2,
                        "--rect lies outside the " + std::to_string(image.width) + "x" +
                            std::to_string(image.height) + " image");

  NitidorConfig config = args.config;
  double motion_length = args.blur.motion_length, motion_angle = args.blur.motion_angle;
  if (args.auto_settings)
    {
      const Estimate estimate =
          args.has_rect ? image_estimate(image, (int)x0, (int)y0, (int)(x1 - x0), (int)(y1 - y0))
                        : image_estimate(image, 0, 0, image.width, image.height);
      if (estimate.status == ESTIMATE_TOO_SMALL)
        return command_fail("sharpen", 2, in + ": " + estimate.message);
      config = settings_merge(estimate.settings, args.config, args.given_settings);
      if (!args.blur.motion_given)
        motion_length = estimate.motion_length, motion_angle = estimate.motion_angle;
      const std::string merged = settings_error(config);
      if (!merged.empty())
        return command_fail("sharpen", 2, merged);
      std::fprintf(stderr, "nitidor-cli sharpen: %s: %s\n", in.c_str(), estimate.message.c_str());
    }

  const gint32 id = image_pixels_to_drawable(&image);
  if (args.has_rect)
    memhost::set_selection(id, (gint)x0, (gint)y0, (gint)(x1 - x0), (gint)(y1 - y0));

  // Without a stage the run is plug_in_nitidor's own, as scripts call it.
  const bool full = args.post_given;
  const char *procedure = full ? FULL_PROCEDURE_NAME : PROCEDURE_NAME;
  std::vector<GimpParam> params =
      full ? run_arguments_full(GIMP_RUN_NONINTERACTIVE, id, config, args.post)
           : run_arguments(GIMP_RUN_NONINTERACTIVE, id, config);
  if (args.blur.kernel)
    {
      Image kernel;
      if (!image_load(args.blur.kernel, &kernel, &error, args.max_pixels))
        return command_fail("sharpen", 2, "--kernel: " + error);
      procedure = KERNEL_PROCEDURE_NAME;
      params = kernel_run_arguments(GIMP_RUN_NONINTERACTIVE, id, image_pixels_to_drawable(&kernel),
                                    config);
    }
  else if (motion_length > 0)
    {
      procedure = MOTION_PROCEDURE_NAME;
      params = motion_run_arguments(GIMP_RUN_NONINTERACTIVE, id, config, motion_length,
                                    motion_angle);
    }

  const bool bar = isatty(STDERR_FILENO);
  if (bar)
    memhost::set_progress_hook(progress_show);
  gint nvalues = 0;
  GimpParam *values = nullptr;
  run(procedure, (gint)params.size(), params.data(), &nvalues, &values);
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
  image_pixels_from_drawable(&image, id);
  memhost::reset();
  if (!image_save(out, image, &error, args.save))
    return command_fail("sharpen", 1, error);
  return 0;
}

// DIR/NAME with the suffix before NAME's extension.
std::string out_dir_path(const Arguments &args, const std::string &in)
{
  gchar *base = g_path_get_basename(in.c_str());
  std::string name = base;
  g_free(base);
  const size_t dot = name.rfind('.');
  const std::string suffix = args.suffix ? args.suffix : "";
  name = dot == std::string::npos || dot == 0 ? name + suffix
                                              : name.substr(0, dot) + suffix + name.substr(dot);
  gchar *path = g_build_filename(args.out_dir, name.c_str(), NULL);
  const std::string result = path;
  g_free(path);
  return result;
}

bool same_file(const std::string &a, const std::string &b)
{
  struct stat sa, sb;
  return stat(a.c_str(), &sa) == 0 && stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
         sa.st_ino == sb.st_ino;
}

// Every input in turn; the worst status of them all.
int sharpen_into_folder(const Arguments &args)
{
  int worst = 0;
  std::set<std::string> written;
  const size_t n = args.files.size();
  for (size_t k = 0; k < n; k++)
    {
      const std::string &in = args.files[k];
      const std::string out = out_dir_path(args, in);
      progress_file = "[" + std::to_string(k + 1) + "/" + std::to_string(n) + "] ";
      int status;
      if (same_file(in, out))
        status = command_fail("sharpen", 2,
                              "'" + in +
                                  "' would replace itself; use another "
                                  "--out-dir or a --suffix");
      else if (!written.insert(out).second)
        status = command_fail("sharpen", 2,
                              "'" + in + "' would write '" + out + "' a second time; skipped");
      else
        status = sharpen_file(args, in, out);
      worst = std::max(worst, status);
    }
  progress_file.clear();
  return worst;
}

}  // namespace

int cmd_sharpen(int argc, char **argv)
{
  Arguments args = {{}, default_config, false, {}, default_post, false, false, {0, 0, 0, 0}, 128,
                    IMAGE_MAX_PIXELS, {}, nullptr, nullptr, false, {}};
  const std::string refusal = arguments_parse(argc, argv, &args);
  if (!refusal.empty())
    return command_fail("sharpen", 2, refusal);
  if (args.help)
    {
      sharpen_usage(stdout);
      return 0;
    }
  memhost::reset();
  memhost::set_tile_size(args.tile_size);
  const std::string settings = settings_error(args.config);
  if (!settings.empty())
    return command_fail("sharpen", 2, settings);
  if (args.out_dir)
    return sharpen_into_folder(args);
  return sharpen_file(args, args.files[0], args.files[1]);
}
