// The collect command's catalogues: the .mo reader that the Windows command uses, on
// catalogues made here (whole and damaged) and on the zh_CN catalogue of the build, where
// it must give what glibc's gettext gives for every message; and the languages a setting
// names.

#include <gtest/gtest.h>
#include <libintl.h>

#include <algorithm>
#include <clocale>
#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "app/collect/options.h"
#include "app/language.h"
#include "support/named_cases.h"
#include "text/mo_catalog.h"

namespace ovrindle {
namespace {

using testing_support::PrintTo;

// A catalogue's bytes as msgfmt lays them out: the header, the table of messages, the table
// of translations, then the strings, each with its NUL. `entries` in the order given.
std::string Catalogue(const std::vector<std::pair<std::string, std::string>>& entries,
                      bool big_endian = false) {
  std::string bytes;
  auto number = [&](uint32_t v) {
    for (int i = 0; i < 4; ++i) {
      const int shift = big_endian ? 24 - 8 * i : 8 * i;
      bytes += static_cast<char>((v >> shift) & 0xFF);
    }
  };
  const auto count = static_cast<uint32_t>(entries.size());
  number(0x950412de);
  number(0);
  number(count);
  number(28);
  number(28 + 8 * count);
  number(0);
  number(0);
  uint32_t at = 28 + 16 * count;
  std::string strings;
  for (const bool translations : {false, true}) {
    for (const auto& [message, translation] : entries) {
      const std::string& text = translations ? translation : message;
      number(static_cast<uint32_t>(text.size()));
      number(at + static_cast<uint32_t>(strings.size()));
      strings += text;
      strings += '\0';
    }
  }
  return bytes + strings;
}

const std::vector<std::pair<std::string, std::string>> kEntries = {
    {"", "Content-Type: text/plain; charset=UTF-8\nPlural-Forms: nplurals=1; plural=0;\n"},
    {"%zu row", std::string("%zu 条") + '\0'},
    {std::string("%zu row\0%zu rows", 16), "%zu 条"},
    {"page", "页"},
    {"untranslated", ""},
};

TEST(MoCatalog, FindsTranslationsInEitherByteOrder) {
  for (const bool big_endian : {false, true}) {
    std::vector<std::pair<std::string, std::string>> entries = kEntries;
    entries.erase(entries.begin() + 1);  // a plural message only
    const auto catalogue = MoCatalog::FromBytes(Catalogue(entries, big_endian));
    ASSERT_TRUE(catalogue) << big_endian;
    EXPECT_STREQ(catalogue->Find("page"), "页");
    EXPECT_EQ(catalogue->Find("pages"), nullptr);
    EXPECT_EQ(catalogue->Find("untranslated"), nullptr);
    EXPECT_EQ(catalogue->Find(""), nullptr);  // the header is no message
    // Chinese has one form, for every count.
    for (const unsigned long count : {0ul, 1ul, 2ul, 40ul})
      EXPECT_STREQ(catalogue->FindPlural("%zu row", "%zu rows", count), "%zu 条");
    EXPECT_EQ(catalogue->FindPlural("%zu row", "%zu lines", 2), nullptr);
    EXPECT_EQ(catalogue->Messages().size(), 3u);
  }
}

TEST(MoCatalog, EnglishPluralRuleWithoutAHeader) {
  const auto catalogue = MoCatalog::FromBytes(
      Catalogue({{std::string("a row\0rows", 10), std::string("one\0many", 8)}}));
  ASSERT_TRUE(catalogue);
  EXPECT_STREQ(catalogue->FindPlural("a row", "rows", 1), "one");
  EXPECT_STREQ(catalogue->FindPlural("a row", "rows", 0), "many");
  EXPECT_STREQ(catalogue->FindPlural("a row", "rows", 5), "many");
}

// A damaged catalogue: its bytes changed after the catalogue was made.
struct DamageCase {
  const char* name;
  void (*damage)(std::string& bytes);
};

class DamagedCatalogueTest : public testing::TestWithParam<DamageCase> {};

TEST_P(DamagedCatalogueTest, RefusedWhole) {
  std::vector<std::pair<std::string, std::string>> entries = kEntries;
  entries.erase(entries.begin() + 1);
  std::string bytes = Catalogue(entries);
  ASSERT_TRUE(MoCatalog::FromBytes(bytes));
  GetParam().damage(bytes);
  EXPECT_FALSE(MoCatalog::FromBytes(bytes));
}

void Put(std::string& bytes, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

INSTANTIATE_TEST_SUITE_P(
    Damage, DamagedCatalogueTest,
    testing::Values(
        DamageCase{"Empty", [](std::string& b) { b.clear(); }},
        DamageCase{"HeaderCut", [](std::string& b) { b.resize(27); }},
        DamageCase{"OtherMagic", [](std::string& b) { b[0] = 'x'; }},
        DamageCase{"LaterMajorRevision", [](std::string& b) { Put(b, 4, 2u << 16); }},
        DamageCase{"CountPastTheEnd", [](std::string& b) { Put(b, 8, 0xFFFFFFFF); }},
        DamageCase{"TablePastTheEnd", [](std::string& b) { Put(b, 16, 0xFFFFFFF0); }},
        DamageCase{"StringPastTheEnd", [](std::string& b) { Put(b, 28 + 8, 0xFFFFFFFF); }},
        DamageCase{"OffsetPastTheEnd", [](std::string& b) { Put(b, 28 + 12, 0xFFFFFFFF); }},
        DamageCase{"LastStringCut", [](std::string& b) { b.pop_back(); }},
        DamageCase{"StringWithoutItsNul", [](std::string& b) { b[b.size() - 1] = 'x'; }},
        // "page" before "%zu row": out of order for a binary search.
        DamageCase{"Unsorted",
                   [](std::string& b) {
                     const std::string first = b.substr(28 + 8, 8), second = b.substr(28 + 16, 8);
                     b.replace(28 + 8, 8, second);
                     b.replace(28 + 16, 8, first);
                   }}),
    testing_support::CaseName());

struct LanguagesCase {
  const char* name;
  const char* setting;
  std::vector<std::string> languages;
};

class CatalogLanguagesTest : public testing::TestWithParam<LanguagesCase> {};

TEST_P(CatalogLanguagesTest, InGettextsOrder) {
  EXPECT_EQ(CatalogLanguages(GetParam().setting), GetParam().languages);
}

INSTANTIATE_TEST_SUITE_P(
    Settings, CatalogLanguagesTest,
    testing::Values(LanguagesCase{"Empty", "", {}}, LanguagesCase{"CLocale", "C", {}},
                    LanguagesCase{"CUtf8", "C.UTF-8", {}}, LanguagesCase{"Posix", "POSIX", {}},
                    LanguagesCase{"Chinese", "zh_CN.UTF-8", {"zh_CN", "zh"}},
                    LanguagesCase{"ChineseWithModifier", "zh_CN.GB18030@stroke", {"zh_CN", "zh"}},
                    LanguagesCase{"LanguageOnly", "zh", {"zh"}},
                    LanguagesCase{"List", "fr:zh_CN:en", {"fr", "zh_CN", "zh", "en"}},
                    LanguagesCase{"ListWithGaps", "::zh_TW::zh_CN", {"zh_TW", "zh", "zh_CN"}}),
    testing_support::CaseName());

// --- The build's zh_CN catalogue -------------------------------------------------------

const char* const kCatalogue = OVRINDLE_ZH_CN_CATALOGUE;

TEST(ChineseCatalogue, ReaderAndGettextGiveTheSameForEveryMessage) {
  const auto catalogue = MoCatalog::FromFile(kCatalogue);
  ASSERT_TRUE(catalogue) << kCatalogue;
  // glibc's gettext on the same file, in the Chinese locale.
  const std::string folder =
      std::filesystem::path(kCatalogue).parent_path().parent_path().parent_path().string();
  ASSERT_NE(std::setlocale(LC_ALL, "zh_CN.UTF-8"), nullptr)
      << "the zh_CN.UTF-8 locale is missing (scripts/setup.sh makes it)";
  bindtextdomain(kMessageDomain, folder.c_str());
  bind_textdomain_codeset(kMessageDomain, "UTF-8");
  const std::vector<std::string_view> messages = catalogue->Messages();
  EXPECT_GT(messages.size(), 50u);
  for (const std::string_view message : messages) {
    const size_t nul = message.find('\0');
    const std::string singular(message.substr(0, nul));
    if (nul == std::string_view::npos) {
      const char* found = catalogue->Find(singular);
      ASSERT_NE(found, nullptr) << singular;
      EXPECT_STREQ(found, dgettext(kMessageDomain, singular.c_str())) << singular;
    } else {
      const std::string plural(message.substr(nul + 1));
      for (const unsigned long count : {1ul, 7ul}) {
        const char* found = catalogue->FindPlural(singular, plural, count);
        ASSERT_NE(found, nullptr) << singular;
        EXPECT_STREQ(found, dngettext(kMessageDomain, singular.c_str(), plural.c_str(), count))
            << singular;
      }
    }
  }
  std::setlocale(LC_ALL, "C");
}

// The columns a line of UTF-8 text takes in a terminal: two for a CJK character (every
// character of three bytes or more in these texts), one for the others.
size_t Columns(std::string_view line) {
  size_t columns = 0;
  for (const char c : line) {
    const auto byte = static_cast<unsigned char>(c);
    if ((byte & 0xC0) != 0x80) columns += byte >= 0xE0 ? 2 : 1;  // lead bytes only
  }
  return columns;
}

// Each line of a help text, without its '\n'.
std::vector<std::string_view> HelpLines(std::string_view help) {
  std::vector<std::string_view> lines;
  for (size_t start = 0; start <= help.size();) {
    const size_t end = std::min(help.find('\n', start), help.size());
    lines.push_back(help.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

// Each option's help (the --help text) has its translation, and no line of it is wider
// than the widest line of the English help, so the Chinese --help fits where the English
// one does; a mode's note too.
TEST(ChineseCatalogue, TranslatesEveryOptionsHelpWithinTheEnglishWidth) {
  const auto catalogue = MoCatalog::FromFile(kCatalogue);
  ASSERT_TRUE(catalogue) << kCatalogue;
  size_t widest = 0;
  for (const OptionSpec& entry : CommandOptions())
    for (const std::string_view line : HelpLines(entry.help))
      widest = std::max(widest, Columns(line));
  for (const OptionSpec& entry : CommandOptions()) {
    const char* help = catalogue->Find(entry.help);
    ASSERT_NE(help, nullptr) << entry.name;
    for (const std::string_view line : HelpLines(help))
      EXPECT_LE(Columns(line), widest) << entry.name << ": " << line;
    if (*entry.alone_note != '\0') {
      EXPECT_NE(catalogue->Find(entry.alone_note), nullptr) << entry.name;
    }
  }
}

}  // namespace
}  // namespace ovrindle
