#include <windows.h>

#include <cstdlib>

#include "library/platform.h"

namespace ovrindle {

std::string UserDataFolder() {
  // The environment's text is in the system's code page; the folder goes to the library as
  // UTF-8.
  const wchar_t* folder = _wgetenv(L"LOCALAPPDATA");
  if (!folder || !*folder) return {};
  const int size = WideCharToMultiByte(CP_UTF8, 0, folder, -1, nullptr, 0, nullptr, nullptr);
  if (size <= 1) return {};
  std::string utf8(static_cast<size_t>(size - 1), '\0');
  WideCharToMultiByte(CP_UTF8, 0, folder, -1, utf8.data(), size, nullptr, nullptr);
  return utf8;
}

std::string LibraryPathIn(const std::string& folder) {
  return folder + "\\Ovrindle\\library.sqlite";
}

std::tm LocalTimeNow() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_s(&local, &now);
  return local;
}

int64_t CurrentProcessId() {
  return static_cast<int64_t>(GetCurrentProcessId());
}

bool ProcessAlive(int64_t pid) {
  if (pid <= 0) return false;
  HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(pid));
  if (!process) return GetLastError() == ERROR_ACCESS_DENIED;
  DWORD code = 0;
  const bool running = GetExitCodeProcess(process, &code) && code == STILL_ACTIVE;
  CloseHandle(process);
  return running;
}

}  // namespace ovrindle
