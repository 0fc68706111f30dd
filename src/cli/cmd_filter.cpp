// nitidor-cli filter: prints the deconvolution filter the plug-in would apply.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include <glib.h>

#include "cli/commands.h"
#include "cli/fail.h"
#include "cli/options.h"
#include "settings/config.h"
#include "settings/table.h"

// The settings' part of the text is made from the settings table, held to the entries marked
// IN_FILTER, the same mask that cmd_filter accepts options by.
static void filter_usage(FILE *out)
{
  std::fputs(settings_usage("Usage: nitidor-cli filter", "[--full]", IN_FILTER).c_str(), out);
  std::fputs("\n"
             "Prints the sharpening filter designed for the settings: 2N+1 rows of\n"
             "2N+1 weights, the top row first, each weight in full precision.\n"
             "\n"
             "Settings:\n",
             out);
  print_settings_help(out, IN_FILTER, RECORD_CONFIG);
  print_settings_help(out, IN_FILTER, RECORD_MOTION);
  std::fputs("\n"
             "Other options:\n"
             "  --full\n"
             "      Solve the full system rather than the smaller folded one the\n"
             "      plug-in uses, which relies on the blur being the same in every\n"
             "      direction (or, with a motion, on turning it half round). Both give\n"
             "      the same filter to rounding.\n"
             "  --help\n"
             "      Show this help.\n",
             out);
}

int cmd_filter(int argc, char **argv)
{
  NitidorConfig config = default_config;
  NitidorMotion motion = default_motion;
  // 1 asks design_filter for the folded system, and --full sets 0.
  int symmetric = 1;
  for (int i = 1; i < argc; i++)
    {
      std::string error;
      if (const Setting *setting = setting_option(argv[i], IN_FILTER))
        {
          // The middle pointer, for the stages after the filter, is null, as this command has
          // none. A setting that IN_FILTER lets through must therefore belong to the config or the
          // motion.
          if (!setting_option_read(argc, argv, &i, *setting, {&config, nullptr, &motion}, &error))
            return command_fail("filter", 2, error);
        }
      else if (!std::strcmp(argv[i], "--full"))
        symmetric = 0;
      else if (!std::strcmp(argv[i], "--help") || !std::strcmp(argv[i], "-h"))
        {
          filter_usage(stdout);
          return 0;
        }
      else
        return command_fail("filter", 2,
                            std::string("unknown argument '") + argv[i] +
                                "' (see nitidor-cli filter --help)");
    }

  // Checked after all options are read, so their order does not matter.
  const std::string error = settings_error(config);
  if (!error.empty())
    return command_fail("filter", 2, error);

  // Null when the settings give no usable filter; otherwise the matrix is this function's to free.
  CMat *filter = design_filter(config, symmetric, motion.length, motion.angle);
  if (!filter)
    return command_fail("filter", 1,
                        "these settings give no usable filter (its weights are not finite "
                        "or sum to zero)");

  // The matrix is square and its rows lie without gaps, so the stride is also the side: N = 2
  // gives 5, and 25 weights.
  const int side = filter->row_stride;
  // 17 significant digits let a double be read back exactly. A space follows each weight but the
  // row's last, which gets the newline.
  for (int y = 0; y < side; y++)
    for (int x = 0; x < side; x++)
      std::printf("%.17g%c", filter->data[y * side + x], x + 1 < side ? ' ' : '\n');
  finish_and_free_c_mat(filter);

  // Output is buffered, so a full disk may show only at the flush; ferror adds failures of earlier
  // writes.
  if (std::fflush(stdout) != 0 || std::ferror(stdout))
    return command_fail("filter", 1,
                        std::string("cannot write the filter: ") + std::strerror(errno));
  return 0;
}
