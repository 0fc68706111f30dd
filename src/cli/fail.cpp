/*
 * Prints the failure and passes status through for the caller's return.
 */
#include "cli/fail.h"

#include <cstdio>

int command_fail(const char *command, int status, const std::string &message)
{
  std::fprintf(stderr, "nitidor-cli %s: %s\n", command, message.c_str());
  return status;
}
