// Whole-file writes on a POSIX system: the new bytes staged in an unnamed O_TMPFILE file or a
// hidden named one beside the target, flushed to disk, then linked or renamed over the target.

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "export/write_file.h"

namespace ovrindle {
namespace {

std::string Failure(const std::string& path, int error) {
  return "Cannot write " + path + ": " + std::strerror(error);
}

int WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return 0;
}

// The same bound the kernel puts on a path's links.
constexpr int kMaxLinks = 40;

// Follows symbolic links from path to the name of the missing file they lead to.
// Returns the error (ELOOP for a loop) when they lead nowhere.
int ResolveLinks(std::string& path) {
  for (int hops = 0;; ++hops) {
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return 0;
    if (hops == kMaxLinks) return ELOOP;
    char target[PATH_MAX];
    const ssize_t n = readlink(path.c_str(), target, sizeof target);
    if (n < 0) return errno;
    if (n == 0) return ENOENT;
    if (static_cast<size_t>(n) == sizeof target) return ENAMETOOLONG;
    if (target[0] == '/') {
      path.assign(target, static_cast<size_t>(n));
    } else {
      // A relative link is read from the folder that holds it.
      const size_t slash = path.rfind('/');
      path.erase(slash == std::string::npos ? 0 : slash + 1);
      path.append(target, static_cast<size_t>(n));
    }
  }
}

mode_t NewFileMode() {
  const mode_t mask = umask(0);
  umask(mask);
  return 0666 & ~mask;
}

// A device or a pipe (/dev/null, /dev/stdout, a FIFO) cannot be replaced by a rename, and
// must not be: it is written in place.
std::optional<std::string> WriteThrough(const std::string& path, std::string_view bytes,
                                        const std::string& shown) {
  const int fd = open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
  if (fd < 0) return Failure(shown, errno);
  int error = WriteAll(fd, bytes);
  if (close(fd) != 0 && error == 0) error = errno;
  if (error != 0) return Failure(shown, error);
  return std::nullopt;
}

// A writable file in a folder that takes no new file: overwritten where it stands. The
// space is reserved first, so a full disk leaves the old content as it was.
std::optional<std::string> Overwrite(const std::string& path, std::string_view bytes,
                                     const std::string& shown) {
  const int fd = open(path.c_str(), O_WRONLY | O_CLOEXEC);
  if (fd < 0) return Failure(shown, errno);
  int error = 0;
  if (!bytes.empty()) {
    const int reserved = posix_fallocate(fd, 0, static_cast<off_t>(bytes.size()));
    if (reserved != 0 && reserved != EOPNOTSUPP && reserved != EINVAL) error = reserved;
  }
  if (error == 0) error = WriteAll(fd, bytes);
  if (error == 0 && ftruncate(fd, static_cast<off_t>(bytes.size())) != 0) error = errno;
  if (error == 0 && fsync(fd) != 0) error = errno;
  if (close(fd) != 0 && error == 0) error = errno;
  if (error != 0) return Failure(shown, error);
  return std::nullopt;
}

// An O_TMPFILE open fails with these where the kernel or the file system lacks support.
bool RefusesUnnamed(int error) {
  return error == EOPNOTSUPP || error == EISDIR || error == EINVAL;
}

std::string RandomSuffix() {
  static const char kChars[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  unsigned char random[6] = {};
  if (getrandom(random, sizeof random, 0) != static_cast<ssize_t>(sizeof random)) {
    static std::atomic<unsigned long> counter{0};
    const unsigned long seed = static_cast<unsigned long>(getpid()) * 2654435761UL + ++counter;
    for (size_t i = 0; i < sizeof random; ++i)
      random[i] = static_cast<unsigned char>(seed >> (5 * i));
  }
  std::string suffix;
  for (unsigned char c : random) suffix += kChars[c % (sizeof kChars - 1)];
  return suffix;
}

// Removes the staging files of earlier writes to `name` in `folder` that were left behind
// (their writer was killed before its rename): ".NAME." and six characters, a regular
// file that nobody holds locked.
void RemoveLeftStaging(const std::string& folder, const std::string& name) {
  DIR* dir = opendir(folder.c_str());
  if (!dir) return;
  const std::string prefix = "." + name + ".";
  while (const dirent* entry = readdir(dir)) {
    const std::string_view found = entry->d_name;
    if (found.size() != prefix.size() + 6 || found.substr(0, prefix.size()) != prefix) continue;
    const std::string path = folder + std::string(found);
    const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) continue;
    struct stat st {};
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && flock(fd, LOCK_EX | LOCK_NB) == 0)
      unlink(path.c_str());
    close(fd);
  }
  closedir(dir);
}

// The name under which the process can open its descriptor fd again.
std::string FdPath(int fd) {
  return "/proc/self/fd/" + std::to_string(fd);
}

// Gives the unnamed file `fd` the name `path`: directly when no file has it, otherwise
// under a fresh hidden name that is then renamed over it. Returns the error.
int LinkIn(int fd, const std::string& path, const std::string& temp_prefix) {
  const std::string proc = FdPath(fd);
  if (linkat(AT_FDCWD, proc.c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) == 0) return 0;
  if (errno != EEXIST) return errno;
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string temp = temp_prefix + RandomSuffix();
    if (linkat(AT_FDCWD, proc.c_str(), AT_FDCWD, temp.c_str(), AT_SYMLINK_FOLLOW) != 0) {
      if (errno == EEXIST) continue;
      return errno;
    }
    if (rename(temp.c_str(), path.c_str()) == 0) return 0;
    const int error = errno;
    unlink(temp.c_str());
    return error;
  }
  return EEXIST;
}

// Where a write to a path lands: the file its links lead to, split into its folder and its
// name, and that file as it is now when there is one.
struct Target {
  std::string path;
  std::string folder;  // ending in '/'; empty for a name without a folder
  std::string name;
  bool exists = false;
  // An existing file that is not a regular one (a device, a pipe, a terminal): written
  // through as it is, at the path given (the kernel follows the links, /proc's included).
  bool special = false;
  struct stat st {};
};

// Fills `target` for `given_path`; returns the failure when nothing can be written there
// (a folder, a loop of links, a link to a missing folder).
std::optional<std::string> FindTarget(const std::string& given_path, Target& target) {
  if (given_path.empty()) return Failure(given_path, ENOENT);
  target.path = given_path;
  target.exists = stat(target.path.c_str(), &target.st) == 0;
  if (target.exists) {
    if (S_ISDIR(target.st.st_mode)) return Failure(given_path, EISDIR);
    target.special = !S_ISREG(target.st.st_mode);
    if (target.special) return std::nullopt;
    if (char* real = realpath(target.path.c_str(), nullptr)) {
      target.path = real;
      free(real);
    }
  } else if (errno != ENOENT) {
    return Failure(given_path, errno);  // a loop of links among others
  } else if (const int error = ResolveLinks(target.path)) {
    return Failure(given_path, error);
  }
  const size_t slash = target.path.rfind('/');
  if (slash != std::string::npos) target.folder = target.path.substr(0, slash + 1);
  target.name = target.path.substr(slash == std::string::npos ? 0 : slash + 1);
  if (target.name.empty()) return Failure(given_path, EISDIR);
  return std::nullopt;
}

}  // namespace

std::optional<std::string> WriteFileWhole(const std::string& given_path, std::string_view bytes,
                                          Staging staging) {
  Target target;
  if (auto failure = FindTarget(given_path, target)) return failure;
  if (target.special) return WriteThrough(target.path, bytes, given_path);
  const std::string& path = target.path;
  const std::string& name = target.name;
  const std::string folder = target.folder.empty() ? "." : target.folder;
  const bool exists = target.exists;
  const struct stat& st = target.st;
  const std::string temp_prefix = target.folder + "." + name + ".";

  std::string temp;  // the staging file's name, when it has one
  int fd = -1;
  if (staging == Staging::Unnamed) {
    fd = open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    if (fd < 0 && RefusesUnnamed(errno)) staging = Staging::Named;
  }
  if (staging == Staging::Named) {
    temp = temp_prefix + "XXXXXX";
    fd = mkostemp(temp.data(), O_CLOEXEC);
  }
  if (fd < 0) {
    const int error = errno;
    if ((error == EACCES || error == EPERM) && exists && access(path.c_str(), W_OK) == 0)
      return Overwrite(path, bytes, given_path);
    return Failure(given_path, error);
  }
  // Held until the file is renamed or the process ends, however it ends: an unlocked
  // staging file is one left behind.
  flock(fd, LOCK_EX);
  RemoveLeftStaging(folder, name);

  int error = WriteAll(fd, bytes);
  if (error == 0 && exists && fchown(fd, st.st_uid, st.st_gid) != 0 &&
      fchown(fd, static_cast<uid_t>(-1), st.st_gid) != 0) {
    // Not every process may give a file away, nor to any group: then the new file has
    // this process's owner and group, as any file it creates.
  }
  if (error == 0 && fchmod(fd, exists ? st.st_mode & 07777 : NewFileMode()) != 0) error = errno;
  if (error == 0 && fsync(fd) != 0) error = errno;
  if (error == 0 && temp.empty()) {
    error = LinkIn(fd, path, temp_prefix);
    if (error == ENOENT && access(FdPath(fd).c_str(), F_OK) != 0) {
      // Without /proc the unnamed file cannot be linked in: stage the bytes under a name.
      close(fd);
      return WriteFileWhole(given_path, bytes, Staging::Named);
    }
  } else if (error == 0 && rename(temp.c_str(), path.c_str()) != 0) {
    error = errno;
  }
  if (close(fd) != 0 && error == 0) error = errno;
  if (error != 0) {
    if (!temp.empty()) unlink(temp.c_str());
    return Failure(given_path, error);
  }
  return std::nullopt;
}

std::optional<std::string> CheckWritable(const std::string& given_path) {
  Target target;
  if (auto failure = FindTarget(given_path, target)) return failure;
  const std::string& path = target.path;
  if (target.special) {
    if (access(path.c_str(), W_OK) != 0) return Failure(given_path, errno);
    return std::nullopt;
  }
  const std::string folder = target.folder.empty() ? "." : target.folder;
  if (access(folder.c_str(), W_OK | X_OK) == 0) return std::nullopt;
  const int error = errno;
  // A writable file in a folder that takes no new file is written in place.
  if (target.exists && access(path.c_str(), W_OK) == 0) return std::nullopt;
  return Failure(given_path, error);
}

ScratchFile::ScratchFile() {
  fd_ = memfd_create("ovrindle-xlsx", MFD_CLOEXEC);
  if (fd_ >= 0) {
    name_ = "/proc/self/fd/" + std::to_string(fd_);
    if (access(name_.c_str(), W_OK) == 0) return;
    close(fd_);
  }
  const char* tmp = std::getenv("TMPDIR");
  name_ = std::string(tmp && *tmp ? tmp : "/tmp") + "/ovrindle-xlsx.XXXXXX";
  fd_ = mkostemp(name_.data(), O_CLOEXEC);
  error_ = fd_ < 0 ? errno : 0;
  if (fd_ < 0) name_.clear();
}

ScratchFile::~ScratchFile() {
  if (fd_ < 0) return;
  if (name_.rfind("/proc/", 0) != 0) unlink(name_.c_str());
  close(fd_);
}

int ScratchFile::Read(std::string& out) const {
  struct stat st {};
  if (fstat(fd_, &st) != 0) return errno;
  out.resize(static_cast<size_t>(st.st_size));
  size_t done = 0;
  while (done < out.size()) {
    const ssize_t n = pread(fd_, out.data() + done, out.size() - done, static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return n < 0 ? errno : EIO;
    done += static_cast<size_t>(n);
  }
  return 0;
}

}  // namespace ovrindle
