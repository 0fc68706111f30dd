/*
 * Recognises an input under another name by comparing device and inode numbers, which
 * output_rule_make collects and output_refusal looks up.
 */
#include "cli/output_check.h"

#include <sys/stat.h>

OutputRule output_rule_make(const std::vector<std::string> &inputs, bool overwrite)
{
  OutputRule rule = {{}, overwrite};
  for (const std::string &in : inputs)
    {
      struct stat st;
      // An input that stat cannot reach gets no entry; of two names for one file, the first is
      // kept for the message.
      if (stat(in.c_str(), &st) == 0)
        rule.inputs.emplace(std::make_pair(st.st_dev, st.st_ino), in);
    }
  return rule;
}

std::string output_refusal(const OutputRule &rule, const std::string &out)
{
  struct stat st;
  // stat follows a link to the input; lstat sees a dangling link too.
  if (stat(out.c_str(), &st) == 0)
    {
      const auto input = rule.inputs.find(std::make_pair(st.st_dev, st.st_ino));
      if (input != rule.inputs.end())
        return "'" + out + "' is the input '" + input->second +
               "' itself; write the result to another file";
    }
  if (!rule.overwrite && lstat(out.c_str(), &st) == 0)
    return "'" + out + "' exists; give --overwrite (-f) to replace it";
  return std::string();
}
