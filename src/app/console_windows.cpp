// The console on Windows: UTF-8 in and out, the arguments as UTF-8, and Ctrl-C and a
// closed console turned into a stop.

#include "app/console.h"

// windows.h before shellapi.h, which builds on it.
#include <windows.h>
//
#include <fcntl.h>
#include <io.h>
#include <shellapi.h>

#include <atomic>
#include <cstdio>
#include <string>
#include <vector>

#include "collect/run.h"

namespace ovrindle {
namespace {

std::string Utf8(const wchar_t* wide) {
  const int n = WideCharToMultiByte(CP_UTF8, 0, wide, -1, nullptr, 0, nullptr, nullptr);
  if (n <= 1) return {};
  std::string out(static_cast<size_t>(n - 1), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide, -1, out.data(), n, nullptr, nullptr);
  return out;
}

std::atomic<RunControl*> interrupted_run{nullptr};
std::atomic<const std::atomic<bool>*> export_started{nullptr};
std::atomic<int> interrupts{0};

BOOL WINAPI OnConsoleControl(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
    case CTRL_CLOSE_EVENT:
      break;
    default:
      return FALSE;
  }
  RunControl* control = interrupted_run.load();
  const std::atomic<bool>* exporting = export_started.load();
  // Not handled: the system's own handler ends the process.
  if (control == nullptr || (exporting != nullptr && exporting->load())) return FALSE;
  if (interrupts.fetch_add(1) == 0)
    control->RequestStop();
  else
    control->Abort();
  return TRUE;
}

}  // namespace

void UseUtf8Console(int& argc, char**& argv) {
  int count = 0;
  wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
  if (wide != nullptr) {
    // Kept for the whole run: argv points into it.
    static std::vector<std::string> strings;
    static std::vector<char*> pointers;
    for (int i = 0; i < count; ++i) strings.push_back(Utf8(wide[i]));
    LocalFree(wide);
    for (std::string& s : strings) pointers.push_back(s.data());
    pointers.push_back(nullptr);
    argc = count;
    argv = pointers.data();
  }
  _setmode(_fileno(stdout), _O_BINARY);
  SetConsoleOutputCP(CP_UTF8);
}

void StopOnInterrupt(RunControl& control, const std::atomic<bool>& exporting) {
  export_started.store(&exporting);
  interrupted_run.store(&control);
  SetConsoleCtrlHandler(OnConsoleControl, TRUE);
}

}  // namespace ovrindle
