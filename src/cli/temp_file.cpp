#include "cli/temp_file.h"

#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <glib.h>

namespace
{

// Every signal whose default action ends the process: the terminal's and
// the system's requests, the timers, the user and real-time signals, and the
// faults. SIGXFSZ is ignored meanwhile instead, so that a write beyond the
// file-size limit fails with EFBIG, an error like any other.
bool ends_the_process(int sig)
{
  switch (sig)
    {
    case SIGHUP:
    case SIGINT:
    case SIGQUIT:
    case SIGILL:
    case SIGTRAP:
    case SIGABRT:
    case SIGBUS:
    case SIGFPE:
    case SIGUSR1:
    case SIGSEGV:
    case SIGUSR2:
    case SIGPIPE:
    case SIGALRM:
    case SIGTERM:
    case SIGXCPU:
    case SIGVTALRM:
    case SIGPROF:
    case SIGPOLL:
    case SIGSYS:
#ifdef SIGSTKFLT
    case SIGSTKFLT:
#endif
#ifdef SIGPWR
    case SIGPWR:
#endif
      return true;
    default:
      return sig >= SIGRTMIN && sig <= SIGRTMAX;
    }
}

// What the handler may touch: a fixed buffer and flags, nothing allocated.
char armed_path[PATH_MAX];
volatile sig_atomic_t armed = 0;
struct sigaction previous[NSIG];
bool installed[NSIG];

void signal_remove_temp(int sig)
{
  if (armed)
    unlink(armed_path);
  sigaction(sig, &previous[sig], nullptr);
  // Delivered once this handler returns, with the disposition it had before.
  raise(sig);
}

void signals_block(bool block)
{
  sigset_t set;
  sigfillset(&set);
  sigprocmask(block ? SIG_BLOCK : SIG_UNBLOCK, &set, nullptr);
}

// A signal the process ignores (as under nohup) stays ignored.
void handlers_install()
{
  for (int sig = 1; sig < NSIG; sig++)
    {
      installed[sig] = false;
      if (!ends_the_process(sig) && sig != SIGXFSZ)
        continue;
      if (sigaction(sig, nullptr, &previous[sig]) != 0 || previous[sig].sa_handler == SIG_IGN)
        continue;
      struct sigaction action = {};
      action.sa_handler = sig == SIGXFSZ ? SIG_IGN : signal_remove_temp;
      sigemptyset(&action.sa_mask);
      installed[sig] = sigaction(sig, &action, nullptr) == 0;
    }
}

void disarm()
{
  signals_block(true);
  armed = 0;
  for (int sig = 1; sig < NSIG; sig++)
    if (installed[sig])
      sigaction(sig, &previous[sig], nullptr);
  signals_block(false);
}

// A file replaced keeps its owner and group where we may give them, and its
// permissions, never its set-user-ID, set-group-ID or sticky bit: an image
// is no program. A symbolic link is replaced by the new file, the file it
// points to left alone, so nothing of that file carries over either.
void mode_take(int fd, const std::string &target)
{
  struct stat st;
  if (lstat(target.c_str(), &st) == 0 && S_ISREG(st.st_mode))
    {
      // Not ours to give, the owner stays ours.
      const int given = fchown(fd, st.st_uid, st.st_gid);
      (void)given;
      fchmod(fd, st.st_mode & 0777);
      return;
    }
  // mkstemp makes the file private; a new file gets the usual mode.
  const mode_t mask = umask(0);
  umask(mask);
  fchmod(fd, 0666 & ~mask);
}

}  // namespace

bool temp_file_create(const std::string &target, TempFile *temp, std::string *why)
{
  gchar *dir = g_path_get_dirname(target.c_str());
  gchar *base = g_path_get_basename(target.c_str());
  std::string name = base;
  // The two dots and six X's take 8 bytes: with a NAME_MAX of 255, the base name is cut to 247.
  const size_t decoration = std::strlen("..XXXXXX");
  if (name.size() + decoration > NAME_MAX)
    name.resize(NAME_MAX - decoration);
  name = "." + name + ".XXXXXX";
  gchar *path = g_build_filename(dir, name.c_str(), NULL);
  g_free(dir);
  g_free(base);
  const bool fits = std::strlen(path) < sizeof armed_path;
  if (fits)
    std::strcpy(armed_path, path);
  g_free(path);
  if (!fits)
    {
      *why = g_strerror(ENAMETOOLONG);
      return false;
    }

  signals_block(true);
  handlers_install();
  // Fills in the X's of armed_path in place. A signal between this and setting the flag would
  // leave the file behind, hence the blocking.
  const int fd = mkostemp(armed_path, O_CLOEXEC);
  armed = fd >= 0;
  signals_block(false);
  if (fd < 0)
    {
      *why = g_strerror(errno);
      disarm();
      return false;
    }
  mode_take(fd, target);
  temp->path = armed_path;
  temp->fd = fd;
  return true;
}

bool temp_file_commit(const TempFile &temp, const std::string &target, std::string *why)
{
  if (rename(temp.path.c_str(), target.c_str()) != 0)
    {
      *why = g_strerror(errno);
      temp_file_discard(temp);
      return false;
    }
  // Disarmed only after the rename: a signal in between merely unlinks a name that is already
  // gone.
  disarm();
  return true;
}

void temp_file_discard(const TempFile &temp)
{
  unlink(temp.path.c_str());
  disarm();
}
