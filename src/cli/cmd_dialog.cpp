// nitidor-cli dialog: the plug-in's interactive run on an image file, on the
// in-memory host: the settings dialog with its live preview, and on OK the
// sharpened image written out.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <gtk/gtk.h>

#include "cli/commands.h"
#include "cli/imageio.h"
#include "host/memhost.h"
#include "plugin/config.h"
#include "plugin/nitidor.h"

namespace
{

void dialog_usage(FILE *out)
{
  std::fputs("Usage: nitidor-cli dialog IN OUT [--tile-size 64|128]\n"
             "\n"
             "Opens the plug-in's settings dialog on the image file IN (PNG, TIFF or\n"
             "JPEG; grey or RGB, with or without alpha), as GIMP does for an\n"
             "interactive run. \"Preview\" shows the settings' result in the preview;\n"
             "\"OK\" sharpens the image and writes it to OUT, in the format its\n"
             "extension names (.png, .tif, .tiff, .jpg, .jpeg) and in IN's layout.\n"
             "\"Cancel\" or closing the window writes nothing and exits with status 1.\n"
             "The dialog needs an X display.\n"
             "\n"
             "Options:\n"
             "  --tile-size 64|128\n"
             "      The tile size the run works in (128, as in GIMP 2.10, by default).\n"
             "  --help\n"
             "      Show this help.\n",
             out);
}

int dialog_fail(int status, const std::string &message)
{
  std::fprintf(stderr, "nitidor-cli dialog: %s\n", message.c_str());
  return status;
}

// The extension in lower case, or the empty string.
std::string extension_of(const std::string &path)
{
  const size_t dot = path.rfind('.');
  if (dot == std::string::npos || path.find('/', dot) != std::string::npos)
    return std::string();
  gchar *lower = g_ascii_strdown(path.c_str() + dot + 1, -1);
  const std::string extension = lower;
  g_free(lower);
  return extension;
}

}  // namespace

int cmd_dialog(int argc, char **argv)
{
  std::vector<std::string> files;
  int tile_size = 128;
  for (int i = 1; i < argc; i++)
    {
      const char *arg = argv[i];
      if (!std::strcmp(arg, "--help") || !std::strcmp(arg, "-h"))
        {
          dialog_usage(stdout);
          return 0;
        }
      if (!std::strcmp(arg, "--tile-size"))
        {
          if (i + 1 >= argc || (std::strcmp(argv[i + 1], "64") && std::strcmp(argv[i + 1], "128")))
            return dialog_fail(2, "--tile-size must be 64 or 128");
          tile_size = std::atoi(argv[++i]);
        }
      else if (arg[0] == '-' && arg[1])
        return dialog_fail(2, std::string("unknown option '") + arg +
                                  "' (see nitidor-cli dialog --help)");
      else
        files.push_back(arg);
    }
  if (files.size() != 2)
    return dialog_fail(2, "needs an input and an output file (see nitidor-cli dialog --help)");
  const std::string &in = files[0], &out = files[1];
  // Checked before the dialog, so that no choice made in it is lost.
  const std::string extension = extension_of(out);
  const bool jpeg = extension == "jpg" || extension == "jpeg";
  if (!jpeg && extension != "png" && extension != "tif" && extension != "tiff")
    return dialog_fail(2, "cannot tell the format of '" + out +
                              "': use .png, .tif, .tiff, .jpg or .jpeg");

  if (!gtk_init_check(nullptr, nullptr))
    return dialog_fail(1, "cannot open a display: the dialog needs an X server (is DISPLAY set?)");

  memhost::reset();
  memhost::set_tile_size(tile_size);
  Image image;
  std::string error;
  if (!image_load(in, &image, &error))
    return dialog_fail(2, error);
  if (jpeg && (image.type == GIMP_RGBA_IMAGE || image.type == GIMP_GRAYA_IMAGE))
    return dialog_fail(2, "'" + in + "' has alpha, which JPEG cannot hold: use .png or .tif");

  const gint32 id = image_to_drawable(image);
  // GIMP hands an interactive run every registered argument.
  std::vector<GimpParam> params(8);
  params[0].type = GIMP_PDB_INT32;
  params[0].data.d_int32 = GIMP_RUN_INTERACTIVE;
  params[1].type = GIMP_PDB_IMAGE;
  params[1].data.d_image = memhost::drawable_image(id);
  params[2].type = GIMP_PDB_DRAWABLE;
  params[2].data.d_drawable = id;
  params[3].type = GIMP_PDB_INT32;
  params[3].data.d_int32 = default_config.mat_size;
  const gdouble reals[] = {default_config.radius, default_config.gauss,
                           default_config.correlation, default_config.noise};
  for (int k = 0; k < 4; k++)
    {
      params[4 + k].type = GIMP_PDB_FLOAT;
      params[4 + k].data.d_float = reals[k];
    }

  gint nvalues = 0;
  GimpParam *values = nullptr;
  run(PROCEDURE_NAME, (gint)params.size(), params.data(), &nvalues, &values);
  if (values[0].data.d_status != GIMP_PDB_SUCCESS)
    return dialog_fail(1, nvalues > 1 ? values[1].data.d_string
                                      : "the dialog was cancelled; nothing was written");
  if (!image_save(out, drawable_to_image(id), &error))
    return dialog_fail(1, error);
  return 0;
}
