// The options the commands share: one per setting of settings/table.h
// (--mat-size N, --radius R, ...) and --tile-size.
//
// Each option has one reader, called when argv[*i] is the option's name. It
// reads the value from argv[*i + 1] and moves *i onto it, so the caller's
// loop steps past it, and returns true. A missing or bad value returns false
// with *error set to one line naming the option and what it accepts, and
// leaves the destination untouched.
#pragma once

#include <cstdio>
#include <string>

#include <glib.h>

#include "settings/config.h"
#include "settings/table.h"

// A decimal integer that fits an int, all of text and nothing else. On
// failure sets *problem to why ("'x' is not a whole number") and leaves
// *value untouched.
bool whole_number_parse(const char *text, int *value, std::string *problem);

// The row whose option arg is, among those of the command's carrier (a
// SettingCarrier; ~0u: every row); nullptr for none.
const Setting *setting_option(const char *arg, unsigned carrier);
// Reads the row's value into its record. plug_in_nitidor's settings are
// checked against their ranges once all options are read (settings_error:
// mat_size's maximum waits for --tile-size, --auto merges them); the other
// rows' values are refused here, naming the option and what it takes.
bool setting_option_read(int argc, char **argv, int *i, const Setting &setting,
                         const SettingRecords &records, std::string *error);

// The blur besides the disc and the Gaussian: --motion-length L and
// --motion-angle A, a straight camera motion, or --kernel FILE, a kernel of
// the user's own in place of the disc, the Gaussian and the motion.
struct BlurOptions
{
  NitidorMotion motion = default_motion;
  const char *kernel = nullptr;
  bool motion_given = false;  // either motion option was given
};

// The meaning of --kernel FILE.
void print_kernel_help(FILE *out);

// --tile-size 64|128: the host's tile size for the run.
bool tile_size_option_read(int argc, char **argv, int *i, int *tile_size, std::string *error);

// The first setting the design and the engine cannot serve, as one line
// naming its option and its accepted range; empty when all can.
std::string settings_error(const NitidorConfig &config);

// head, then an item "[--name VALUE]" per row of the carrier and tail, the
// lines broken before 78 columns and continued under the first item.
std::string settings_usage(const std::string &head, const std::string &tail, unsigned carrier);

// What each of the carrier's rows of the record means for the photograph,
// with its default and range.
void print_settings_help(FILE *out, unsigned carrier, SettingRecord record);

// A whole number from low to high for the option argv[*i] ("--max-pixels
// takes a whole number from 1 to ...").
bool bounded_option_read(int argc, char **argv, int *i, guint64 low, guint64 high,
                         guint64 *value, std::string *error);

// The option's text value, whatever it is.
bool text_option_read(int argc, char **argv, int *i, const char **value, std::string *error);

// A rectangle of the image, as given: left, top, width and height in pixels.
struct CliRect
{
  int x, y, width, height;
};
// The four integers X Y W H after the option argv[*i]; the width and
// height at least 1.
bool rect_option_read(int argc, char **argv, int *i, CliRect *rect, std::string *error);
// The rectangle clipped to a width x height image, in 64 bits so that a huge
// width or height means "to the edge"; false, naming the option, when
// nothing of it is left.
bool rect_clip(const CliRect &rect, const char *option, int width, int height, CliRect *clipped,
               std::string *error);

// The refusal of an argument that looks like an option but is none, with
// the way to give a file whose name begins with '-'.
std::string unknown_option(const char *command, const char *arg);
