#pragma once
// What the library needs of the system: where a user's program data lives, whether the
// process that started a run still runs (a run whose process is gone was killed), a lock
// the programs take turns by, a rename that never replaces a file, and a full disk told
// apart from other failures.

#include <cstdint>
#include <cstdio>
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

// A lock on the file at `path` (UTF-8; made when missing), shared or exclusive, waited
// for; held until the object goes or the process ends (the system lets it go then, a
// killed process included). Not held when the file cannot be made.
class FileLock {
 public:
  FileLock(const std::string& path, bool exclusive);
  ~FileLock();
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;
  bool held() const { return handle_ != kNone; }

 private:
  static constexpr intptr_t kNone = -1;
  intptr_t handle_ = kNone;
};

// Renames `from` to `to` (UTF-8) unless `to` exists.
enum class Moved { Yes, Taken, Failed };
Moved MoveNoReplace(const std::string& from, const std::string& to);

// True when the system's error number (as sqlite3_system_errno gives it) means the disk
// is full.
bool DiskFull(int system_error);

}  // namespace ovrindle
