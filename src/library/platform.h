#pragma once
// What the library needs of the system: where a user's program data lives, and whether
// the process that started a run still runs (a run whose process is gone was killed).

#include <cstdint>
#include <ctime>
#include <string>

namespace ovrindle {

// The folder for the user's program data (UTF-8): ${XDG_DATA_HOME:-~/.local/share}, or
// on Windows %LOCALAPPDATA%. Empty when it cannot be named.
std::string UserDataFolder();

// The library's file in that folder: Ovrindle/library.sqlite.
std::string LibraryPathIn(const std::string& folder);

// The local time now.
std::tm LocalTimeNow();

int64_t CurrentProcessId();
// True while a process with this id runs (a reused id counts too, so a killed run may
// stay "running" until that process ends).
bool ProcessAlive(int64_t pid);

}  // namespace ovrindle
