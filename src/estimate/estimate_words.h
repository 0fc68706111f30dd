// What an estimate found, as the dialogs show it: the estimator's message
// and, when it declines, what it measured before declining.
#pragma once

#include <string>

#include "estimate/estimate.h"

std::string estimate_words(const Estimate &estimate);

// The same line once a setting has changed since the estimate filled them.
std::string estimate_words_out_of_date(const std::string &words);
