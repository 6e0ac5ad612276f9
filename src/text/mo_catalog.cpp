// A compiled message catalogue read from its bytes (see mo_catalog.h). The file holds a
// header of 32-bit numbers (magic, revision, count, where the table of messages and the
// table of translations start), and each table holds a length and an offset for each
// string; the strings end with a NUL that the lengths leave out. Every number is checked
// against the file's size before it is used: a damaged file is refused whole.

#include "text/mo_catalog.h"

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace ovrindle {
namespace {

constexpr uint32_t kMagic = 0x950412de;
constexpr size_t kHeaderBytes = 28;
constexpr std::uintmax_t kMostBytes = 16u << 20;

uint32_t Swapped(uint32_t v) {
  return (v >> 24) | ((v >> 8) & 0xFF00u) | ((v << 8) & 0xFF0000u) | (v << 24);
}

// The number at `at` (which the caller has checked lies inside), little-endian.
uint32_t Number(const std::string& bytes, size_t at, bool swap) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(bytes[at + i]);
  return swap ? Swapped(v) : v;
}

// A message's key: a plural message "singular\0plural" is found by its singular.
std::string_view Key(std::string_view message) {
  return message.substr(0, message.find('\0'));
}

// nplurals of a header's "Plural-Forms: nplurals=N; plural=...;" line; 2 (as English)
// when the header does not say.
int PluralForms(std::string_view header) {
  const size_t at = header.find("nplurals=");
  if (at == std::string_view::npos) return 2;
  int forms = 0;
  for (size_t i = at + 9; i < header.size() && header[i] >= '0' && header[i] <= '9'; ++i)
    forms = std::min(forms * 10 + (header[i] - '0'), 100);
  return forms > 0 ? forms : 2;
}

}  // namespace

std::optional<MoCatalog> MoCatalog::FromBytes(std::string bytes) {
  if (bytes.size() < kHeaderBytes || bytes.size() > kMostBytes) return std::nullopt;
  const uint32_t magic = Number(bytes, 0, false);
  if (magic != kMagic && magic != Swapped(kMagic)) return std::nullopt;
  const bool swap = magic != kMagic;
  if ((Number(bytes, 4, swap) >> 16) > 1) return std::nullopt;  // a major revision past 1
  const uint64_t count = Number(bytes, 8, swap), messages = Number(bytes, 12, swap),
                 translations = Number(bytes, 16, swap);
  const uint64_t size = bytes.size();
  if (messages + count * 8 > size || translations + count * 8 > size) return std::nullopt;

  MoCatalog catalogue;
  // The string whose length and offset are at `at`; nothing when it does not lie whole,
  // with its NUL, inside the file.
  auto string = [&](uint64_t at) -> std::optional<std::string_view> {
    const uint64_t length = Number(bytes, at, swap), offset = Number(bytes, at + 4, swap);
    if (offset + length >= size || bytes[offset + length] != '\0') return std::nullopt;
    return std::string_view(bytes).substr(offset, length);
  };
  std::vector<std::pair<std::string_view, std::string_view>> found;
  found.reserve(count);
  for (uint64_t i = 0; i < count; ++i) {
    const auto message = string(messages + i * 8), translation = string(translations + i * 8);
    if (!message || !translation) return std::nullopt;
    // Sorted and without a repeat, or a binary search would miss messages.
    if (!found.empty() && !(Key(found.back().first) < Key(*message))) return std::nullopt;
    found.emplace_back(*message, *translation);
  }
  for (const auto& [message, translation] : found) {
    if (message.empty()) {
      catalogue.forms_ = PluralForms(translation);
      continue;
    }
    auto offset = [&](std::string_view part) {
      return static_cast<size_t>(part.data() - bytes.data());
    };
    catalogue.entries_.push_back(
        {offset(message), message.size(), offset(translation), translation.size()});
  }
  catalogue.bytes_ = std::move(bytes);
  return catalogue;
}

std::optional<MoCatalog> MoCatalog::FromFile(const std::string& path) {
  // The path is UTF-8; on Windows a plain narrow path would be read in the ANSI code page.
  const std::filesystem::path file = std::filesystem::path(std::u8string(path.begin(), path.end()));
  std::error_code error;
  const std::uintmax_t size = std::filesystem::file_size(file, error);
  if (error || size > kMostBytes) return std::nullopt;
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return std::nullopt;
  return FromBytes(std::move(bytes));
}

std::string_view MoCatalog::MessageOf(const Entry& e) const {
  return std::string_view(bytes_).substr(e.message, e.message_size);
}

const MoCatalog::Entry* MoCatalog::EntryFor(std::string_view key) const {
  const auto at = std::lower_bound(
      entries_.begin(), entries_.end(), key,
      [this](const Entry& e, std::string_view k) { return Key(MessageOf(e)) < k; });
  if (at == entries_.end() || Key(MessageOf(*at)) != key) return nullptr;
  return &*at;
}

const char* MoCatalog::Find(std::string_view message) const {
  const Entry* e = EntryFor(message);
  if (!e || e->translation_size == 0) return nullptr;
  return bytes_.data() + e->translation;
}

const char* MoCatalog::FindPlural(std::string_view singular, std::string_view plural,
                                  unsigned long count) const {
  const Entry* e = EntryFor(singular);
  if (!e || e->translation_size == 0 ||
      MessageOf(*e) != std::string(singular) + '\0' + std::string(plural))
    return nullptr;
  // The form: the only one where the language has one (as Chinese), else English's rule
  // (singular for 1). The catalogues shipped are English's and Chinese's; a language with
  // another rule would need its Plural-Forms expression read.
  size_t form = forms_ == 1 ? 0 : count == 1 ? 0 : 1;
  std::string_view forms = std::string_view(bytes_).substr(e->translation, e->translation_size);
  for (; form > 0; --form) {
    const size_t end = forms.find('\0');
    if (end == std::string_view::npos) return nullptr;
    forms.remove_prefix(end + 1);
  }
  return forms.empty() ? nullptr : forms.data();
}

std::vector<std::string_view> MoCatalog::Messages() const {
  std::vector<std::string_view> messages;
  for (const Entry& e : entries_) messages.push_back(MessageOf(e));
  return messages;
}

std::vector<std::string> CatalogLanguages(std::string_view setting) {
  std::vector<std::string> languages;
  auto add = [&](std::string_view language) {
    if (!language.empty() &&
        std::find(languages.begin(), languages.end(), language) == languages.end())
      languages.emplace_back(language);
  };
  while (!setting.empty()) {
    std::string_view entry = setting.substr(0, setting.find(':'));
    setting.remove_prefix(std::min(setting.size(), entry.size() + 1));
    entry = entry.substr(0, entry.find_first_of(".@"));
    if (entry == "C" || entry == "POSIX") continue;
    add(entry);
    add(entry.substr(0, entry.find('_')));
  }
  return languages;
}

}  // namespace ovrindle
