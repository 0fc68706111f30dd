// The texts of the estimate procedure that both GIMPs register: its blurb,
// its help and its return values (the settings, in the table's order, then
// the message).
#pragma once

#include <string>

#include "settings/i18n.h"

inline constexpr const char *ESTIMATE_PROCEDURE_BLURB =
    N_("Estimate Nitidor's settings from the image");

// procedure and mat_size are the names as the GIMP at hand spells them.
std::string estimate_procedure_help(const std::string &procedure, const std::string &mat_size);

struct ReturnValue
{
  const char *name;
  const char *label;
  const char *blurb;
};
inline constexpr ReturnValue ESTIMATE_MESSAGE_VALUE = {"message", N_("Message"),
                                                       N_("The blur and noise found, or why none")};
