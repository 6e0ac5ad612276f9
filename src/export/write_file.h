#pragma once
// Replacing a file whole or not at all.

#include <optional>
#include <string>
#include <string_view>

namespace ovrindle {

// Where the new content waits until it replaces the file. Unnamed is an O_TMPFILE file
// in the target's folder, which vanishes if the process dies before it is linked in;
// Named is a hidden ".NAME.XXXXXX" file beside the target, for file systems that refuse
// unnamed ones (Unnamed falls back to it by itself).
enum class Staging { Unnamed, Named };

// Writes bytes to path whole or not at all: staged, flushed to disk, then renamed over the
// target, which keeps its mode and, where the process may set them, its owner and group.
// A symbolic link stays a link and the file it names is written (also when that file does
// not exist yet); a loop of links is an error. A device or a pipe is written in place, and
// so is a writable file in a folder that takes no new file. Returns the error with the
// system's reason; the old content is then untouched.
//
// A staging file is locked while it is in use. One left behind by a process killed
// between naming it and the rename is unlocked: the next write into that folder removes
// it.
std::optional<std::string> WriteFileWhole(const std::string& path, std::string_view bytes,
                                          Staging staging = Staging::Unnamed);

// Whether WriteFileWhole could write path now, without writing anything: the error it
// would give (a missing or read-only folder, a folder in the file's place) or nothing.
std::optional<std::string> CheckWritable(const std::string& path);

// A file that another library writes by name and this program then reads back whole, gone
// when the object goes. On Linux an anonymous memory file where the system has them (so
// nothing is left on disk), otherwise an unlinked file in the temporary folder; on
// Windows a file in the user's temporary folder, deleted at the end.
class ScratchFile {
 public:
  ScratchFile();
  ~ScratchFile();
  ScratchFile(const ScratchFile&) = delete;
  ScratchFile& operator=(const ScratchFile&) = delete;

  // The name to open it by; empty when it could not be made, and error() says why.
  const std::string& name() const { return name_; }
  int error() const { return error_; }
  // The folder for the writing library's own temporary files, or nullptr for its default.
  // On Windows the default is the root of the drive, which users may not write to.
  const char* folder() const { return folder_.empty() ? nullptr : folder_.c_str(); }

  // Reads the whole content; returns 0 or the error number.
  int Read(std::string& out) const;

 private:
  int fd_ = -1;
  int error_ = 0;
  std::string name_;
  std::string folder_;
};

}  // namespace ovrindle
