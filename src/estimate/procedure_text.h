// The estimate procedure that both GIMPs register: its blurb, its help and
// its return values.
#pragma once

#include <string>
#include <vector>

#include "estimate/estimate.h"
#include "settings/i18n.h"
#include "settings/table.h"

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

// The values after the status, in order: the estimated settings of
// plug_in_nitidor, the message, then the motion's rows. The motion came
// later and follows the message, so that callers of the earlier values see
// them where they were. nullptr stands for the message.
const std::vector<const Setting *> &estimate_return_values();

// A row's estimated value, in the dialog's range as GIMP 3's return values
// are declared.
gdouble estimate_value(const Setting &setting, const Estimate &estimate);
