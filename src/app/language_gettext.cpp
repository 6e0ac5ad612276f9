// The collect command's messages through the system's GNU gettext (glibc's libintl): the
// language is the locale's (LANGUAGE, LC_ALL, LC_MESSAGES, LANG, as gettext reads them),
// the catalogue the first of the program's locale folders that holds one.

#include <libintl.h>
#include <unistd.h>

#include <clocale>
#include <filesystem>
#include <string>
#include <system_error>

#include "app/language.h"

namespace ovrindle {
namespace {

namespace fs = std::filesystem;

// The folder of the running program; empty when the system does not tell.
fs::path ProgramFolder() {
  std::error_code error;
  const fs::path program = fs::read_symlink("/proc/self/exe", error);
  return error ? fs::path() : program.parent_path();
}

// The locale folder: beside the program (the build tree), above it (an installed tree that
// was moved), or the one it was installed with.
std::string LocaleFolder() {
  const fs::path folder = ProgramFolder();
  if (!folder.empty()) {
    std::error_code error;
    for (const fs::path& candidate :
         {folder / "share" / "locale", folder.parent_path() / "share" / "locale"})
      if (fs::is_directory(candidate, error)) return candidate.string();
  }
  return OVRINDLE_LOCALEDIR;
}

}  // namespace

void UseUserLanguage() {
  std::setlocale(LC_ALL, "");
  // Numbers as in the C locale: "0.5" for --rate, and prices in the exports, whatever the
  // user's locale writes them as.
  std::setlocale(LC_NUMERIC, "C");
  bindtextdomain(kMessageDomain, LocaleFolder().c_str());
  bind_textdomain_codeset(kMessageDomain, "UTF-8");
}

const char* Translate(const char* message) {
  return dgettext(kMessageDomain, message);
}

const char* TranslatePlural(const char* singular, const char* plural, unsigned long count) {
  return dngettext(kMessageDomain, singular, plural, count);
}

}  // namespace ovrindle
