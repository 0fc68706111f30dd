// The options of the stages after the filter: --halo-limit on|off,
// --halo-margin L, --strength P and --linear-light on|off. They read as the
// settings' options do (options.h).
#pragma once

#include <cstdio>
#include <string>

#include "settings/post_config.h"

bool is_post_option(const char *arg);
bool post_option_read(int argc, char **argv, int *i, NitidorPost *post, std::string *error);

void print_post_help(FILE *out);
