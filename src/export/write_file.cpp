#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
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

}  // namespace

std::optional<std::string> WriteFileWhole(const std::string& path, const std::string& bytes) {
  if (path.empty()) return Failure(path, ENOENT);
  const size_t slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash + 1);
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  if (name.empty()) return Failure(path, EISDIR);

  std::string temp = folder + (slash == std::string::npos ? "/" : "") + "." + name + ".XXXXXX";
  const int fd = mkstemp(temp.data());
  if (fd < 0) return Failure(path, errno);

  int error = 0;
  const char* data = bytes.data();
  size_t left = bytes.size();
  while (left > 0 && error == 0) {
    const ssize_t n = write(fd, data, left);
    if (n < 0) {
      if (errno != EINTR) error = errno;
      continue;
    }
    data += n;
    left -= static_cast<size_t>(n);
  }
  if (error == 0 && fchmod(fd, FileMode(path)) != 0) error = errno;
  if (error == 0 && fsync(fd) != 0) error = errno;
  if (close(fd) != 0 && error == 0) error = errno;
  if (error == 0 && rename(temp.c_str(), path.c_str()) != 0) error = errno;
  if (error != 0) {
    unlink(temp.c_str());
    return Failure(path, error);
  }
  return std::nullopt;
}

}  // namespace ovrindle
