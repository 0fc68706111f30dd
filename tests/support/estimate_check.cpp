/*
 * Checks the settings a script reported against those the command-line estimate gives for the same
 * file. Both arrive as text, JSON from the program and five blank-separated numbers from the
 * script, and both are parsed into the same configuration struct before they are compared field by
 * field. Values that could not be found mostly become NAN, which no near-comparison accepts.
 */
#include "support/estimate_check.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <sstream>

#include "settings/table.h"
#include "support/cli_process.h"

NitidorConfig json_settings(const std::string &json)
{
  NitidorConfig config = default_config;
  // Lookups start at the settings object, so a key of the same name earlier in the output is
  // passed over. The search text includes the exact spacing of the JSON.
  const size_t at = json.find("\"settings\": {");
  if (at == std::string::npos)
    {
      ADD_FAILURE() << json;
      return config;
    }
  auto value = [&](const char *name) {
    const std::string key = std::string("\"") + name + "\": ";
    const size_t p = json.find(key, at);
    return p == std::string::npos ? NAN : std::strtod(json.c_str() + p + key.size(), nullptr);
  };
  config.mat_size = (int)value("mat_size");
  config.radius = value("radius");
  config.gauss = value("gauss");
  config.correlation = value("correlation");
  config.noise = value("noise");
  return config;
}

double json_number(const std::string &json, const char *name)
{
  const std::string key = std::string("\"") + name + "\": ";
  const size_t p = json.find(key);
  return p == std::string::npos ? NAN : std::strtod(json.c_str() + p + key.size(), nullptr);
}

NitidorConfig reported_settings(const std::string &text)
{
  // Fields the text does not reach keep these values: "5 1.5" sets the size and radius and leaves
  // the other three NAN, so a truncated report fails the comparison.
  NitidorConfig config = {-1, NAN, NAN, NAN, NAN};
  std::istringstream(text) >> config.mat_size >> config.radius >> config.gauss >>
      config.correlation >> config.noise;
  return config;
}

const char SETTINGS_TEXT_SCM[] = R"scm(
(define (settings-text r)
  (string-append (number->string (list-ref r 0)) " " (number->string (list-ref r 1)) " "
                 (number->string (list-ref r 2)) " " (number->string (list-ref r 3)) " "
                 (number->string (list-ref r 4))))
)scm";

NitidorConfig expect_reported_as_cli(const std::string &cli, const std::string &in,
                                     const std::string &reported)
{
  int status = 0;
  const NitidorConfig want = json_settings(cli_output(cli, {"estimate", in, "--json"}, &status));
  EXPECT_EQ(0, status);
  const NitidorConfig got = reported_settings(reported);
  EXPECT_EQ(want.mat_size, got.mat_size) << reported;
  // Script-Fu prints reals with fewer digits than a double holds.
  EXPECT_NEAR(want.radius, got.radius, 1e-9);
  EXPECT_NEAR(want.gauss, got.gauss, 1e-9);
  EXPECT_NEAR(want.correlation, got.correlation, 1e-9);
  // The tolerance scales with the value: a noise of 0.01 may differ by 1e-8, and a noise of 0 must
  // match exactly.
  EXPECT_NEAR(want.noise, got.noise, 1e-6 * want.noise);
  return want;
}

const EstimateRefusal ESTIMATE_REFUSALS[4] = {
    {"small", "too small to estimate"},
    {"indexed", "neither RGB nor grey"},
    {"group", "layer group"},
    {"deep", "Image > Precision > 8 bit integer"},
};
