// nitidor-cli as a separate process, for what an in-process call cannot show:
// the exit by a signal, the memory a run takes, the environment it starts in.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

struct CliProcess
{
  pid_t pid;
  int stderr_fd;  // the read end of the child's stderr
};

struct CliResult
{
  int status;       // the exit status, or -1 when a signal ended the process
  int signal;       // the signal that ended it, else 0
  std::string err;  // everything it wrote to stderr
  long max_rss_kb;  // its peak resident memory
};

// Starts program with args (stdout discarded), with the environment's
// NAME=VALUE entries in env added. With limit_memory the child may use at
// most limit_mb MB (1 GB by default): its address space is capped, or under
// AddressSanitizer (whose shadow needs more address space than that) its
// resident memory.
CliProcess cli_start(const std::string &program, const std::vector<std::string> &args,
                     const std::vector<std::string> &env = {}, bool limit_memory = false,
                     long limit_mb = 1024);

// Whether the program runs under AddressSanitizer.
bool sanitized();

// Waits for the process to end.
CliResult cli_finish(const CliProcess &process);

// Runs program with args to its end; its standard output. Sets *status to the
// exit status, or -1 when it could not run or a signal ended it.
std::string cli_output(const std::string &program, const std::vector<std::string> &args,
                       int *status);
