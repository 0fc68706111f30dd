// The options of the stages after the filter: --halo-limit on|off,
// --halo-margin L, --strength P and --linear-light on|off. They read as the
// settings' options do (options.h).
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "settings/post_config.h"

bool is_post_option(const char *arg);
bool post_option_read(int argc, char **argv, int *i, NitidorPost *post, std::string *error);

void print_post_help(FILE *out);

// The estimated stages, except those whose options the user gave: those keep
// their value in given.
NitidorPost post_merge(const NitidorPost &estimated, const NitidorPost &given,
                       const std::vector<std::string> &given_options);

// The stages that are not off as sharpen's options ("--halo-limit 60
// --linear-light on"); empty when every stage is off.
std::string post_options_text(const NitidorPost &post);
