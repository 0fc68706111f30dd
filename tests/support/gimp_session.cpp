#include "gimp_session.h"

#include <glib.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace
{

// The watchdog's limit for one GIMP; a test's own wait may be shorter.
const char GIMP_TIMEOUT[] = "120";

// In the system's temporary folder, or in the root's for GIMP 3.
std::string temp_dir_make(const std::string &gimp3_root)
{
  if (!gimp3_root.empty())
    {
      std::string dir = gimp3_root + "/tmp/nitidor-gimp-XXXXXX";
      return g_mkdtemp(dir.data()) ? dir : std::string();
    }
  GError *error = nullptr;
  gchar *dir = g_dir_make_tmp("nitidor-gimp-XXXXXX", &error);
  if (!dir)
    {
      g_clear_error(&error);
      return std::string();
    }
  std::string result = dir;
  g_free(dir);
  return result;
}

// A path below the root as GIMP 3 inside it sees it.
std::string inside(const std::string &gimp3_root, const std::string &path)
{
  return path.substr(gimp3_root.size());
}

void tree_remove(const std::string &path)
{
  std::error_code ignored;
  if (!path.empty())
    fs::remove_all(path, ignored);
}

bool file_write(const std::string &path, const std::string &text)
{
  std::ofstream out(path, std::ios::binary);
  out << text;
  return bool(out.flush());
}

// Beside the profile: the data folder of the GIMP run on it.
std::string data_dir(const std::string &profile)
{
  return fs::path(profile).parent_path().string() + "/data";
}

// Starts GIMP 3 in the root with a clean environment but for the profile,
// DISPLAY, the engine's thread count and the session's own variables:
// `timeout N chroot ROOT env -i ...
// gimp-console-3.0 ... --quit`, which loads the script file and then ends,
// with exit status 70 if a call failed.
pid_t gimp3_spawn(const std::string &root, const std::string &profile,
                  const std::string &script_path, const std::string &log_path,
                  const std::string &display, const GimpEnvironment &environment)
{
  std::vector<std::string> args = {"timeout",      GIMP_TIMEOUT,
                                   "chroot",       root,
                                   "env",          "-i",
                                   "HOME=/root",   "PATH=/usr/bin:/bin",
                                   "LANG=C.UTF-8", "GIMP3_DIRECTORY=" + inside(root, profile),
                                   // GEGL's personal operations: the session's own.
                                   "XDG_DATA_HOME=" + inside(root, data_dir(profile))};
  if (!display.empty())
    args.push_back("DISPLAY=" + display);
  if (const char *threads = g_getenv("NITIDOR_THREADS"))
    args.push_back(std::string("NITIDOR_THREADS=") + threads);
  for (const auto &variable : environment)
    args.push_back(variable.first + "=" + variable.second);
  for (const char *arg :
       {"gimp-console-3.0", "-i", "--batch-interpreter=plug-in-script-fu-eval", "-b"})
    args.push_back(arg);
  args.push_back("(load " + scheme_string(inside(root, script_path)) + ")");
  args.push_back("--quit");

  std::string command = "exec";
  for (const std::string &arg : args)
    {
      gchar *quoted = g_shell_quote(arg.c_str());
      command += std::string(" ") + quoted;
      g_free(quoted);
    }
  gchar *log_quoted = g_shell_quote(log_path.c_str());
  command += std::string(" </dev/null >") + log_quoted + " 2>&1";
  g_free(log_quoted);
  const gchar *argv[] = {"sh", "-c", command.c_str(), nullptr};
  GPid pid = 0;
  const gboolean spawned =
      g_spawn_async(nullptr, (gchar **)argv, nullptr,
                    GSpawnFlags(G_SPAWN_SEARCH_PATH | G_SPAWN_DO_NOT_REAP_CHILD), nullptr, nullptr,
                    &pid, nullptr);
  return spawned ? pid : 0;
}

// Starts `timeout N gimp -i -d -f -b -` with stdin from the script file and
// both output streams into the log, in an environment with the given
// profile, the variables given and, when not empty, DISPLAY. With a root,
// its GIMP 3 instead.
pid_t gimp_spawn(const std::string &gimp3_root, const std::string &profile,
                 const std::string &script_path, const std::string &log_path,
                 const std::string &display, const GimpEnvironment &environment = {})
{
  if (!gimp3_root.empty())
    return gimp3_spawn(gimp3_root, profile, script_path, log_path, display, environment);
  gchar **env = g_get_environ();
  env = g_environ_setenv(env, "GIMP2_DIRECTORY", profile.c_str(), TRUE);
  if (!display.empty())
    env = g_environ_setenv(env, "DISPLAY", display.c_str(), TRUE);
  for (const auto &variable : environment)
    env = g_environ_setenv(env, variable.first.c_str(), variable.second.c_str(), TRUE);
  const gchar *argv[] = {"sh",
                         "-c",
                         "exec timeout \"$1\" gimp -i -d -f -b - <\"$2\" >\"$3\" 2>&1",
                         "sh",
                         GIMP_TIMEOUT,
                         script_path.c_str(),
                         log_path.c_str(),
                         nullptr};
  GPid pid = 0;
  const gboolean spawned = g_spawn_async(
      nullptr, (gchar **)argv, env, GSpawnFlags(G_SPAWN_SEARCH_PATH | G_SPAWN_DO_NOT_REAP_CHILD),
      nullptr, nullptr, &pid, nullptr);
  g_strfreev(env);
  return spawned ? pid : 0;
}

bool process_wait(GimpProcess *process, double timeout_seconds)
{
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::duration<double>(timeout_seconds);
  while (process->pid)
    {
      const pid_t done = waitpid(process->pid, &process->status, WNOHANG);
      if (done == process->pid || done < 0)
        {
          process->pid = 0;
          return true;
        }
      if (std::chrono::steady_clock::now() >= deadline)
        return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  return true;
}

void process_kill(GimpProcess *process)
{
  if (!process->pid)
    return;
  // The watchdog passes the signal on to GIMP, which ends its plug-ins.
  ::kill(process->pid, SIGTERM);
  if (!process_wait(process, 10))
    {
      ::kill(process->pid, SIGKILL);
      process_wait(process, 10);
    }
}

// A profile made by GIMP's own user install, once per test program, and
// removed when the program ends.
class TemplateProfile
{
public:
  ~TemplateProfile() { tree_remove(root_); }

  // The template's path, or the empty string with *why set.
  const std::string &path(const std::string &gimp3_root, std::string *why)
  {
    if (!made_)
      make(gimp3_root);
    *why = error_;
    return path_;
  }

private:
  void make(const std::string &gimp3_root)
  {
    made_ = true;
    root_ = temp_dir_make(gimp3_root);
    if (root_.empty())
      {
        error_ = "cannot make a temporary folder";
        return;
      }
    // GIMP does its user install only on a folder that does not exist yet.
    const std::string profile = root_ + "/template";
    const std::string script = root_ + "/quit.scm";
    const std::string log = root_ + "/install.log";
    file_write(script, gimp3_root.empty() ? "(gimp-quit 0)\n" : "#t\n");
    GimpProcess process = {gimp_spawn(gimp3_root, profile, script, log, std::string()), 0};
    if (!process.pid || !process_wait(&process, 180) || !fs::exists(profile + "/pluginrc"))
      {
        process_kill(&process);
        error_ = "GIMP's user install made no profile:\n" + file_contents(log);
        return;
      }
    // Read only by the full GUI: a plain theme and no session files.
    file_write(profile + "/gimprc",
               "(theme \"System\")\n(restore-session no)\n(save-session-info no)\n"
               "(save-device-status no)\n");
    path_ = profile;
  }

  bool made_ = false;
  std::string root_, path_, error_;
};

TemplateProfile template_profile;

}  // namespace

bool gimp_installed(const std::string &gimp3_root)
{
  if (!gimp3_root.empty())
    return fs::exists(gimp3_root + "/usr/bin/gimp-console-3.0");
  gchar *path = g_find_program_in_path("gimp");
  const bool found = path != nullptr;
  g_free(path);
  return found;
}

std::string scheme_string(const std::string &text)
{
  std::string quoted = "\"";
  for (char c : text)
    {
      if (c == '\\' || c == '"')
        quoted += '\\';
      quoted += c;
    }
  return quoted + "\"";
}

std::string file_contents(const std::string &path)
{
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

GimpSession::GimpSession(const std::string &plugin_path, const std::string &gimp3_root)
    : gimp3_root_(gimp3_root)
{
  const std::string &source = template_profile.path(gimp3_root_, &error_);
  if (!error_.empty())
    return;
  root_ = temp_dir_make(gimp3_root_);
  if (root_.empty())
    {
      error_ = "cannot make a temporary folder";
      return;
    }
  profile_ = root_ + "/profile";
  work_ = root_ + "/work";
  fs::create_directory(work_);

  gint exit_status = 1;
  const gchar *argv[] = {"cp", "-a", source.c_str(), profile_.c_str(), nullptr};
  if (!g_spawn_sync(nullptr, (gchar **)argv, nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr,
                    nullptr, nullptr, &exit_status, nullptr) ||
      exit_status != 0)
    {
      error_ = "cannot copy the template profile";
      return;
    }

  // A plain copy gets a new modification time, so GIMP queries the plug-in
  // instead of trusting a registration it may remember. GIMP 3 looks for it
  // in a folder of its own name.
  std::error_code failed;
  const std::string name = fs::path(plugin_path).filename().string();
  std::string installed = profile_ + "/plug-ins/" + name;
  if (gimp3())
    {
      fs::create_directories(installed, failed);
      installed += "/" + name;
    }
  fs::copy_file(plugin_path, installed, fs::copy_options::overwrite_existing, failed);
  if (!failed)
    fs::permissions(installed, fs::perms(0755), failed);
  if (failed)
    error_ = "cannot install the plug-in " + plugin_path + ": " + failed.message();
}

GimpSession::~GimpSession() { tree_remove(root_); }

bool GimpSession::install_gegl_module(const std::string &module_path)
{
  const std::string dir = data_dir(profile_) + "/gegl-0.4/plug-ins";
  std::error_code failed;
  fs::create_directories(dir, failed);
  if (!failed)
    fs::copy_file(module_path, dir + "/" + fs::path(module_path).filename().string(),
                  fs::copy_options::overwrite_existing, failed);
  if (failed)
    error_ = "cannot install the GEGL module " + module_path + ": " + failed.message();
  return !failed;
}

std::string GimpSession::work_path(const std::string &name) const { return work_ + "/" + name; }

std::string GimpSession::script_path(const std::string &name) const
{
  return inside(gimp3_root_, work_path(name));
}

std::string GimpSession::results_prelude() const
{
  // Script-Fu's catch drops the error's message, so an error hook keeps the
  // last one for try.
  return R"scm(
(define results-list '())
(define results-error "")
(define (results-error-hook . args)
  (set! results-error
        (apply string-append (map (lambda (a) (if (string? a) a "")) args)))
  (apply throw args))
(set! *error-hook* results-error-hook)
(define (report name text)
  (set! results-list (cons (cons name text) results-list))
  (let ((port (open-output-file )scm" +
         scheme_string(script_path("results.txt")) + R"scm()))
    (for-each (lambda (r)
                (display (car r) port) (display "	" port) (display (cdr r) port)
                (newline port))
              (reverse results-list))
    (close-output-port port)))
(define (try name thunk)
  (let ((done #f))
    (set! results-error "")
    (catch #f (thunk) (set! done #t))
    (report name (if done "ok" (string-append "error: " results-error)))
    done))
)scm";
}

std::map<std::string, std::string> GimpSession::results() const
{
  std::map<std::string, std::string> results;
  std::istringstream lines(file_contents(work_path("results.txt")));
  std::string line;
  while (std::getline(lines, line))
    {
      const size_t tab = line.find('\t');
      if (tab != std::string::npos)
        results[line.substr(0, tab)] = line.substr(tab + 1);
    }
  return results;
}

std::string GimpSession::run_batch(const std::string &script)
{
  GimpProcess process = start(script, std::string());
  // The watchdog ends GIMP after its limit, so this wait ends too.
  process_wait(&process, 1e9);
  exit_code_ = WIFEXITED(process.status) ? WEXITSTATUS(process.status) : -1;
  return log();
}

GimpProcess GimpSession::start(const std::string &script, const std::string &display)
{
  ++runs_;
  std::error_code ignored;
  fs::remove(work_path("results.txt"), ignored);
  const std::string script_path = work_path("run" + std::to_string(runs_) + ".scm");
  file_write(script_path, gimp3() ? script + "\n" : script + "\n(gimp-quit 0)\n");
  return GimpProcess{
      gimp_spawn(gimp3_root_, profile_, script_path, log_path(), display, environment_), 0};
}

bool GimpSession::wait(GimpProcess *process, double timeout_seconds)
{
  if (process_wait(process, timeout_seconds))
    return true;
  process_kill(process);
  return false;
}

void GimpSession::kill(GimpProcess *process) { process_kill(process); }

std::string GimpSession::log() const { return file_contents(log_path()); }
