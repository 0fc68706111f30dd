/*
 * Runs a program as a child process and reports how it ended. cli_start returns while the child
 * runs, with the child's stderr going into a pipe; cli_finish drains that pipe, closes it and
 * reaps the child, so it must be called once for each start. cli_output does a whole run in one
 * call and keeps stdout instead.
 */
#include "support/cli_process.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

#include <glib.h>

bool sanitized()
{
#if defined(__SANITIZE_ADDRESS__)
  return true;
#else
  return false;
#endif
}

CliProcess cli_start(const std::string &program, const std::vector<std::string> &args,
                     const std::vector<std::string> &env, bool limit_memory, long limit_mb)
{
  const std::string limit_text = std::to_string(limit_mb);
  int pipe_fds[2];
  if (pipe(pipe_fds) != 0)
    std::abort();
  const pid_t pid = fork();
  if (pid == 0)
    {
      dup2(pipe_fds[1], STDERR_FILENO);
      close(pipe_fds[0]);
      close(pipe_fds[1]);
      const int null = open("/dev/null", O_WRONLY);
      dup2(null, STDOUT_FILENO);
      // putenv keeps the pointer, not a copy, so the strings must live until execv.
      for (const std::string &entry : env)
        putenv(const_cast<char *>(entry.c_str()));
      // AddressSanitizer reads its options at program start, so they act after execv; the appended
      // ones override earlier values.
      if (limit_memory && sanitized())
        {
          const char *given = getenv("ASAN_OPTIONS");
          const std::string options = std::string(given ? given : "") +
                                      ":hard_rss_limit_mb=" + limit_text +
                                      ":max_allocation_size_mb=" + limit_text;
          setenv("ASAN_OPTIONS", options.c_str(), 1);
        }
      else if (limit_memory)
        {
          // The shift turns megabytes into bytes: 1024 gives 1073741824.
          const rlim_t bytes = (rlim_t)limit_mb << 20;
          const rlimit limit = {bytes, bytes};
          setrlimit(RLIMIT_AS, &limit);
        }
      std::vector<char *> argv = {const_cast<char *>(program.c_str())};
      for (const std::string &arg : args)
        argv.push_back(const_cast<char *>(arg.c_str()));
      argv.push_back(nullptr);
      execv(program.c_str(), argv.data());
      // Reached only when execv fails; _exit skips the exit handlers and buffered output copied
      // from the parent.
      _exit(127);
    }
  // The parent must close its write end, or the read loop in cli_finish would never see the end of
  // the stream.
  close(pipe_fds[1]);
  return {pid, pipe_fds[0]};
}

CliResult cli_finish(const CliProcess &process)
{
  CliResult result = {-1, 0, "", 0};
  char buffer[4096];
  ssize_t n;
  // Reading comes before waiting because a child blocked on a full pipe could not exit.
  while ((n = read(process.stderr_fd, buffer, sizeof buffer)) > 0)
    result.err.append(buffer, n);
  close(process.stderr_fd);
  int status = 0;
  rusage usage = {};
  wait4(process.pid, &status, 0, &usage);
  if (WIFEXITED(status))
    result.status = WEXITSTATUS(status);
  else if (WIFSIGNALED(status))
    result.signal = WTERMSIG(status);
  result.max_rss_kb = usage.ru_maxrss;
  return result;
}

std::string cli_output(const std::string &program, const std::vector<std::string> &args,
                       int *status)
{
  std::vector<gchar *> argv = {(gchar *)program.c_str()};
  for (const std::string &arg : args)
    argv.push_back((gchar *)arg.c_str());
  argv.push_back(nullptr);
  gchar *out = nullptr;
  gint wait = 0;
  *status = -1;
  if (!g_spawn_sync(nullptr, argv.data(), nullptr, G_SPAWN_STDERR_TO_DEV_NULL, nullptr, nullptr,
                    &out, nullptr, &wait, nullptr))
    return "";
  if (WIFEXITED(wait))
    *status = WEXITSTATUS(wait);
  const std::string text = out ? out : "";
  g_free(out);
  return text;
}
