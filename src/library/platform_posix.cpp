// What the library needs of a POSIX system: data folder, processes, file locks, renames
// that never replace, and a full disk told apart.

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "library/platform.h"

namespace ovrindle {

std::string UserDataFolder() {
  if (const char* data = std::getenv("XDG_DATA_HOME"); data && *data == '/') return data;
  if (const char* home = std::getenv("HOME"); home && *home)
    return std::string(home) + "/.local/share";
  return {};
}

std::string LibraryPathIn(const std::string& folder) {
  return folder + "/Ovrindle/library.sqlite";
}

std::tm LocalTimeNow() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return local;
}

int64_t CurrentProcessId() {
  return static_cast<int64_t>(getpid());
}

bool ProcessAlive(int64_t pid) {
  if (pid <= 0) return false;
  return kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

FileLock::FileLock(const std::string& path, bool exclusive) {
  const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return;
  int rc;
  while ((rc = flock(fd, exclusive ? LOCK_EX : LOCK_SH)) != 0 && errno == EINTR) {
  }
  if (rc != 0) {
    close(fd);
    return;
  }
  handle_ = fd;
}

FileLock::~FileLock() {
  if (held()) close(static_cast<int>(handle_));  // the lock goes with the descriptor
}

Moved MoveNoReplace(const std::string& from, const std::string& to) {
#ifdef RENAME_NOREPLACE
  if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
    return Moved::Yes;
  if (errno == EEXIST) return Moved::Taken;
  if (errno != EINVAL && errno != ENOSYS) return Moved::Failed;
#endif
  // A file system without the flag: a second name made (it fails when taken), the first
  // one dropped.
  if (link(from.c_str(), to.c_str()) != 0) return errno == EEXIST ? Moved::Taken : Moved::Failed;
  if (unlink(from.c_str()) != 0) {
    unlink(to.c_str());
    return Moved::Failed;
  }
  return Moved::Yes;
}

bool DiskFull(int system_error) {
  return system_error == ENOSPC;
}

}  // namespace ovrindle
