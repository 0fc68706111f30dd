/*
 * Creates a temporary file beside a target, then renames it over the target or unlinks it, with
 * signal handlers that unlink it if the process is interrupted meanwhile. The handler and the
 * ordinary code share one static path, one flag and the saved dispositions, so a second temporary
 * must wait until commit or discard has ended the first. Ordinary code changes the flag and the
 * handlers only with the three signals blocked.
 */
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

const int SIGNALS[] = {SIGINT, SIGTERM, SIGHUP};
const int NSIGNALS = sizeof SIGNALS / sizeof SIGNALS[0];

// What the handler may touch: a fixed buffer and flags, nothing allocated.
char armed_path[PATH_MAX];
volatile sig_atomic_t armed = 0;
struct sigaction previous[NSIGNALS];
bool installed[NSIGNALS];

void signal_remove_temp(int sig)
{
  if (armed)
    unlink(armed_path);
  for (int i = 0; i < NSIGNALS; i++)
    if (SIGNALS[i] == sig)
      sigaction(sig, &previous[i], nullptr);
  // Delivered once this handler returns, with the disposition it had before.
  raise(sig);
}

void signals_block(bool block)
{
  sigset_t set;
  sigemptyset(&set);
  for (int sig : SIGNALS)
    sigaddset(&set, sig);
  sigprocmask(block ? SIG_BLOCK : SIG_UNBLOCK, &set, nullptr);
}

// A signal the process ignores (as under nohup) stays ignored.
void handlers_install()
{
  for (int i = 0; i < NSIGNALS; i++)
    {
      sigaction(SIGNALS[i], nullptr, &previous[i]);
      installed[i] = previous[i].sa_handler != SIG_IGN;
      if (!installed[i])
        continue;
      struct sigaction action = {};
      action.sa_handler = signal_remove_temp;
      sigemptyset(&action.sa_mask);
      sigaction(SIGNALS[i], &action, nullptr);
    }
}

void disarm()
{
  signals_block(true);
  armed = 0;
  for (int i = 0; i < NSIGNALS; i++)
    if (installed[i])
      sigaction(SIGNALS[i], &previous[i], nullptr);
  signals_block(false);
}

void mode_take(int fd, const std::string &target)
{
  struct stat st;
  if (stat(target.c_str(), &st) == 0 && S_ISREG(st.st_mode))
    {
      // Owner and group where we may give them; set-id bits only with both.
      mode_t mode = st.st_mode & 07777;
      // Ownership goes first because a chown may clear set-id bits. If it fails, 04755 is reduced
      // to 0755.
      if (fchown(fd, st.st_uid, st.st_gid) != 0)
        mode &= 0777;
      fchmod(fd, mode);
      return;
    }
  // mkstemp makes the file private; a new file gets the usual mode.
  const mode_t mask = umask(0);
  // The umask can only be read by setting it, so it is put back at once; 022 gives 0644.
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
