// Runs a real GIMP with the built plug-in on a private, throwaway profile:
// headless batch runs of a Script-Fu script, and the same started
// asynchronously on a given X display for interactive runs that a test drives
// from outside. The GIMP is the system's 2.10, or the GIMP 3 of a Debian 13
// root, run through chroot with the session's folders inside the root. A run
// is judged by the files its script writes; GIMP 2.10's exit status is 0
// whatever happened, GIMP 3's is 70 after a failed Script-Fu call.
#pragma once

#include <sys/types.h>

#include <map>
#include <string>

// Whether a gimp program is on the PATH, or with a root given, whether the
// root holds GIMP 3; tests skip without it.
bool gimp_installed(const std::string &gimp3_root = std::string());

// The Script-Fu string literal for a text: quoted, with backslashes and
// double quotes escaped, so that paths cannot change what a script does.
std::string scheme_string(const std::string &text);

// The whole file, or the empty string when it cannot be read.
std::string file_contents(const std::string &path);

// Environment variables by name.
using GimpEnvironment = std::map<std::string, std::string>;

// A GIMP started by GimpSession::start.
struct GimpProcess
{
  pid_t pid;   // the watchdog (timeout) in front of GIMP; 0 once reaped
  int status;  // its wait status once it has ended
};

// One profile and one work folder of its own, both removed with the session.
// The profile is a copy of a template made once per test program by a full
// GIMP user install on a new folder; the plug-in is installed into it with a
// new modification time, so GIMP queries it afresh.
class GimpSession
{
public:
  // With gimp3_root empty the system's GIMP 2.10, else the root's GIMP 3.
  explicit GimpSession(const std::string &plugin_path,
                       const std::string &gimp3_root = std::string());
  ~GimpSession();
  GimpSession(const GimpSession &) = delete;
  GimpSession &operator=(const GimpSession &) = delete;

  // False (with the reason in error()) when the profile could not be made.
  bool ok() const { return error_.empty(); }
  const std::string &error() const { return error_; }

  bool gimp3() const { return !gimp3_root_.empty(); }
  // Puts a GEGL module into the session's personal GEGL folder, where the
  // GIMP 3 of the session finds its operations; false (with the reason in
  // error()) when it cannot.
  bool install_gegl_module(const std::string &module_path);
  const std::string &profile_dir() const { return profile_; }
  // For the test's input and output files; absolute.
  std::string work_path(const std::string &name) const;
  // The same file as GIMP sees it (inside the root for GIMP 3).
  std::string script_path(const std::string &name) const;

  // Script-Fu definitions for a script to report its outcome in:
  //   (report NAME TEXT)  records TEXT (a string) under NAME;
  //   (try NAME THUNK)    calls THUNK and records "ok" or "error: " followed
  //                       by GIMP's message, and answers whether it worked.
  // Every report rewrites the results file, so what was reported before a
  // crash or a hang survives it. NAME and TEXT must be single lines.
  std::string results_prelude() const;
  // The reports of the last run, by name.
  std::map<std::string, std::string> results() const;

  // Runs the script to its end in a headless GIMP (GIMP 2.10 gets a
  // "(gimp-quit 0)" appended) and returns everything GIMP and its plug-ins
  // printed.
  std::string run_batch(const std::string &script);
  // GIMP's exit status after the last run_batch, -1 when it did not exit.
  int exit_code() const { return exit_code_; }

  // A variable for the GIMPs the session starts from now on (and their
  // plug-ins); the value as GIMP sees it (a path inside the root for GIMP 3).
  void environment_set(const std::string &name, const std::string &value)
  {
    environment_[name] = value;
  }

  // Starts the same without waiting, with DISPLAY set to the given display
  // (empty: inherited). Output goes to log().
  GimpProcess start(const std::string &script, const std::string &display);
  // Waits up to timeout_seconds for the process to end; on timeout it is
  // killed and false returned.
  bool wait(GimpProcess *process, double timeout_seconds);
  // Stops a started process and reaps it.
  void kill(GimpProcess *process);
  // The output of the last run or started process.
  std::string log() const;

private:
  std::string log_path() const { return work_path("run" + std::to_string(runs_) + ".log"); }

  std::string gimp3_root_, root_, profile_, work_, error_;
  GimpEnvironment environment_;
  int runs_ = 0;
  int exit_code_ = -1;
};
