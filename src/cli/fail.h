// How a nitidor-cli command reports a failure.
#pragma once

#include <string>

// Prints "nitidor-cli COMMAND: MESSAGE" as one line on stderr and returns
// status, the command's exit status (see commands.h).
int command_fail(const char *command, int status, const std::string &message);
