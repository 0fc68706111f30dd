// What a command may write: never over one of its inputs, whatever the path
// or link that leads there, and over an existing file only when asked to.
#pragma once

#include <sys/types.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

struct OutputRule
{
  std::map<std::pair<dev_t, ino_t>, std::string> inputs;  // each input file by its identity
  bool overwrite;                                         // --overwrite (-f) was given
};

OutputRule output_rule_make(const std::vector<std::string> &inputs, bool overwrite);

// Why out may not be written under the rule, as one line; empty when it may.
std::string output_refusal(const OutputRule &rule, const std::string &out);
