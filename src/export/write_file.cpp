#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "export/export.h"

namespace ovrindle {
namespace {

std::string Failure(const std::string& path, int error) {
  return "Cannot write " + path + ": " + std::strerror(error);
}

mode_t FileMode(const std::string& path) {
  // An existing file keeps its permissions; a new one gets the usual 0666 less the umask.
  struct stat st {};
  if (stat(path.c_str(), &st) == 0) return st.st_mode & 07777;
  const mode_t mask = umask(0);
  umask(mask);
  return 0666 & ~mask;
}

int WriteAll(int fd, const std::string& bytes) {
  const char* data = bytes.data();
  size_t left = bytes.size();
  while (left > 0) {
    const ssize_t n = write(fd, data, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    data += n;
    left -= static_cast<size_t>(n);
  }
  return 0;
}

// A device or a pipe (/dev/null, /dev/stdout, a FIFO) cannot be replaced by a rename, and
// must not be: it is written in place.
std::optional<std::string> WriteInPlace(const std::string& path, const std::string& bytes) {
  const int fd = open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
  if (fd < 0) return Failure(path, errno);
  int error = WriteAll(fd, bytes);
  if (close(fd) != 0 && error == 0) error = errno;
  if (error != 0) return Failure(path, error);
  return std::nullopt;
}

}  // namespace

std::optional<std::string> WriteFileWhole(const std::string& given_path, const std::string& bytes) {
  if (given_path.empty()) return Failure(given_path, ENOENT);
  std::string path = given_path;
  struct stat st {};
  if (stat(path.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return Failure(given_path, EISDIR);
    if (!S_ISREG(st.st_mode)) return WriteInPlace(path, bytes);
    // A link is followed, so the file it names is replaced and the link stays.
    if (char* real = realpath(path.c_str(), nullptr)) {
      path = real;
      free(real);
    }
  }
  const size_t slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash + 1);
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  if (name.empty()) return Failure(path, EISDIR);

  std::string temp = folder + (slash == std::string::npos ? "/" : "") + "." + name + ".XXXXXX";
  const int fd = mkstemp(temp.data());
  if (fd < 0) return Failure(path, errno);

  int error = WriteAll(fd, bytes);
  if (error == 0 && fchmod(fd, FileMode(path)) != 0) error = errno;
  if (error == 0 && fsync(fd) != 0) error = errno;
  if (close(fd) != 0 && error == 0) error = errno;
  if (error == 0 && rename(temp.c_str(), path.c_str()) != 0) error = errno;
  if (error != 0) {
    unlink(temp.c_str());
    return Failure(given_path, error);
  }
  return std::nullopt;
}

}  // namespace ovrindle
