// nitidor-cli dialog: the plug-in's interactive run on an image file, on the
// in-memory host: the settings dialog with its live preview, and on OK the
// sharpened image written out.
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include <gtk/gtk.h>

#include "cli/commands.h"
#include "cli/fail.h"
#include "cli/imageio.h"
#include "cli/options.h"
#include "cli/output_check.h"
#include "cli/run_call.h"
#include "host/memhost.h"
#include "settings/config.h"
#include "settings/table.h"
#include "plugin/nitidor.h"

namespace
{

void dialog_usage(FILE *out)
{
  std::fputs("Usage: nitidor-cli dialog [OPTIONS] IN OUT\n"
             "\n"
             "Opens the plug-in's settings dialog on the image file IN (PNG, TIFF or\n"
             "JPEG; grey or RGB, with or without alpha), as GIMP does for an\n"
             "interactive run. \"Preview\" shows the settings' result in the preview;\n"
             "\"OK\" sharpens the image and writes it to OUT, in the format its\n"
             "extension names (.png, .tif, .tiff, .jpg, .jpeg) and in IN's layout,\n"
             "with IN's metadata as 'nitidor-cli sharpen' keeps it. An OUT that\n"
             "exists is not replaced unless --overwrite is given, and IN itself never.\n"
             "\"Cancel\" or closing the window writes nothing and exits with status 1.\n"
             "The dialog needs an X display.\n"
             "\n"
             "Options:\n"
             "  --tile-size 64|128\n"
             "      The tile size the run works in (128, as in GIMP 2.10, by default).\n"
             "  --overwrite, -f\n"
             "      Replace an OUT that exists (never IN).\n"
             "  --\n"
             "      Ends the options: every argument after it is a file.\n"
             "  --help\n"
             "      Show this help.\n",
             out);
}

}  // namespace

// Nothing reaches OUT before the last step, so each early return leaves it as it was. Status 2
// goes with bad arguments, a refused output or an unusable input, and 1 with a missing display, an
// unsuccessful run or a failed save.
int cmd_dialog(int argc, char **argv)
{
  std::vector<std::string> files;
  int tile_size = 128;
  bool overwrite = false, options = true;
  for (int i = 1; i < argc; i++)
    {
      const char *arg = argv[i];
      std::string error;
      // A lone "-" has nothing after the dash and counts as a file name, as does each argument
      // once "--" has cleared options.
      if (!options || arg[0] != '-' || !arg[1])
        files.push_back(arg);
      else if (!std::strcmp(arg, "--"))
        options = false;
      else if (!std::strcmp(arg, "--help") || !std::strcmp(arg, "-h"))
        {
          dialog_usage(stdout);
          return 0;
        }
      else if (!std::strcmp(arg, "--tile-size"))
        {
          // Takes i by address because the option's value is the argument after it.
          if (!tile_size_option_read(argc, argv, &i, &tile_size, &error))
            return command_fail("dialog", 2, error);
        }
      else if (!std::strcmp(arg, "--overwrite") || !std::strcmp(arg, "-f"))
        overwrite = true;
      else
        return command_fail("dialog", 2, unknown_option("dialog", arg));
    }
  // Counted after the loop, so options may stand before, between or after the two files.
  if (files.size() != 2)
    return command_fail("dialog", 2,
                        "needs an input and an output file (see nitidor-cli dialog --help)");
  const std::string &in = files[0], &out = files[1];
  // Checked before the dialog, so that no choice made in it is lost.
  // The input's layout is not known yet: an alpha-free one asks about the
  // extension alone.
  std::string refusal = image_save_refusal(out, GIMP_RGB_IMAGE);
  // Asked only when the extension has passed, so that one reason is reported. The rule is given IN
  // too, since OUT must not be IN even with --overwrite.
  if (refusal.empty())
    refusal = output_refusal(output_rule_make({in}, overwrite), out);
  if (!refusal.empty())
    return command_fail("dialog", 2, refusal);

  // Unlike gtk_init, which ends the process when no display opens, this returns false, so the
  // command can report it and choose the status.
  if (!gtk_init_check(nullptr, nullptr))
    return command_fail("dialog", 1,
                        "cannot open a display: the dialog needs an X server (is DISPLAY set?)");

  // The tile size has to be in place before the image becomes a drawable, and is set after the
  // reset.
  memhost::reset();
  memhost::set_tile_size(tile_size);
  Image image;
  std::string error;
  if (!image_load(in, &image, &error))
    return command_fail("dialog", 2, error);
  // Asked again with the type just loaded: a layout that OUT's format cannot hold is turned down
  // here, still before the dialog opens.
  refusal = image_save_refusal(out, image.type);
  if (!refusal.empty())
    return command_fail("dialog", 2, refusal);

  const gint32 id = image_to_drawable(image);
  // GIMP hands an interactive run every registered argument.
  std::vector<GimpParam> params = run_arguments(GIMP_RUN_INTERACTIVE, id, default_config);

  gint nvalues = 0;
  GimpParam *values = nullptr;
  run(PROCEDURE_NAME, (gint)params.size(), params.data(), &nvalues, &values);
  // The first value holds the run's status. A message follows it only when nvalues is above 1;
  // without one the run is reported as cancelled.
  if (values[0].data.d_status != GIMP_PDB_SUCCESS)
    return command_fail("dialog", 1,
                        nvalues > 1 ? values[1].data.d_string
                                    : "the dialog was cancelled; nothing was written");
  // Takes the result's pixels from the drawable; the metadata comes from the loaded image, which
  // is not used again and so can be moved from.
  Image result = drawable_to_image(id);
  result.metadata = std::move(image.metadata);
  if (!image_save(out, result, &error))
    return command_fail("dialog", 1, error);
  return 0;
}
