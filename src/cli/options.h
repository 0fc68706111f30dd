// The five settings as command-line options, shared by the commands that
// design a filter: --mat-size N, --radius R, --gauss G, --correlation C and
// --noise V.
#pragma once

#include <cstdio>
#include <string>

#include "plugin/config.h"

// When argv[*i] is one of the settings options, reads its value from
// argv[*i + 1] into *config, moves *i onto that value and returns true; the
// caller's loop then steps past it. A missing value or one that is not a
// finite number (an integer for --mat-size) sets *error to one line naming
// the option and the setting's accepted range. Returns false, touching
// nothing, for any other argument.
bool parse_setting_option(int argc, char **argv, int *i, NitidorConfig *config,
                          std::string *error);

// The first setting the design and the engine cannot serve, as one line
// naming its option and its accepted range; empty when all can.
std::string settings_error(const NitidorConfig &config);

// What each setting means for the photograph, with its default and range.
void print_settings_help(FILE *out);
