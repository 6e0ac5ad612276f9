/*
 * Makes a scratch folder in a constructor and deletes it in the destructor, and reads a whole file
 * into a string. The folder's path is the one thing TempDir keeps; it is stored after the folder
 * exists, so a constructor that throws leaves nothing for the destructor to do.
 */
#include "support/files.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <system_error>

namespace ovrindle::testing_support {

namespace fs = std::filesystem;

TempDir::TempDir(std::string_view label) {
#ifdef _WIN32
  // No mkdtemp: a random name, taken only when the folder did not exist before.
  std::random_device seed;
  std::error_code error;
  for (int attempt = 0; attempt < 100; ++attempt) {
    const fs::path path = fs::temp_directory_path() /
                          ("ovrindle-" + std::string(label) + "-" + std::to_string(seed()));
    // A name already taken by a folder gives false with `error` clear, so the loop tries another;
    // a real error throws below at once.
    if (fs::create_directory(path, error)) {
      path_ = path;
      return;
    }
    if (error) throw fs::filesystem_error("cannot make a scratch folder", path, error);
  }
  throw fs::filesystem_error("cannot make a scratch folder", fs::temp_directory_path(),
                             std::make_error_code(std::errc::file_exists));
#else
  // mkdtemp writes the chosen name over the X's in place, so it needs this writable string, which
  // afterwards holds the real path.
  std::string pattern =
      (fs::temp_directory_path() / ("ovrindle-" + std::string(label) + "-XXXXXX")).string();
  if (!mkdtemp(pattern.data()))
    throw fs::filesystem_error("cannot make a scratch folder", pattern,
                               std::error_code(errno, std::generic_category()));
  path_ = pattern;
#endif
}

TempDir::~TempDir() {
  std::error_code error;
  if (fs::remove_all(path_, error) != static_cast<std::uintmax_t>(-1) && !error) return;
  // A folder without write or search permission keeps its entries: give every folder
  // back its owner's permissions, then remove again.
  fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, error);
  // The iterator opens a subfolder when it is incremented, after the body has restored that
  // folder's permissions, so one pass reaches nested locked folders.
  for (auto it = fs::recursive_directory_iterator(path_, error);
       !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
    // Links are left out because fs::permissions follows them and would change a folder outside
    // this one.
    if (it->is_directory(error) && !it->is_symlink(error))
      fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, error);
  }
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  fs::remove_all(path_, error);
}

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

}  // namespace ovrindle::testing_support
