// nitidor-cli sharpen: sharpens image files through the plug-in's own
// non-interactive run on the in-memory host, so the result is what GIMP gets.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include <glib.h>
#include <glib/gstdio.h>

#include "cli/commands.h"
#include "cli/estimate_file.h"
#include "cli/fail.h"
#include "cli/imageio.h"
#include "cli/input_files.h"
#include "cli/options.h"
#include "cli/output_check.h"
#include "cli/run_call.h"
#include "host/memhost.h"
#include "settings/config.h"
#include "settings/table.h"
#include "plugin/nitidor.h"

namespace
{

void sharpen_usage(FILE *out)
{
  std::fputs("Usage: nitidor-cli sharpen [OPTIONS] IN OUT\n"
             "       nitidor-cli sharpen [OPTIONS] --out-dir DIR IN...\n"
             "\n"
             "Sharpens the image file IN (PNG, TIFF or JPEG; grey or RGB, with or\n"
             "without alpha) with the plug-in's own run and writes the result to OUT,\n"
             "in the format its extension names (.png, .tif, .tiff, .jpg, .jpeg) and\n"
             "in IN's layout. The ICC profile, EXIF, XMP, IPTC, orientation and\n"
             "resolution are kept where OUT's format can hold them, and so are a\n"
             "PNG's text chunks (Title, Author, Comment...) and its gAMA, cHRM and\n"
             "sRGB chunks, and a JPEG's comment; what OUT's format cannot hold is\n"
             "named in a warning. A TIFF keeps its compression. Nothing is written\n"
             "when the run fails. Files are read and written a band of rows at a\n"
             "time, so memory follows the image's width, not its height (but with\n"
             "--auto, and for interlaced PNGs and progressive JPEGs, which are\n"
             "held whole).\n"
             "\n"
             "An OUT that exists is not replaced unless --overwrite is given, and an\n"
             "OUT that is an input file (by any path or link) is never written.\n"
             "\n"
             "Depths: 8-bit files of every format, 16-bit PNG and TIFF, and 32-bit\n"
             "floating-point TIFF. OUT keeps IN's depth, so a 16-bit file goes to\n"
             "PNG or TIFF and a floating-point one to TIFF. Deeper files are filtered\n"
             "at full precision, the values as stored: 16-bit results are rounded\n"
             "and clamped to their range, floating-point ones are not clamped.\n"
             "\n"
             "With --out-dir, every IN is sharpened in turn into DIR under its own\n"
             "name (--suffix adds to it); an IN that is a folder stands for the\n"
             "image files in it. Each file's name and a closing count of\n"
             "those sharpened, left as they were and failed go to standard error.\n"
             "A file that fails is reported and skipped; the exit status is then\n"
             "that of the worst failure.\n"
             "\n"
             "Settings:\n",
             out);
  // The mask with all bits set lists the settings of every command, where 'filter' shows only
  // those marked IN_FILTER.
  print_settings_help(out, ~0u, RECORD_CONFIG);
  print_settings_help(out, ~0u, RECORD_MOTION);
  print_kernel_help(out);
  std::fputs("\n"
             "After the filter:\n",
             out);
  print_settings_help(out, ~0u, RECORD_POST);
  std::fputs("\n"
             "Other options:\n"
             "  --auto\n"
             "      Estimate the settings and the stages after the filter from each\n"
             "      image as 'nitidor-cli estimate' does (on the rectangle of\n"
             "      --measure-rect, else of --rect, else on the whole image); settings\n"
             "      and stages given as options keep their given value, and the line\n"
             "      it prints says which were used. An\n"
             "      image without measurable blur is left as it is: OUT is a copy of\n"
             "      IN, byte for byte (when OUT's format is another, IN's pixels\n"
             "      unchanged in it). A deeper image is estimated from its values\n"
             "      rounded to 8 bits (floating-point ones clamped to 0 to 1 first).\n"
             "  --skip-declined\n"
             "      With --auto: write nothing for an image left as it is.\n"
             "  --measure-rect X Y W H\n"
             "      With --auto: estimate on this rectangle (left, top, width, height\n"
             "      in pixels; the subject, say) and sharpen the whole image, or the\n"
             "      rectangle of --rect.\n"
             "  --overwrite, -f\n"
             "      Replace an OUT that exists (never an input file).\n"
             "  --out-dir DIR\n"
             "      Write each result into the folder DIR, made when it is missing.\n"
             "  --recursive\n"
             "      With --out-dir: take an IN folder's subfolders too; their files\n"
             "      go into the same subfolders of DIR.\n"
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
             "  --\n"
             "      Ends the options: every argument after it is a file, even one\n"
             "      whose name begins with '-'.\n"
             "  --help\n"
             "      Show this help.\n"
             "\n"
             "Exit status: 0 when done, 2 for bad arguments or an unusable input\n"
             "file, 1 for other failures.\n",
             out);
}

// A bar on the terminal: the stage's text, then the share of tiles done.
void progress_show(const memhost::ProgressCall &call)
{
  // Kept between calls, because the stage's text is taken from the call that opens it and later
  // calls bring only a fraction.
  static std::string stage;
  static int shown = -1;
  if (call.init)
    {
      stage = call.text;
      // No percentage equals -1, so a new stage draws its bar at once, even when the last one
      // shown was also at 0.
      shown = -1;
    }
  const int percent = call.init ? 0 : (int)(call.fraction * 100);
  // Tiles can finish far more often than the percentage moves, so the line is redrawn only when
  // the whole number changes.
  if (percent == shown)
    return;
  shown = percent;
  // Integer division rounds down: 50 percent fills 15 of the 30 places, 33 percent fills 9. The
  // string of hashes below is cut to this length by its precision, so it must be at least width
  // long.
  const int width = 30, filled = percent * width / 100;
  // The carriage return with no newline draws over the previous bar. run_plugin ends the line when
  // the run is over.
  std::fprintf(stderr, "\r%-22s [%.*s%*s] %3d%%", stage.c_str(), filled,
               "##############################", width - filled, "", percent);
  std::fflush(stderr);
}

// Filled once by arguments_parse and shared by all files of a folder run. What --auto changes for
// one image is kept in sharpen_file's own variables.
struct Arguments
{
  std::vector<std::string> files;
  NitidorConfig config = default_config;
  bool auto_settings = false;
  bool skip_declined = false;
  // The names are needed because config alone cannot tell a default from the same value given by
  // hand; settings_merge goes by them to keep the given ones.
  std::vector<std::string> given_settings;  // the settings options on the command line
  NitidorPost post = default_post;
  // Holds a name even when the value given equals the default, and run_call_make then still
  // chooses the full procedure.
  std::vector<std::string> given_post;  // the stages' options on the command line
  bool has_rect = false;
  CliRect rect = {};
  bool has_measure_rect = false;
  // Clipped to each image in sharpen_file; without it the estimate takes the --rect area, or the
  // whole image when that is missing too.
  CliRect measure_rect = {};
  int tile_size = 128;
  // Also the limit for the --kernel image.
  guint64 max_pixels = IMAGE_MAX_PIXELS;
  ImageSaveOptions save;
  bool overwrite = false;
  bool recursive = false;
  // Null until --out-dir is given, which is what tells the folder form from the IN OUT form.
  const char *out_dir = nullptr;
  const char *suffix = nullptr;
  bool help = false;
  BlurOptions blur;
};

// Why the arguments cannot be run, as one line; empty when they can (or when
// only the help was asked for).
std::string arguments_parse(int argc, char **argv, Arguments *args)
{
  // Cleared by "--", after which even a name beginning with '-' is a file.
  bool options = true;
  for (int i = 1; i < argc; i++)
    {
      std::string error;
      const char *arg = argv[i];
      guint64 value = 0;
      if (!options || arg[0] != '-' || !arg[1])
        args->files.push_back(arg);
      else if (!std::strcmp(arg, "--"))
        options = false;
      else if (const Setting *setting = setting_option(arg, ~0u))
        {
          // The three pointers are the records a setting can belong to, and the setting's own
          // record says which of them is written.
          if (!setting_option_read(argc, argv, &i, *setting,
                                   {&args->config, &args->post, &args->blur.motion}, &error))
            return error;
          if (setting->record == RECORD_CONFIG)
            args->given_settings.push_back(arg);
          if (setting->record == RECORD_POST)
            args->given_post.push_back(arg);
          // Once set it stays set: a later option of another record must not clear it. The motion
          // has this one flag instead of a list of names, so giving either its length or its angle
          // counts for both.
          args->blur.motion_given = args->blur.motion_given || setting->record == RECORD_MOTION;
        }
      else if (!std::strcmp(arg, "--kernel"))
        {
          // Looks for a next argument before argv[++i] takes it. That argument is the kernel's
          // path whatever it begins with.
          if (i + 1 >= argc)
            return "--kernel: a value is missing";
          args->blur.kernel = argv[++i];
        }
      else if (!std::strcmp(arg, "--auto"))
        args->auto_settings = true;
      else if (!std::strcmp(arg, "--skip-declined"))
        args->skip_declined = true;
      else if (!std::strcmp(arg, "--overwrite") || !std::strcmp(arg, "-f"))
        args->overwrite = true;
      else if (!std::strcmp(arg, "--recursive"))
        args->recursive = true;
      else if (!std::strcmp(arg, "--rect"))
        {
          if (!rect_option_read(argc, argv, &i, &args->rect, &error))
            return error;
          args->has_rect = true;
        }
      else if (!std::strcmp(arg, "--measure-rect"))
        {
          if (!rect_option_read(argc, argv, &i, &args->measure_rect, &error))
            return error;
          args->has_measure_rect = true;
        }
      else if (!std::strcmp(arg, "--tile-size"))
        {
          if (!tile_size_option_read(argc, argv, &i, &args->tile_size, &error))
            return error;
        }
      else if (!std::strcmp(arg, "--max-pixels"))
        {
          if (!bounded_option_read(argc, argv, &i, 1, G_MAXINT64, &args->max_pixels, &error))
            return error;
        }
      else if (!std::strcmp(arg, "--quality"))
        {
          if (!bounded_option_read(argc, argv, &i, 1, 100, &value, &error))
            return error;
          // The value has been held to 1 to 100, so narrowing it to int loses nothing. Without the
          // option, save keeps its own default.
          args->save.jpeg_quality = (int)value;
        }
      else if (!std::strcmp(arg, "--compression"))
        {
          if (!bounded_option_read(argc, argv, &i, 0, 9, &value, &error))
            return error;
          args->save.png_level = (int)value;
        }
      else if (!std::strcmp(arg, "--out-dir"))
        {
          if (!text_option_read(argc, argv, &i, &args->out_dir, &error))
            return error;
        }
      else if (!std::strcmp(arg, "--suffix"))
        {
          // The slash is looked for only once the value has been read. A slash in the suffix would
          // turn part of the file name into a folder.
          if (!text_option_read(argc, argv, &i, &args->suffix, &error) ||
              std::strchr(args->suffix, '/'))
            return "--suffix needs a value without '/'";
        }
      else if (!std::strcmp(arg, "--help") || !std::strcmp(arg, "-h"))
        {
          // Returns before the checks below, so --help works without files and with options that
          // do not go together.
          args->help = true;
          return std::string();
        }
      else
        return unknown_option("sharpen", arg);
    }
  // Rules between options wait until the loop is over, since the options may come in any order.
  if (args->skip_declined && !args->auto_settings)
    return "--skip-declined needs --auto";
  if (args->has_measure_rect && !args->auto_settings)
    return "--measure-rect needs --auto";
  // run_call_make picks a single procedure, and the argument lists for a kernel or a motion have
  // no place for the stages. A motion length of 0 means no motion and passes.
  if (!args->given_post.empty() && (args->blur.kernel || args->blur.motion.length > 0))
    return "the stages after the filter (--halo-limit, --strength, --linear-light) work with the "
           "disc and Gaussian only, not yet with --motion-length or --kernel";
  if (args->blur.kernel)
    {
      if (args->auto_settings)
        return "--kernel cannot be combined with --auto, which estimates a disc and a motion";
      const auto &given = args->given_settings;
      // Only the settings that describe the blur are refused beside a kernel; the others still
      // reach the kernel's run through config.
      if (args->blur.motion_given ||
          std::find_if(given.begin(), given.end(), [](const std::string &name) {
            return name == "--radius" || name == "--gauss";
          }) != given.end())
        return "--kernel replaces --radius, --gauss and the motion: give one or the other";
    }
  // Ends the checks for the folder form, which takes one input or more. The extension of each
  // output is checked per file in sharpen_file.
  if (args->out_dir)
    return args->files.empty() ? "needs at least one input file (see nitidor-cli sharpen --help)"
                               : std::string();
  if (args->suffix)
    return "--suffix needs --out-dir";
  if (args->recursive)
    return "--recursive needs --out-dir";
  // Comes before the count, so that a folder given alone gets the advice about --out-dir and not
  // the message about two files.
  if (!args->files.empty() && is_folder(args->files[0]))
    return "'" + args->files[0] + "' is a folder; give --out-dir DIR to sharpen the files in it";
  if (args->files.size() != 2)
    return "needs an input and an output file (see nitidor-cli sharpen --help)";
  // The input's layout is not known yet: an alpha-free one asks about the
  // extension and the folder alone.
  return image_save_refusal(args->files[1], GIMP_RGB_IMAGE);
}

// How a file's run ended.
struct FileResult
{
  int status;  // the exit status it asks for
  // Lets a folder run count images left alone apart from the sharpened ones; it is false on a
  // failure.
  bool left;   // done, and left as it was
};

// Reports the reason and wraps the status, so that a caller can return a failure in one statement.
FileResult file_fail(int status, const std::string &why)
{
  return {command_fail("sharpen", status, why), false};
}

// The settings options as the run takes them, the given ones named.
std::string settings_said(const NitidorConfig &config, double motion_length, double motion_angle,
                          const NitidorPost &post, const std::vector<std::string> &given)
{
  std::string text = settings_options(config);
  if (motion_length > 0)
    text += " --motion-length " + number_text(motion_length) + " --motion-angle " +
            number_text(motion_angle);
  const std::string stages = post_options_text(post);
  if (!stages.empty())
    text += " " + stages;
  // Names the options that held against the estimate: --radius and --strength give " (--radius,
  // --strength as given)".
  if (!given.empty())
    {
      text += " (";
      for (size_t k = 0; k < given.size(); k++)
        text += (k ? ", " : "") + given[k];
      text += " as given)";
    }
  return text;
}

// What --auto tells of a file, as one line; *leave says whether the image
// is left as it is (a filter of one weight changes nothing).
std::string auto_said(const Estimate &estimate, const NitidorConfig &config, double motion_length,
                      double motion_angle, const NitidorPost &post,
                      const std::vector<std::string> &given, bool *leave)
{
  *leave = config.mat_size == 0;
  // A decline alone does not stop the run: with a --mat-size above 0 given, the image is sharpened
  // all the same. The text is then cut at the last ": ", so "a: b: c" becomes "a: b"; without a ":
  // " rfind returns npos and substr keeps the whole message.
  const bool declined = estimate.status == ESTIMATE_NO_BLUR;
  if (declined && *leave)
    return estimate.message;
  // The decline's reason, without its words for what it would have done.
  const std::string measured =
      declined ? estimate.message.substr(0, estimate.message.rfind(": ")) : estimate.message;
  // Blur was measured on this path, as a decline with size 0 has already returned, so the size of
  // 0 is put down to the option.
  if (*leave)
    return measured + "; --mat-size 0 was given: the image is left as it is";
  return measured + (declined ? "; sharpening all the same with " : "; sharpening with ") +
         settings_said(config, motion_length, motion_angle, post, given);
}

// Leaves the image as it is: a byte copy of in when out's format is in's,
// else in's pixels in out's format, or nothing with --skip-declined.
FileResult leave_file(const Arguments &args, const std::string &in, const std::string &out,
                      const Image &image, const std::string &said)
{
  std::string error;
  std::string done;
  // Tested first, so with --skip-declined no output is made in either format.
  if (args.skip_declined)
    done = "nothing written (--skip-declined)";
  else if (image_format_kept(in, out))
    {
      // A copy of the bytes keeps what decoding and encoding again would change, such as a JPEG's
      // pixels. --quality and --compression have no effect here.
      if (!image_file_copy(in, out, &error))
        return file_fail(1, error);
      done = "copied unchanged to '" + out + "'";
    }
  else
    {
      // Another format has to be encoded, so here the save options do apply.
      if (!image_save(out, image, &error, args.save))
        return file_fail(1, error);
      done = "its pixels written unchanged to '" + out + "'";
    }
  std::fprintf(stderr, "nitidor-cli sharpen: %s: %s; %s\n", in.c_str(), said.c_str(),
               done.c_str());
  // Counts as success, with left set for the closing summary.
  return {0, true};
}

// The run's procedure and arguments for the drawable, and the kernel's
// drawable when there is one; false with the failure's status.
struct RunCall
{
  const char *procedure;
  std::vector<GimpParam> params;
};

// Fills call with the procedure's name and the argument list that fits it; the two must be changed
// together. *failure is written only when false is returned, after the reason has been reported.
bool run_call_make(const Arguments &args, gint32 id, const NitidorConfig &config,
                   const NitidorPost &post, double motion_length, double motion_angle,
                   RunCall *call, FileResult *failure)
{
  // Without a stage the run is plug_in_nitidor's own, as scripts call it.
  const bool full = !args.given_post.empty() || !post_options_text(post).empty();
  // A stage given by name asks for the full procedure even at its default value; so does a stage
  // that --auto has set.
  call->procedure = full ? FULL_PROCEDURE_NAME : PROCEDURE_NAME;
  call->params = full ? run_arguments_full(GIMP_RUN_NONINTERACTIVE, id, config, post)
                      : run_arguments(GIMP_RUN_NONINTERACTIVE, id, config);
  // Replaces the choice made above. Nothing of post is lost by it, because arguments_parse refuses
  // the stages and --auto beside a kernel.
  if (args.blur.kernel)
    {
      Image kernel;
      std::string error;
      // Loaded again for each input of a folder run, since sharpen_file resets the host before
      // every file.
      if (!image_load(args.blur.kernel, &kernel, &error, args.max_pixels))
        {
          *failure = file_fail(2, "--kernel: " + error);
          return false;
        }
      call->procedure = KERNEL_PROCEDURE_NAME;
      // The kernel's pixels get a drawable of their own beside the image's, and both go to the
      // run.
      call->params = kernel_run_arguments(GIMP_RUN_NONINTERACTIVE, id,
                                          image_pixels_to_drawable(&kernel), config);
    }
  else if (motion_length > 0)
    {
      call->procedure = MOTION_PROCEDURE_NAME;
      call->params = motion_run_arguments(GIMP_RUN_NONINTERACTIVE, id, config, motion_length,
                                          motion_angle);
    }
  return true;
}

// The plug-in's run, with a bar on a terminal; the failure's result, or
// {0, false} on success.
FileResult run_plugin(RunCall *call)
{
  // Into a file or a pipe no bar is drawn, as its carriage returns would fill a log with repeats
  // of one line.
  const bool bar = isatty(STDERR_FILENO);
  if (bar)
    memhost::set_progress_hook(progress_show);
  gint nvalues = 0;
  GimpParam *values = nullptr;
  run(call->procedure, (gint)call->params.size(), call->params.data(), &nvalues, &values);
  // Taken out on success and failure alike, before any other message is printed.
  memhost::set_progress_hook(nullptr);
  // Ends the bar's line, so that a failure's text starts on a line of its own.
  if (bar)
    std::fputc('\n', stderr);

  const GimpPDBStatusType status = values[0].data.d_status;
  if (status != GIMP_PDB_SUCCESS)
    {
      const std::string why = nvalues > 1 ? values[1].data.d_string : "the run failed";
      // A calling error means the arguments were refused, which is status 2 in the help's terms;
      // other failures are 1.
      return file_fail(status == GIMP_PDB_CALLING_ERROR ? 2 : 1, why);
    }
  return {0, false};
}

// Without --auto the image streams: its rows are read as the run's tiles
// (or a deeper image's buffer tiles) reach them and written as the run
// finishes them, so memory follows the width. A failure on either side
// leaves no output.
FileResult sharpen_streamed(const Arguments &args, const std::string &in, const std::string &out,
                            const Image &header, RowReader *reader, const CliRect &rect)
{
  std::string error;
  ImageWriter writer;
  // The output's layout comes from the header alone, as no pixel has been read yet.
  if (!writer.create(out, header, &error, args.save))
    return file_fail(1, error);
  // Declared after the writer it points to, so it is destroyed first. The reader belongs to the
  // caller and must outlive it too.
  ImageStream stream(reader, &writer);
  const gint32 id = stream.drawable(header);
  // The selection belongs to a drawable, so it can be set only once the stream has made one. rect
  // is already clipped.
  if (args.has_rect)
    memhost::set_selection(id, rect.x, rect.y, rect.width, rect.height);
  RunCall call;
  FileResult result = {0, false};
  if (!run_call_make(args, id, args.config, args.post, args.blur.motion.length,
                     args.blur.motion.angle, &call, &result))
    return result;
  result = run_plugin(&call);
  // The reader's or writer's failure is the cause of the run's.
  if (!stream.error.empty())
    return file_fail(reader->error.empty() ? 1 : 2, stream.error);
  if (result.status)
    return result;
  // A run may report success without having passed on every row, and such an output must not be
  // committed.
  if (!memhost::stream_done(id))
    return file_fail(1, "the run ended before the image was written");
  memhost::reset();
  // Comes before the commit, so an input that fails at its end still leaves no output.
  if (!image_read_end(reader, in, &error))
    return file_fail(2, error);
  // The last step on purpose: every failure above returns without a commit.
  if (!writer.commit(&error))
    return file_fail(1, error);
  return {0, false};
}

// Sharpens one file, the failure reported.
FileResult sharpen_file(const Arguments &args, const std::string &in, const std::string &out)
{
  // The largest filter depends on the tile size.
  memhost::reset();
  // Set again after the reset, and before the merged settings are checked further down.
  memhost::set_tile_size(args.tile_size);

  Image image;
  std::string error;
  // Fills in the image's type, depth and size, which the checks below need; the pixels stay with
  // the reader until they are asked for.
  std::unique_ptr<RowReader> reader = image_open(in, &image, &error, args.max_pixels);
  if (!reader)
    return file_fail(2, error);
  // The parser could ask only about the extension. Now the real layout, depth and size are known,
  // and in a folder run this is the first such check.
  const std::string save_refusal =
      image_save_refusal(out, image.type, image.depth, image.width, image.height);
  if (!save_refusal.empty())
    return file_fail(2, save_refusal);
  // Both start as the whole image, so a missing --rect needs no case of its own.
  CliRect rect = {0, 0, image.width, image.height}, measure = rect;
  if (args.has_rect && !rect_clip(args.rect, "--rect", image.width, image.height, &rect, &error))
    return file_fail(2, error);
  // The area to measure is --measure-rect, else the clipped --rect, else the whole image, which
  // rect still holds when --rect is missing.
  if (args.has_measure_rect &&
      !rect_clip(args.measure_rect, "--measure-rect", image.width, image.height, &measure, &error))
    return file_fail(2, error);
  else if (!args.has_measure_rect)
    measure = rect;
  // Here the ways part: given settings can run row by row, while --auto goes on below with the
  // image in memory.
  if (!args.auto_settings)
    return sharpen_streamed(args, in, out, image, reader.get(), rect);

  // The estimate takes the whole image.
  const bool loaded = image_read_all(reader.get(), in, &image, &error);
  // The reader has done its work whether or not the loading succeeded; the outcome is kept in
  // loaded so that both cases release it first.
  reader.reset();
  if (!loaded)
    return file_fail(2, error);

  // Copies, because args is shared by all files of a folder run and one image's estimate must not
  // carry over to the next.
  NitidorConfig config = args.config;
  NitidorPost post = args.post;
  double motion_length = args.blur.motion.length, motion_angle = args.blur.motion.angle;
  if (args.auto_settings)
    {
      const Estimate estimate =
          image_estimate(image, measure.x, measure.y, measure.width, measure.height);
      if (estimate.status == ESTIMATE_TOO_SMALL)
        return file_fail(2, in + ": " + estimate.message);
      // With --radius 3 given and a radius of 2 estimated, the run takes 3, and the settings not
      // named come from the estimate.
      config = settings_merge(estimate.settings, args.config, args.given_settings);
      // Length and angle are taken from the estimate together or not at all, so --motion-length 0
      // turns an estimated shake off.
      if (!args.blur.motion_given)
        motion_length = estimate.motion_length, motion_angle = estimate.motion_angle;
      post = post_merge(estimate.stages, args.post, args.given_post);
      // cmd_sharpen has checked the command line's settings, but a given value may not go with an
      // estimated one.
      const std::string merged = settings_error(config);
      if (!merged.empty())
        return file_fail(2, merged);
      bool leave = false;
      // Joins both lists for the printed line only; the merges above have already used them
      // separately.
      std::vector<std::string> given = args.given_settings;
      given.insert(given.end(), args.given_post.begin(), args.given_post.end());
      const std::string said =
          auto_said(estimate, config, motion_length, motion_angle, post, given, &leave);
      // Returns before a drawable is made, so the plug-in does not run at all for an image left as
      // it is.
      if (leave)
        return leave_file(args, in, out, image, said);
      std::fprintf(stderr, "nitidor-cli sharpen: %s: %s\n", in.c_str(), said.c_str());
    }

  // Only the pixels go into the host. The image keeps its layout and metadata and gets the
  // sharpened pixels back after the run.
  const gint32 id = image_pixels_to_drawable(&image);
  if (args.has_rect)
    memhost::set_selection(id, rect.x, rect.y, rect.width, rect.height);
  RunCall call;
  FileResult result = {0, false};
  if (!run_call_make(args, id, config, post, motion_length, motion_angle, &call, &result))
    return result;
  result = run_plugin(&call);
  // Returns before the save, so a failed run writes no output.
  if (result.status)
    return result;
  // The result moves out of the host, whose shadow is released before saving.
  image_pixels_from_drawable(&image, id);
  memhost::reset();
  if (!image_save(out, image, &error, args.save))
    return file_fail(1, error);
  return {0, false};
}

// DIR/RELATIVE with the suffix before the name's extension.
std::string out_dir_path(const Arguments &args, const InputFile &in)
{
  // The relative name may hold subfolders: "a.b/photo.tif" with the suffix "-s" becomes
  // "a.b/photo-s.tif".
  std::string name = in.relative;
  const size_t slash = name.rfind('/');
  const size_t dot = name.rfind('.');
  const std::string suffix = args.suffix ? args.suffix : "";
  // A dot counts only after the first character of the last part. In "a.b/photo" the dot at 1 is
  // not past 4, and in ".hidden" the dot at 0 is not past 0, so both have no extension and get the
  // suffix at the end.
  const bool has_extension =
      dot != std::string::npos && dot > (slash == std::string::npos ? 0 : slash + 1);
  name = has_extension ? name.substr(0, dot) + suffix + name.substr(dot) : name + suffix;
  // The path is allocated by GLib, so it is copied into a string and freed here.
  gchar *path = g_build_filename(args.out_dir, name.c_str(), NULL);
  const std::string result = path;
  g_free(path);
  return result;
}

// The output folder, made when missing; why it cannot be used, or empty.
std::string out_dir_prepare(const char *dir)
{
  // Something that exists is not made again, so a plain file of this name reaches the clearer
  // message below. The process's umask narrows the mode 0777.
  if (!g_file_test(dir, G_FILE_TEST_EXISTS) && g_mkdir_with_parents(dir, 0777) != 0)
    return std::string("--out-dir: cannot make the folder '") + dir + "': " + g_strerror(errno);
  if (!is_folder(dir))
    return std::string("--out-dir: '") + dir + "' is not a folder";
  // Making a file in a folder takes both the write and the search permission. Asking once here
  // spares the same failure for every input.
  if (access(dir, W_OK | X_OK) != 0)
    return std::string("--out-dir: cannot write into '") + dir + "'";
  return std::string();
}

// The folder a file goes into, below the output folder, made when missing.
std::string subfolder_prepare(const std::string &out)
{
  // "DIR/sub/a.png" gives "DIR/sub".
  gchar *dir = g_path_get_dirname(out.c_str());
  const std::string folder = dir;
  g_free(dir);
  // Succeeds when the folder is already there, so it can be called for each file without a test.
  if (g_mkdir_with_parents(folder.c_str(), 0777) != 0)
    return "cannot make the folder '" + folder + "': " + g_strerror(errno);
  return std::string();
}

std::string batch_summary(int sharpened, int left, int failed)
{
  return std::to_string(sharpened) + " sharpened, " + std::to_string(left) +
         (left == 1 ? " left as it was, " : " left as they were, ") + std::to_string(failed) +
         " failed";
}

// Every input in turn; the worst status of them all.
int sharpen_into_folder(const Arguments &args)
{
  std::vector<InputFile> inputs;
  std::string error;
  if (!input_files_list(args.files, args.recursive, args.out_dir, &inputs, &error))
    return command_fail("sharpen", 2, error);
  // The inputs are listed first, so a list that is refused leaves no new folder behind.
  error = out_dir_prepare(args.out_dir);
  if (!error.empty())
    return command_fail("sharpen", 2, error);
  std::vector<std::string> paths;
  for (const InputFile &in : inputs)
    paths.push_back(in.path);
  // The rule knows all inputs and not just the current one, so a result cannot replace a file that
  // is still waiting for its turn.
  const OutputRule rule = output_rule_make(paths, args.overwrite);

  int worst = 0, sharpened = 0, left = 0, failed = 0;
  // Output paths already claimed in this run: x/a.png and y/a.png both lead to DIR/a.png, and the
  // second is refused even with --overwrite. A path stays claimed when its file fails.
  std::set<std::string> written;
  const size_t n = inputs.size();
  for (size_t k = 0; k < n; k++)
    {
      const std::string &in = inputs[k].path;
      const std::string out = out_dir_path(args, inputs[k]);
      if (n > 1)
        std::fprintf(stderr, "nitidor-cli sharpen: [%zu/%zu] %s\n", k + 1, n, in.c_str());
      // A second input of the same name must not replace the first's result.
      std::string refusal =
          written.insert(out).second
              ? output_refusal(rule, out)
              : "'" + in + "' would write '" + out + "' a second time; skipped";
      // The subfolder is made only for a file that is really going to be tried.
      if (refusal.empty())
        refusal = subfolder_prepare(out);
      // A refusal becomes an ordinary failure with status 2, so it is reported and counted like
      // the rest and the loop goes on.
      const FileResult result =
          refusal.empty() ? sharpen_file(args, in, out) : file_fail(2, refusal);
      // A failure wins over left in the count, so the three counters add up to the number of
      // inputs.
      worst = std::max(worst, result.status);
      (result.status ? failed : result.left ? left : sharpened)++;
    }
  if (n > 1)
    std::fprintf(stderr, "nitidor-cli sharpen: %s\n",
                 batch_summary(sharpened, left, failed).c_str());
  return worst;
}

}  // namespace

int cmd_sharpen(int argc, char **argv)
{
  Arguments args;
  const std::string refusal = arguments_parse(argc, argv, &args);
  if (!refusal.empty())
    return command_fail("sharpen", 2, refusal);
  if (args.help)
    {
      sharpen_usage(stdout);
      return 0;
    }
  // The tile size limits --mat-size, so the host must have it before settings_error looks at the
  // settings.
  memhost::reset();
  memhost::set_tile_size(args.tile_size);
  // Done once for the command, so settings that cannot work stop a folder run before its first
  // file. With --auto the merged settings are checked again for each image.
  const std::string settings = settings_error(args.config);
  if (!settings.empty())
    return command_fail("sharpen", 2, settings);
  if (args.out_dir)
    return sharpen_into_folder(args);
  const std::string &in = args.files[0], &out = args.files[1];
  // Only the single-file form asks here; sharpen_into_folder asks the same of each of its outputs.
  const std::string exists = output_refusal(output_rule_make({in}, args.overwrite), out);
  if (!exists.empty())
    return command_fail("sharpen", 2, exists);
  return sharpen_file(args, in, out).status;
}
