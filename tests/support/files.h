#pragma once
// Files for tests and benchmarks: a scratch folder that goes away with its owner, and a
// whole file read back.

#include <filesystem>
#include <string>
#include <string_view>

namespace ovrindle::testing_support {

// A new, empty folder under the temporary folder ($TMPDIR or /tmp), named
// ovrindle-<label>-XXXXXX. The destructor removes it and all it holds, also when a failed
// assertion returns early and when a test has taken the write permission from a folder
// inside it. Throws std::filesystem::filesystem_error when the folder cannot be made.
class TempDir {
 public:
  explicit TempDir(std::string_view label = "test");
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::filesystem::path& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

// The file's bytes; empty when it cannot be read.
std::string ReadFile(const std::filesystem::path& path);

}  // namespace ovrindle::testing_support
