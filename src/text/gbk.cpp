// GBK <-> UTF-8 over the platform's codec, with U+FFFD where a byte is not GBK.

#include "text/gbk.h"

#include <cstdio>
#include <cstdlib>

#include "text/gbk_codec.h"

namespace ovrindle {

std::string GbkToUtf8(std::string_view gbk) {
  std::string out;
  out.reserve(gbk.size() + gbk.size() / 2);
  while (!codec::GbkToUtf8Prefix(gbk, out)) {
    // One bad byte becomes one replacement character; conversion resumes after it.
    out += "\xEF\xBF\xBD";
    gbk.remove_prefix(1);
  }
  return out;
}

std::optional<std::string> Utf8ToGbk(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  if (!codec::Utf8ToGbkPrefix(utf8, out)) return std::nullopt;
  return out;
}

std::string Gbk(std::string_view utf8_literal) {
  auto converted = Utf8ToGbk(utf8_literal);
  if (!converted) {
    std::fprintf(stderr, "ovrindle: literal \"%.*s\" has no GBK form\n",
                 static_cast<int>(utf8_literal.size()), utf8_literal.data());
    std::abort();
  }
  return *converted;
}

bool IsValidGbk(std::string_view s) {
  std::string sink;
  return codec::GbkToUtf8Prefix(s, sink);
}

}  // namespace ovrindle
