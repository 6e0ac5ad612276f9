#pragma once
// A compiled message catalogue (GNU gettext's .mo file) read from its bytes, and the
// language a setting such as LANG names. The collect command uses it where the system has
// no gettext (Windows); its tests read the same catalogue with it on Linux.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ovrindle {

class MoCatalog {
 public:
  // The catalogue in `bytes` (either byte order); nothing when they are not a whole,
  // well-formed catalogue with its messages sorted as msgfmt writes them.
  static std::optional<MoCatalog> FromBytes(std::string bytes);
  // The same from a file; nothing when it cannot be read or is over 16 MiB.
  static std::optional<MoCatalog> FromFile(const std::string& path);

  // The translation of `message`; null without one (or with an empty one).
  const char* Find(std::string_view message) const;
  // The form of a plural message for `count` (singular, plural and count as ngettext
  // takes them); null without a translation.
  const char* FindPlural(std::string_view singular, std::string_view plural,
                         unsigned long count) const;

  // Every message (a plural one as "singular\0plural"), in the catalogue's order, without
  // the header (the empty message).
  std::vector<std::string_view> Messages() const;

 private:
  // Offsets into bytes_, which a move of the catalogue may place elsewhere.
  struct Entry {
    size_t message, message_size, translation, translation_size;
  };
  std::string_view MessageOf(const Entry& e) const;
  const Entry* EntryFor(std::string_view key) const;

  std::string bytes_;
  std::vector<Entry> entries_;  // sorted by message
  int forms_ = 2;               // nplurals of the header's Plural-Forms
};

// The catalogues' folders a language setting names, in the order gettext tries them:
// "zh_CN.UTF-8" (or "zh_CN@modifier") names zh_CN, then zh; a LANGUAGE list "fr:zh_CN" each
// of its languages in turn. None for an empty setting, "C" or "POSIX".
std::vector<std::string> CatalogLanguages(std::string_view setting);

}  // namespace ovrindle
