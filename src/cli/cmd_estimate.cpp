// nitidor-cli estimate: measures the blur and the noise of an image file and
// proposes the settings that undo the blur.
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>

#include "cli/commands.h"
#include "cli/estimate_file.h"
#include "cli/fail.h"
#include "cli/imageio.h"

namespace
{

void estimate_usage(FILE *out)
{
  std::fputs("Usage: nitidor-cli estimate IN [--json]\n"
             "\n"
             "Measures the blur and the noise of the image file IN (PNG, TIFF or JPEG)\n"
             "and prints them with the confidence of the blur fit, then the settings\n"
             "that undo the blur as options ready for 'nitidor-cli sharpen'. When no\n"
             "blur can be measured the settings leave the image as it is.\n"
             "\n"
             "Options:\n"
             "  --json\n"
             "      Print one JSON object instead, for scripts.\n"
             "  --help\n"
             "      Show this help.\n",
             out);
}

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
      if (c == '"' || c == '\\')
        out += '\\';
      out += c;
    }
  return out + "\"";
}

void print_json(const Estimate &e)
{
  const std::pair<const char *, double> measures[] = {
      {"radius", e.radius},           {"gauss", e.gauss},
      {"noise_sigma", e.noise_sigma}, {"floor_sigma", e.floor_sigma},
      {"signal", e.signal},           {"blockiness", e.blockiness},
      {"confidence", e.confidence},   {"spread_difference", e.spread_difference},
      {"motion_length", e.motion_length}, {"motion_angle", e.motion_angle},
      {"motion_confidence", e.motion_confidence}};
  std::string json = std::string("{\"status\": \"") + status_name(e.status) + "\"";
  // A noise that was not measured (every window clipped) is null.
  for (const auto &[name, value] : measures)
    json += std::string(", \"") + name + "\": " +
            (value < 0 && !std::strcmp(name, "noise_sigma") ? "null" : number_text(value));
  json += ", \"settings\": {";
  for (const Setting &setting : setting_table)
    json += std::string(&setting == setting_table ? "\"" : ", \"") + setting.name +
            "\": " + setting_text(setting, e.settings);
  json += ", \"motion_length\": " + number_text(e.motion_length) +
          ", \"motion_angle\": " + number_text(e.motion_angle);
  json += "}, \"message\": " + json_string(e.message) + "}";
  std::printf("%s\n", json.c_str());
}

void print_text(const Estimate &e)
{
  std::printf("%s\n", e.message.c_str());
  std::printf("blur:     disc radius %.1f px, Gaussian %.1f px (confidence %.2f)\n", e.radius,
              e.gauss, e.confidence);
  std::printf("shake:    %.1f px at %.0f degrees (confidence %.2f)%s\n", e.motion_length,
              e.motion_angle, e.motion_confidence,
              e.motion_length > 0 ? "" : ", taken for no shake");
  if (e.noise_sigma < 0)
    std::printf("noise:    not measured, every window is clipped\n");
  else
    std::printf("noise:    %.2f grey levels (picture detail %.1f)\n", e.noise_sigma, e.signal);
  std::string options = settings_options(e.settings);
  if (e.motion_length > 0)
    options += " --motion-length " + number_text(e.motion_length) + " --motion-angle " +
               number_text(e.motion_angle);
  std::printf("settings: %s\n", options.c_str());
}

}  // namespace

int cmd_estimate(int argc, char **argv)
{
  bool json = false;
  const char *in = nullptr;
  for (int i = 1; i < argc; i++)
    {
      if (!std::strcmp(argv[i], "--json"))
        json = true;
      else if (!std::strcmp(argv[i], "--help") || !std::strcmp(argv[i], "-h"))
        {
          estimate_usage(stdout);
          return 0;
        }
      else if (argv[i][0] == '-' && argv[i][1])
        return command_fail("estimate", 2,
                            std::string("unknown option '") + argv[i] +
                                "' (see nitidor-cli estimate --help)");
      else if (in)
        return command_fail("estimate", 2,
                            "takes one input file (see nitidor-cli estimate --help)");
      else
        in = argv[i];
    }
  if (!in)
    return command_fail("estimate", 2, "needs an input file (see nitidor-cli estimate --help)");

  Image image;
  std::string error;
  if (!image_load(in, &image, &error))
    return command_fail("estimate", 2, error);
  const Estimate estimate = image_estimate(image, 0, 0, image.width, image.height);
  if (estimate.status == ESTIMATE_TOO_SMALL)
    return command_fail("estimate", 2, std::string(in) + ": " + estimate.message);
  if (json)
    print_json(estimate);
  else
    print_text(estimate);
  return 0;
}
