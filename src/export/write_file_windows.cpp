// Whole-file writes on Windows: a temporary file beside the target, flushed to disk, then
// moved over the target with MoveFileEx. Paths are UTF-8 and reach the system as UTF-16.
// Windows has no unnamed files, so both kinds of staging use the named one.

#include <windows.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

#include "export/write_file.h"

namespace ovrindle {
namespace {

// Takes a C error number, so a code from GetLastError has to go through ErrnoOf first.
std::string Failure(const std::string& path, int error) {
  return "Cannot write " + path + ": " + std::strerror(error);
}

// The C library's number for a system error, so the reasons read as they do elsewhere.
int ErrnoOf(DWORD error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
      return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_WRITE_PROTECT:
      return EACCES;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return ENOSPC;
    case ERROR_INVALID_NAME:
    case ERROR_DIRECTORY:
      return EINVAL;
    case ERROR_FILENAME_EXCED_RANGE:
      return ENAMETOOLONG;
    default:
      return EIO;
  }
}

// Converts in two passes, the first only measuring. The length is passed in, so no terminator is
// counted: the three bytes of "aé" give two units. Malformed UTF-8 comes back as an empty string,
// which callers report as EINVAL.
std::wstring Wide(const std::string& utf8) {
  const int n = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(),
                                    static_cast<int>(utf8.size()), nullptr, 0);
  if (n <= 0) return {};
  std::wstring wide(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), static_cast<int>(utf8.size()),
                      wide.data(), n);
  return wide;
}

DWORD WriteAll(HANDLE file, std::string_view bytes) {
  const char* data = bytes.data();
  size_t left = bytes.size();
  while (left > 0) {
    // WriteFile counts in 32 bits, so a size_t length goes out in pieces of at most 1 GiB: 2.5 GiB
    // takes pieces of 1, 1 and 0.5.
    const DWORD chunk = left > (1u << 30) ? (1u << 30) : static_cast<DWORD>(left);
    DWORD written = 0;
    if (!WriteFile(file, data, chunk, &written, nullptr)) return GetLastError();
    data += written;
    left -= written;
  }
  return ERROR_SUCCESS;
}

// A device (NUL, CON, a pipe) cannot be replaced by a move, and must not be: it is
// written in place.
std::optional<std::string> WriteInPlace(HANDLE device, const std::string& path,
                                        std::string_view bytes) {
  // Takes over the handle and closes it whether or not the write succeeds.
  DWORD error = WriteAll(device, bytes);
  CloseHandle(device);
  if (error != ERROR_SUCCESS) return Failure(path, ErrnoOf(error));
  return std::nullopt;
}

}  // namespace

std::optional<std::string> WriteFileWhole(const std::string& path, std::string_view bytes,
                                          Staging /*staging*/) {
  if (path.empty()) return Failure(path, ENOENT);
  const std::wstring target = Wide(path);
  if (target.empty()) return Failure(path, EINVAL);

  const DWORD attributes = GetFileAttributesW(target.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY))
    return Failure(path, EISDIR);
  // Only a name reported as not found skips this probe. An existing file, or a lookup that failed
  // otherwise, is opened to learn whether a device answers to the name.
  if (attributes != INVALID_FILE_ATTRIBUTES || GetLastError() != ERROR_FILE_NOT_FOUND) {
    // OPEN_EXISTING neither creates nor truncates, so a disk file keeps its content through the
    // probe. If the open fails, the staging below goes ahead and reports its own error.
    HANDLE existing = CreateFileW(target.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                  nullptr, OPEN_EXISTING, 0, nullptr);
    if (existing != INVALID_HANDLE_VALUE) {
      if (GetFileType(existing) != FILE_TYPE_DISK) return WriteInPlace(existing, path, bytes);
      CloseHandle(existing);
    }
  }

  // Either separator splits the path: "out/a.csv" gives "out/" and "a.csv". Without one the folder
  // is empty and the temporary name is relative too.
  const size_t slash = target.find_last_of(L"\\/");
  const std::wstring folder = slash == std::wstring::npos ? L"" : target.substr(0, slash + 1);
  const std::wstring name = slash == std::wstring::npos ? target : target.substr(slash + 1);
  if (name.empty()) return Failure(path, EISDIR);

  // A fresh name beside the target: ".name.XXXXXX", created only if it does not exist.
  static const wchar_t kDigits[] = L"0123456789abcdefghijklmnopqrstuvwxyz";
  // The seed only makes clashes rare between processes and calls; CREATE_NEW is what guarantees a
  // fresh file.
  ULONGLONG seed = GetTickCount64() ^ (static_cast<ULONGLONG>(GetCurrentProcessId()) << 20) ^
                   reinterpret_cast<ULONGLONG>(&seed);
  std::wstring temp;
  HANDLE file = INVALID_HANDLE_VALUE;
  DWORD error = ERROR_SUCCESS;
  for (int attempt = 0; attempt < 100 && file == INVALID_HANDLE_VALUE; ++attempt) {
    seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
    std::wstring suffix;
    // The low 16 bits are dropped because they repeat soonest in such a generator. Base-36 digits
    // come out lowest first, so s = 37 would give "110000".
    for (ULONGLONG s = seed >> 16; suffix.size() < 6; s /= 36) suffix += kDigits[s % 36];
    temp = folder + L"." + name + L"." + suffix;
    file = CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                       nullptr);
    error = file == INVALID_HANDLE_VALUE ? GetLastError() : ERROR_SUCCESS;
    // Only a name already taken is worth another try; any other error ends the loop and is
    // reported below.
    if (error != ERROR_SUCCESS && error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS)
      break;
  }
  if (file == INVALID_HANDLE_VALUE) return Failure(path, ErrnoOf(error));

  error = WriteAll(file, bytes);
  if (error == ERROR_SUCCESS && !FlushFileBuffers(file)) error = GetLastError();
  // Closed even after a failure, and before the move: the handle shares nothing, so the rename
  // would be refused while it is open. The first error is the one kept.
  if (!CloseHandle(file) && error == ERROR_SUCCESS) error = GetLastError();
  if (error == ERROR_SUCCESS && !MoveFileExW(temp.c_str(), target.c_str(),
                                             MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
    error = GetLastError();
  if (error != ERROR_SUCCESS) {
    // The error was saved beforehand, since this call may overwrite the thread's last error.
    DeleteFileW(temp.c_str());
    return Failure(path, ErrnoOf(error));
  }
  return std::nullopt;
}

std::optional<std::string> CheckWritable(const std::string& path) {
  if (path.empty()) return Failure(path, ENOENT);
  const std::wstring target = Wide(path);
  if (target.empty()) return Failure(path, EINVAL);
  const DWORD attributes = GetFileAttributesW(target.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY))
    return Failure(path, EISDIR);
  const size_t slash = target.find_last_of(L"\\/");
  // A bare name lands in the current folder, so there is no folder part to look up.
  if (slash == std::wstring::npos) return std::nullopt;
  const DWORD folder = GetFileAttributesW(target.substr(0, slash + 1).c_str());
  if (folder == INVALID_FILE_ATTRIBUTES) return Failure(path, ErrnoOf(GetLastError()));
  if (!(folder & FILE_ATTRIBUTE_DIRECTORY)) return Failure(path, ENOTDIR);
  return std::nullopt;
}

ScratchFile::ScratchFile() {
  char folder[MAX_PATH + 1];
  char file[MAX_PATH + 1];
  const DWORD length = GetTempPathA(sizeof folder, folder);
  // With 0 as its number GetTempFileNameA creates the file as well as naming it, which reserves
  // the name. On failure name_ stays empty, and the destructor then deletes nothing.
  if (length == 0 || length > MAX_PATH || GetTempFileNameA(folder, "ovx", 0, file) == 0) {
    error_ = ErrnoOf(GetLastError());
    return;
  }
  folder_ = folder;
  name_ = file;
}

ScratchFile::~ScratchFile() {
  if (!name_.empty()) DeleteFileA(name_.c_str());
}

int ScratchFile::Read(std::string& out) const {
  // Opened by name on each call; binary mode keeps line ends and 0x1A bytes as they are.
  std::ifstream in(name_, std::ios::binary);
  if (!in) return EIO;
  std::ostringstream bytes;
  bytes << in.rdbuf();
  // An empty file sets the fail state on `bytes`, not on `in`, so it yields empty content and 0.
  // `out` is assigned only on success.
  if (in.bad()) return EIO;
  out = std::move(bytes).str();
  return 0;
}

}  // namespace ovrindle
