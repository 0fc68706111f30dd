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

namespace fs = std::filesystem;

namespace
{

// The watchdog's limit for one GIMP; a test's own wait may be shorter.
const char GIMP_TIMEOUT[] = "120";

std::string temp_dir_make()
{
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

// Starts `timeout N gimp -i -d -f -b -` with stdin from the script file and
// both output streams into the log, in an environment with the given
// profile and, when not empty, DISPLAY.
pid_t gimp_spawn(const std::string &profile, const std::string &script_path,
                 const std::string &log_path, const std::string &display)
{
  gchar **env = g_get_environ();
  env = g_environ_setenv(env, "GIMP2_DIRECTORY", profile.c_str(), TRUE);
  if (!display.empty())
    env = g_environ_setenv(env, "DISPLAY", display.c_str(), TRUE);
  const gchar *argv[] = {"sh", "-c",
                         "exec timeout \"$1\" gimp -i -d -f -b - <\"$2\" >\"$3\" 2>&1",
                         "sh", GIMP_TIMEOUT, script_path.c_str(), log_path.c_str(), nullptr};
  GPid pid = 0;
  const gboolean spawned =
      g_spawn_async(nullptr, (gchar **)argv, env,
                    GSpawnFlags(G_SPAWN_SEARCH_PATH | G_SPAWN_DO_NOT_REAP_CHILD), nullptr,
                    nullptr, &pid, nullptr);
  g_strfreev(env);
  return spawned ? pid : 0;
}

bool process_wait(GimpProcess *process, double timeout_seconds)
{
  const auto deadline = std::chrono::steady_clock::now() +
                        std::chrono::duration<double>(timeout_seconds);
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
  const std::string &path(std::string *why)
  {
    if (!made_)
      make();
    *why = error_;
    return path_;
  }

private:
  void make()
  {
    made_ = true;
    root_ = temp_dir_make();
    if (root_.empty())
      {
        error_ = "cannot make a temporary folder";
        return;
      }
    // GIMP does its user install only on a folder that does not exist yet.
    const std::string profile = root_ + "/template";
    const std::string script = root_ + "/quit.scm";
    const std::string log = root_ + "/install.log";
    file_write(script, "(gimp-quit 0)\n");
    GimpProcess process = {gimp_spawn(profile, script, log, std::string()), 0};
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

bool gimp_installed()
{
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

GimpSession::GimpSession(const std::string &plugin_path)
{
  const std::string &source = template_profile.path(&error_);
  if (!error_.empty())
    return;
  root_ = temp_dir_make();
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
  // instead of trusting a registration it may remember.
  std::error_code failed;
  const std::string installed = profile_ + "/plug-ins/" + fs::path(plugin_path).filename().string();
  fs::copy_file(plugin_path, installed, fs::copy_options::overwrite_existing, failed);
  if (!failed)
    fs::permissions(installed, fs::perms(0755), failed);
  if (failed)
    error_ = "cannot install the plug-in " + plugin_path + ": " + failed.message();
}

GimpSession::~GimpSession() { tree_remove(root_); }

std::string GimpSession::work_path(const std::string &name) const { return work_ + "/" + name; }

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
         scheme_string(work_path("results.txt")) + R"scm()))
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
  return log();
}

GimpProcess GimpSession::start(const std::string &script, const std::string &display)
{
  ++runs_;
  std::error_code ignored;
  fs::remove(work_path("results.txt"), ignored);
  const std::string script_path = work_path("run" + std::to_string(runs_) + ".scm");
  file_write(script_path, script + "\n(gimp-quit 0)\n");
  return GimpProcess{gimp_spawn(profile_, script_path, log_path(), display), 0};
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
