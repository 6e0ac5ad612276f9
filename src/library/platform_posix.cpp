#include <signal.h>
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

}  // namespace ovrindle
