// The values the command's options take, read from their text (see values.h).

#include "app/collect/values.h"

#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <string_view>

#include "app/language.h"
#include "collect/http_engine.h"

namespace ovrindle {

// The limit of 12 characters, sign included, keeps the sum far inside long long, so the loop needs
// no overflow check. A leading '+' or a space is refused, leading zeros are not.
std::optional<long long> ParseInt(const std::string& text) {
  if (text.empty() || text.size() > 12) return std::nullopt;
  size_t i = text[0] == '-' ? 1 : 0;
  // A lone "-" has no digits and would otherwise come out as 0.
  if (i == text.size()) return std::nullopt;
  long long value = 0;
  for (; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') return std::nullopt;
    value = value * 10 + (text[i] - '0');
  }
  return text[0] == '-' ? -value : value;
}

int Number(const char* option, const std::string& text, long long low, long long high) {
  const auto value = ParseInt(text);
  if (!value || *value < low || *value > high)
    throw UsageError{MessageText(_("--%s: \"%s\" is not a whole number from %lld to %lld"), option,
                                 text.c_str(), low, high)};
  // The cast loses nothing only while low and high themselves fit an int, which is up to the
  // caller.
  return static_cast<int>(*value);
}

// FROM is stored before TO is read, so a bad TO throws with `from` already changed. FROM greater
// than TO is not refused here.
void Range(const char* option, const std::string& text, long long low, long long from_high,
           long long to_high, int& from, int& to) {
  // The separator is the first ':', or without one the first '-' past FROM's first
  // character: a '-' that starts FROM or TO is the number's sign ("-1-5", "3--1").
  size_t separator = text.find(':');
  // Searching from index 1 skips a sign: "-1-5" splits at index 2 into "-1" and "5". A missing
  // side, as in "5-", becomes an empty string that Number refuses.
  if (separator == std::string::npos) separator = text.empty() ? text.npos : text.find('-', 1);
  if (separator == std::string::npos)
    throw UsageError{
        MessageText(_("--%s: \"%s\" must be FROM:TO or FROM-TO"), option, text.c_str())};
  from = Number(option, text.substr(0, separator), low, from_high);
  to = Number(option, text.substr(separator + 1), low, to_high);
}

double Rate(const std::string& text) {
  char* end = nullptr;
  const double value = text.empty() ? 0 : std::strtod(text.c_str(), &end);
  // The empty test must come first, since `end` is still null then. The last test refuses forms
  // strtod would take, such as "1e3", "0x10" or " 5".
  if (text.empty() || *end != '\0' || !(value >= kSlowestRate) || value > kFastestRate ||
      text.find_first_not_of("0123456789.") != std::string::npos)
    throw UsageError{MessageText(_("--rate: \"%s\" is not a number of requests a second from "
                                   "0.0000116 (one a day) to 1000"),
                                 text.c_str())};
  return value;
}

// Bad text gives nullopt, not a UsageError, so the caller has to report it. "mm_12_34_56" gives
// "12".
std::optional<std::string> Pid(const std::string& text) {
  auto digits = [](std::string_view part) {
    return !part.empty() && part.find_first_not_of("0123456789") == std::string_view::npos;
  };
  if (digits(text)) return text;
  std::string_view rest(text);
  if (rest.substr(0, 3) != "mm_") return std::nullopt;
  rest.remove_prefix(3);
  const size_t first = rest.find('_');
  // Without the check, npos + 1 would wrap to 0 and search from the start again.
  const size_t second = first == std::string_view::npos ? first : rest.find('_', first + 1);
  if (second == std::string_view::npos) return std::nullopt;
  // The third part runs to the end of the text, so a fourth part leaves a '_' in it and fails the
  // digit test.
  if (!digits(rest.substr(0, first)) || !digits(rest.substr(first + 1, second - first - 1)) ||
      !digits(rest.substr(second + 1)))
    return std::nullopt;
  return std::string(rest.substr(0, first));
}

bool IsDate(const std::string& text) {
  if (text.size() != 10 || text[4] != '-' || text[7] != '-') return false;
  for (const size_t i : std::initializer_list<size_t>{0, 1, 2, 3, 5, 6, 8, 9})
    if (text[i] < '0' || text[i] > '9') return false;
  // std::stoi cannot throw here, as the loop above has found digits in all eight places.
  const int year = std::stoi(text.substr(0, 4)), month = std::stoi(text.substr(5, 2)),
            day = std::stoi(text.substr(8, 2));
  if (month < 1 || month > 12 || day < 1) return false;
  const bool leap = year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
  constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // The month was checked above, so the index stays within the table. 2024 allows 28 + 1 days in
  // February; 1900, divisible by 100 but not by 400, allows 28.
  return day <= kDays[month - 1] + (month == 2 && leap ? 1 : 0);
}

int64_t RunId(const char* option, const std::string& text) {
  // Length and digits are tested before std::stoll, whose own exceptions would not be the
  // UsageError callers expect.
  const auto value = text.size() <= 12 && !text.empty() &&
                             text.find_first_not_of("0123456789") == std::string::npos
                         ? std::optional<long long>(std::stoll(text))
                         : std::nullopt;
  if (!value || *value < 1)
    throw UsageError{MessageText(_("--%s: \"%s\" is not a run number"), option, text.c_str())};
  return *value;
}

// Well-formed UTF-8 (no overlong forms, surrogates or code points past U+10FFFF).
bool IsUtf8(const std::string& text) {
  for (size_t i = 0; i < text.size();) {
    const auto b = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char lead = b(i);
    // 0 marks a byte that cannot start a character: a continuation byte, C0 and C1 (overlong forms
    // only), or F5 and above (past U+10FFFF).
    size_t n = lead < 0x80                    ? 1
               : lead >= 0xC2 && lead <= 0xDF ? 2
               : (lead >> 4) == 0xE           ? 3
               : lead >= 0xF0 && lead <= 0xF4 ? 4
                                              : 0;
    // Checked before the following bytes are read, so a character cut off at the end is refused
    // without reading past it.
    if (n == 0 || i + n > text.size()) return false;
    for (size_t k = 1; k < n; ++k)
      if ((b(i + k) & 0xC0) != 0x80) return false;
    // E0 A0 80 is U+0800, the first character that needs three bytes; ED A0 would begin the
    // surrogates at U+D800.
    if (n == 3 && ((lead == 0xE0 && b(i + 1) < 0xA0) || (lead == 0xED && b(i + 1) > 0x9F)))
      return false;
    // F0 90 starts at U+10000, the first that needs four bytes, and F4 8F ends at U+10FFFF.
    if (n == 4 && ((lead == 0xF0 && b(i + 1) < 0x90) || (lead == 0xF4 && b(i + 1) > 0x8F)))
      return false;
    i += n;
  }
  return true;
}

// A post template from a file: UTF-8 text, at most 64 KiB, not empty.
std::string ReadTemplateFile(const std::string& path) {
  constexpr size_t kMostBytes = 64 * 1024;
  std::FILE* file = std::fopen(path.c_str(), "rb");
  const std::string unreadable =
      MessageText(_("--template-file: \"%s\" cannot be read"), path.c_str());
  if (!file) throw UsageError{unreadable};
  // One byte more than the limit, so that an oversized file shows: 65536 bytes pass, while a
  // longer file fills 65537 and is refused below.
  std::string text(kMostBytes + 1, '\0');
  text.resize(std::fread(text.data(), 1, text.size(), file));
  // Read before fclose, after which the stream may no longer be used.
  const bool failed = std::ferror(file) != 0;
  std::fclose(file);
  if (failed) throw UsageError{unreadable};
  if (text.size() > kMostBytes) throw UsageError{_("--template-file: the file is over 64 KiB")};
  if (!IsUtf8(text)) throw UsageError{_("--template-file: the file is not UTF-8 text")};
  // Blanks and line ends alone count as empty, but other text is returned untrimmed.
  if (text.find_first_not_of(" \t\r\n") == std::string::npos)
    throw UsageError{_("--template-file: the template is empty")};
  return text;
}

}  // namespace ovrindle
