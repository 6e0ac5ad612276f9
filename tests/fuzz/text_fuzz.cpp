// GBK conversion and byte cuts. Input: the text, then the position and the count (or the
// two ends of a range) as decimal fields.

#include <algorithm>

#include "fuzz_fields.h"
#include "text/bytes.h"
#include "text/gbk.h"

namespace ovrindle::fuzz {
namespace {

// Whether s is well-formed UTF-8 (shortest forms, no surrogates, at most U+10FFFF).
bool IsUtf8(std::string_view s) {
  size_t i = 0;
  while (i < s.size()) {
    const auto c = static_cast<unsigned char>(s[i]);
    size_t n = 0;
    unsigned long cp = 0, min = 0;
    if (c < 0x80) {
      ++i;
      continue;
    } else if ((c & 0xE0) == 0xC0) {
      n = 1, cp = c & 0x1F, min = 0x80;
    } else if ((c & 0xF0) == 0xE0) {
      n = 2, cp = c & 0x0F, min = 0x800;
    } else if ((c & 0xF8) == 0xF0) {
      n = 3, cp = c & 0x07, min = 0x10000;
    } else {
      return false;
    }
    if (s.size() - i <= n) return false;
    for (size_t k = 1; k <= n; ++k) {
      const auto t = static_cast<unsigned char>(s[i + k]);
      if ((t & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (t & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    i += n + 1;
  }
  return true;
}

// The cut rules, written out: positions count from 1, and a cut takes what exists.
std::string CutRule(std::string_view s, long long p, long long n) {
  const long long size = static_cast<long long>(s.size());
  if (n <= 0) return {};
  if (p < 1) p = 1;
  if (p > size) return {};
  const long long take = std::min(n, size - p + 1);
  return std::string(s.substr(static_cast<size_t>(p - 1), static_cast<size_t>(take)));
}

std::string RangeRule(std::string_view s, long long a, long long b) {
  const long long size = static_cast<long long>(s.size());
  a = std::max(a, 1LL);
  b = std::min(b, size);
  if (b < a) return {};
  return std::string(s.substr(static_cast<size_t>(a - 1), static_cast<size_t>(b - a + 1)));
}

std::string TrimRule(std::string_view s) {
  size_t begin = 0, end = s.size();
  while (begin < end && static_cast<unsigned char>(s[begin]) <= 32) ++begin;
  while (end > begin && static_cast<unsigned char>(s[end - 1]) <= 32) --end;
  return std::string(s.substr(begin, end - begin));
}

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD

}  // namespace
}  // namespace ovrindle::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace ovrindle;
  using namespace ovrindle::fuzz;
  const std::vector<std::string> fields = SplitFields(data, size);
  const std::string& s = fields[0];

  // GBK to UTF-8 never fails, and only whole GBK text decodes without U+FFFD (CP936 maps
  // no character to U+FFFD).
  const std::string utf8 = GbkToUtf8(s);
  FUZZ_EXPECT(IsUtf8(utf8), "GbkToUtf8 gave malformed UTF-8 for " + Shown(s));
  const bool whole = IsValidGbk(s);
  FUZZ_EXPECT(whole == (utf8.find(kReplacement) == std::string::npos),
              "IsValidGbk and the decoder's U+FFFD disagree for " + Shown(s));
  if (whole) {
    const std::optional<std::string> back = Utf8ToGbk(utf8);
    FUZZ_EXPECT(back && *back == s, "GBK does not round-trip: " + Shown(s));
  }
  // The other way: what encodes decodes back to the same UTF-8.
  if (IsUtf8(s)) {
    if (const std::optional<std::string> gbk = Utf8ToGbk(s)) {
      FUZZ_EXPECT(IsValidGbk(*gbk), "Utf8ToGbk gave broken GBK for " + Shown(s));
      FUZZ_EXPECT(GbkToUtf8(*gbk) == s, "UTF-8 does not round-trip: " + Shown(s));
    }
  }

  const long long a = Number(fields, 1, 1);
  const long long b = Number(fields, 2, static_cast<long long>(s.size()));
  FUZZ_EXPECT(CutBytes(s, a, b) == CutRule(s, a, b),
              "CutBytes(" + Shown(s) + ", " + std::to_string(a) + ", " + std::to_string(b) + ")");
  FUZZ_EXPECT(CutRange(s, a, b) == RangeRule(s, a, b),
              "CutRange(" + Shown(s) + ", " + std::to_string(a) + ", " + std::to_string(b) + ")");
  FUZZ_EXPECT(TrimBytes(s) == TrimRule(s), "TrimBytes(" + Shown(s) + ")");
  return 0;
}
