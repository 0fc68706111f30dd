// What the GIMP tests of the estimate procedure compare: nitidor-cli's
// estimate of a file and the settings a script reported.
#pragma once

#include <string>

#include "settings/config.h"

// The five settings in the "settings" object of estimate --json.
NitidorConfig json_settings(const std::string &json);

// The number at the first "name": of estimate --json (NAN for none).
double json_number(const std::string &json, const char *name);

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
