// What the GIMP tests of the estimate procedure compare: a synthetic photo,
// nitidor-cli's estimate of a file, and the settings a script reported.
#pragma once

#include <string>

#include "cli/imageio.h"
#include "plugin/config.h"

// A 300 x 260 RGB dead-leaves picture blurred by a disc of the radius (none
// when 0), with Gaussian noise of the given deviation.
Image estimate_photo(double radius, double noise, unsigned seed);

// Runs nitidor-cli (the program at cli) with the arguments; its standard
// output, and its exit status in *status (-1 when it did not end normally).
std::string cli_output(const std::string &cli, const std::string &args, int *status);

// The five settings in the "settings" object of estimate --json.
NitidorConfig json_settings(const std::string &json);

// "mat_size radius gauss correlation noise" as a script reported them.
NitidorConfig reported_settings(const std::string &text);

// Expects the settings a script reported for the file at in to be those
// nitidor-cli estimate gives it; returns nitidor-cli's.
NitidorConfig expect_reported_as_cli(const std::string &cli, const std::string &in,
                                     const std::string &reported);

// The calls both GIMPs refuse, as the tests name them, and why.
struct EstimateRefusal
{
  const char *name, *reason;
};
extern const EstimateRefusal ESTIMATE_REFUSALS[4];

// The Script-Fu function settings-text of a procedure's result list.
extern const char SETTINGS_TEXT_SCM[];
