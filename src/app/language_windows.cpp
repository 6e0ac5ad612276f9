// The collect command's messages on Windows, which has no gettext: the catalogue of the
// user's language read with MoCatalog from share\locale beside the program (or under its
// parent, as an installed tree has it). The language is the first of LANGUAGE, LC_ALL,
// LC_MESSAGES and LANG that is set, else the user's display language (any Chinese one
// reads the zh_CN catalogue).

#include <windows.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app/language.h"
#include "text/mo_catalog.h"

namespace ovrindle {
namespace {

namespace fs = std::filesystem;

// Loaded once, before any message is shown, and only read afterwards.
std::optional<MoCatalog> catalogue;

// The catalogues to try, in order (see CatalogLanguages).
std::vector<std::string> UserLanguages() {
  for (const char* name : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = std::getenv(name);
    if (value != nullptr && *value != '\0') return CatalogLanguages(value);
  }
  if (PRIMARYLANGID(GetUserDefaultUILanguage()) == LANG_CHINESE) return {"zh_CN"};
  return {};
}

fs::path ProgramFolder() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (length == 0) return fs::path();
    if (length < path.size()) {
      path.resize(length);
      return fs::path(path).parent_path();
    }
    path.resize(path.size() * 2);
  }
}

std::string Utf8(const fs::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

}  // namespace

void UseUserLanguage() {
  const fs::path folder = ProgramFolder();
  if (folder.empty()) return;
  const std::string file = std::string(kMessageDomain) + ".mo";
  for (const std::string& language : UserLanguages())
    for (const fs::path& locale :
         {folder / "share" / "locale", folder.parent_path() / "share" / "locale"})
      if ((catalogue = MoCatalog::FromFile(Utf8(locale / language / "LC_MESSAGES" / file)))) return;
}

const char* Translate(const char* message) {
  const char* translation = catalogue ? catalogue->Find(message) : nullptr;
  return translation ? translation : message;
}

const char* TranslatePlural(const char* singular, const char* plural, unsigned long count) {
  const char* translation = catalogue ? catalogue->FindPlural(singular, plural, count) : nullptr;
  return translation ? translation : count == 1 ? singular : plural;
}

}  // namespace ovrindle
