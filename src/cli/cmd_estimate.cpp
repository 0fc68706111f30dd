// nitidor-cli estimate: measures the blur and the noise of an image file and
// proposes the settings that undo the blur.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include <glib.h>

#include "cli/commands.h"
#include "cli/estimate_file.h"
#include "cli/fail.h"
#include "cli/imageio.h"
#include "cli/input_files.h"
#include "cli/options.h"

namespace
{

void estimate_usage(FILE *out)
{
  std::fputs("Usage: nitidor-cli estimate [OPTIONS] IN...\n"
             "\n"
             "Measures the blur and the noise of the image file IN (PNG, TIFF or JPEG)\n"
             "and prints them with the confidence of the blur fit, then the settings\n"
             "that undo the blur as options ready for 'nitidor-cli sharpen', with the\n"
             "stages after the filter that go with them: --linear-light on where the\n"
             "blur fits better in linear light (as a lens blurs) than in the encoded\n"
             "values, and a --halo-limit. When no blur can be measured the settings\n"
             "leave the image as it is.\n"
             "\n"
             "With several files, or a folder (which stands for the image files in\n"
             "it), each file gets one line: its name, what was measured and the\n"
             "settings. A file that cannot be measured is reported on standard error\n"
             "and skipped; the exit status is then that of the worst failure.\n"
             "\n"
             "Options:\n"
             "  --json\n"
             "      Print one JSON object per file instead, one a line, for scripts.\n"
             "  --rect X Y W H\n"
             "      Measure only this rectangle (left, top, width, height in pixels),\n"
             "      the subject, say. Parts outside the image are ignored.\n"
             "  --recursive\n"
             "      Take an IN folder's subfolders too.\n"
             "  --max-pixels N\n"
             "      Refuse inputs of more than N pixels (200000000 by default), so\n"
             "      that a damaged or hostile header cannot claim gigabytes.\n"
             "  --\n"
             "      Ends the options: every argument after it is a file.\n"
             "  --help\n"
             "      Show this help.\n",
             out);
}

// Gives the word for the JSON "status" key. The switch has no default label, so a compiler's
// switch warning can point out a status added later.
const char *status_name(EstimateStatus status)
{
  switch (status)
    {
    case ESTIMATE_BLUR:
      return "blur";
    case ESTIMATE_NO_BLUR:
      return "no-blur";
    case ESTIMATE_TOO_SMALL:
    case ESTIMATE_STOPPED:  // nothing stops the command's estimate
      break;
    }
  return "too-small";
}

std::string json_string(const std::string &text)
{
  std::string out = "\"";
  for (char c : text)
    {
      // A file name may hold a newline, which would end the JSON line.
      if ((unsigned char)c < 0x20)
        {
          char escaped[8];
          std::snprintf(escaped, sizeof escaped, "\\u%04x", (unsigned char)c);
          out += escaped;
          continue;
        }
      // Only the backslash is added here; the character itself follows below.
      if (c == '"' || c == '\\')
        out += '\\';
      out += c;
    }
  return out + "\"";
}

// Collects the whole object in one string and prints it with a single newline, which keeps to one
// object a line.
void print_json(const std::string &file, const Estimate &e)
{
  // The names become the JSON keys, in this order. The loop below finds the noise by its name, so
  // renaming "noise_sigma" here alone would turn its null into a negative number.
  const std::pair<const char *, double> measures[] = {
      {"radius", e.radius},           {"gauss", e.gauss},
      {"noise_sigma", e.noise_sigma}, {"floor_sigma", e.floor_sigma},
      {"signal", e.signal},           {"blockiness", e.blockiness},
      {"confidence", e.confidence},   {"spread_difference", e.spread_difference},
      {"motion_length", e.motion_length}, {"motion_angle", e.motion_angle},
      {"motion_confidence", e.motion_confidence}};
  std::string json = "{\"file\": " + json_string(file) + ", \"status\": \"" +
                     status_name(e.status) + "\"";
  // A noise that was not measured (every window clipped) is null.
  for (const auto &[name, value] : measures)
    json += std::string(", \"") + name + "\": " +
            (value < 0 && !std::strcmp(name, "noise_sigma") ? "null" : number_text(value));
  json += ", \"settings\": {";
  // The comma is left out before the first setting, which is known by its address:
  // config_settings() has to start at the head of setting_table, and the loop must go by
  // reference, since a copy would have another address.
  for (const Setting &setting : config_settings())
    json += std::string(&setting == setting_table ? "\"" : ", \"") + setting.name +
            "\": " + setting_text(setting, e.settings);
  // The motion stands among the settings as well as among the measures, as it is not in the
  // config's part of the table.
  json += ", \"motion_length\": " + number_text(e.motion_length) +
          ", \"motion_angle\": " + number_text(e.motion_angle);
  // Closes "settings" and opens "stages"; linear_light is written as a JSON boolean, the others as
  // numbers.
  json += "}, \"stages\": {\"halo_limit\": " + number_text(e.stages.halo_limit) +
          ", \"halo_margin\": " + number_text(e.stages.halo_margin) +
          ", \"strength\": " + number_text(e.stages.strength) +
          ", \"linear_light\": " + (e.stages.linear_light ? "true" : "false");
  json += "}, \"message\": " + json_string(e.message) + "}";
  // Passed through %s, because a file name in the text may hold a percent sign.
  std::printf("%s\n", json.c_str());
}

// The settings as sharpen's options, the motion's and the stages' too when
// there are some.
std::string estimate_options(const Estimate &e)
{
  std::string options = settings_options(e.settings);
  // A length of 0 stands for no shake, and the angle is then left out too, as it means nothing
  // alone.
  if (e.motion_length > 0)
    options += " --motion-length " + number_text(e.motion_length) + " --motion-angle " +
               number_text(e.motion_angle);
  const std::string stages = post_options_text(e.stages);
  if (!stages.empty())
    options += " " + stages;
  return options;
}

void print_text(const Estimate &e)
{
  std::printf("%s\n", e.message.c_str());
  std::printf("blur:     disc radius %.1f px, Gaussian %.1f px (confidence %.2f)\n", e.radius,
              e.gauss, e.confidence);
  // Printed even when the length is 0, with a remark, so that the confidence behind that decision
  // can be read.
  std::printf("shake:    %.1f px at %.0f degrees (confidence %.2f)%s\n", e.motion_length,
              e.motion_angle, e.motion_confidence,
              e.motion_length > 0 ? "" : ", taken for no shake");
  // A negative noise_sigma marks a noise that was not measured; print_json writes null for it.
  if (e.noise_sigma < 0)
    std::printf("noise:    not measured, every window is clipped\n");
  else
    std::printf("noise:    %.2f grey levels (picture detail %.1f)\n", e.noise_sigma, e.signal);
  std::printf("settings: %s\n", estimate_options(e).c_str());
}

// The same in one line, for a run over many files.
void print_line(const std::string &file, const Estimate &e)
{
  std::printf("%s: %s; disc radius %.1f px, Gaussian %.1f px (confidence %.2f), noise %.2f "
              "grey levels; settings: %s\n",
              file.c_str(), e.message.c_str(), e.radius, e.gauss, e.confidence, e.noise_sigma,
              estimate_options(e).c_str());
}

// Filled once by arguments_parse and then read by each file's estimate, which must not change it.
struct Arguments
{
  std::vector<std::string> files;
  bool json = false;
  bool recursive = false;
  bool has_rect = false;
  // The rectangle as typed, which counts only when has_rect is set. It may reach outside an image,
  // so estimate_file clips it.
  CliRect rect = {};
  guint64 max_pixels = IMAGE_MAX_PIXELS;
  bool help = false;
};

// Returns the reason the arguments are refused, or an empty string when they can be used or help
// was asked for; the caller has to look at help before it uses the files.
std::string arguments_parse(int argc, char **argv, Arguments *args)
{
  bool options = true;
  for (int i = 1; i < argc; i++)
    {
      const char *arg = argv[i];
      std::string error;
      if (!options || arg[0] != '-' || !arg[1])
        args->files.push_back(arg);
      else if (!std::strcmp(arg, "--"))
        options = false;
      else if (!std::strcmp(arg, "--json"))
        args->json = true;
      else if (!std::strcmp(arg, "--recursive"))
        args->recursive = true;
      else if (!std::strcmp(arg, "--rect"))
        {
          if (!rect_option_read(argc, argv, &i, &args->rect, &error))
            return error;
          args->has_rect = true;
        }
      else if (!std::strcmp(arg, "--max-pixels"))
        {
          // The upper bound is the largest signed 64-bit value, although the field is unsigned.
          if (!bounded_option_read(argc, argv, &i, 1, G_MAXINT64, &args->max_pixels, &error))
            return error;
        }
      else if (!std::strcmp(arg, "--help") || !std::strcmp(arg, "-h"))
        {
          // Returns at once, so help needs no input file and arguments after it are not looked at.
          // A bad argument before it is still refused.
          args->help = true;
          return std::string();
        }
      else
        return unknown_option("estimate", arg);
    }
  if (args->files.empty())
    return "needs an input file (see nitidor-cli estimate --help)";
  return std::string();
}

// Estimates one file and prints it; the exit status, a failure reported.
int estimate_file(const Arguments &args, const std::string &in, bool one_line)
{
  Image image;
  std::string error;
  if (!image_load(in, &image, &error, args.max_pixels))
    return command_fail("estimate", 2, error);
  // The whole image, unless --rect was given: the && below keeps rect_clip from being called
  // without it.
  CliRect rect = {0, 0, image.width, image.height};
  // Clipped for each file anew, since sizes differ: X 80 and W 50 on an image 100 wide leave the
  // 20 columns from 80 to 99.
  if (args.has_rect && !rect_clip(args.rect, "--rect", image.width, image.height, &rect, &error))
    return command_fail("estimate", 2, in + ": " + error);
  const Estimate estimate = image_estimate(image, rect.x, rect.y, rect.width, rect.height);
  // An image too small to measure is a failure with status 2. One without blur is an answer like
  // the others: it is printed and gives 0.
  if (estimate.status == ESTIMATE_TOO_SMALL)
    return command_fail("estimate", 2, in + ": " + estimate.message);
  // --json comes first, so the form of its output does not depend on the number of files.
  if (args.json)
    print_json(in, estimate);
  else if (one_line)
    print_line(in, estimate);
  else
    print_text(estimate);
  // Each line is out before the next file's work, for a pipe that reads along.
  std::fflush(stdout);
  return 0;
}

}  // namespace

int cmd_estimate(int argc, char **argv)
{
  Arguments args;
  // A refusal is handled before help, but --help ends the parsing with an empty one and so gets
  // through to the usage text.
  const std::string refusal = arguments_parse(argc, argv, &args);
  if (!refusal.empty())
    return command_fail("estimate", 2, refusal);
  if (args.help)
    {
      estimate_usage(stdout);
      return 0;
    }
  std::vector<InputFile> inputs;
  std::string error;
  if (!input_files_list(args.files, args.recursive, "", &inputs, &error))
    return command_fail("estimate", 2, error);
  // A folder gives the one-line form even when it holds a single image, so the output's form does
  // not hang on what is in it. files[0] exists, as arguments_parse refuses an empty list.
  const bool one_line = inputs.size() > 1 || is_folder(args.files[0]);
  int worst = 0;
  // A failed file does not end the loop. Statuses 0, 2 and 1 in turn give 2.
  for (const InputFile &in : inputs)
    worst = std::max(worst, estimate_file(args, in.path, one_line));
  // The stream's error flag stays set once a write has failed, so one look at the end also covers
  // the lines printed before.
  if (std::ferror(stdout))
    return command_fail("estimate", 1, std::string("cannot write: ") + g_strerror(errno));
  return worst;
}
