#include "text/gbk.h"

#include <iconv.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace ovrindle {
namespace {

constexpr const char* kGbkName = "CP936";

// One iconv descriptor per conversion; glibc descriptors are not shared between threads.
class Converter {
 public:
  Converter(const char* to, const char* from) : cd_(iconv_open(to, from)) {
    if (cd_ == reinterpret_cast<iconv_t>(-1)) {
      std::fprintf(stderr, "ovrindle: iconv cannot convert %s to %s\n", from, to);
      std::abort();
    }
  }
  ~Converter() { iconv_close(cd_); }
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;

  // Converts as much as possible. On return `in` points at the first byte that could not
  // be converted (or is empty), and the converted bytes are appended to out.
  // Returns false when stopped by an invalid or incomplete sequence.
  bool Convert(std::string_view& in, std::string& out) {
    iconv(cd_, nullptr, nullptr, nullptr, nullptr);
    char buffer[4096];
    while (!in.empty()) {
      char* src = const_cast<char*>(in.data());
      size_t src_left = in.size();
      char* dst = buffer;
      size_t dst_left = sizeof buffer;
      const size_t rc = iconv(cd_, &src, &src_left, &dst, &dst_left);
      const int err = errno;
      out.append(buffer, static_cast<size_t>(dst - buffer));
      in.remove_prefix(in.size() - src_left);
      if (rc != static_cast<size_t>(-1)) continue;
      if (err == E2BIG) continue;
      return false;
    }
    // Flush any shift state (none for these encodings, but harmless).
    char* dst = buffer;
    size_t dst_left = sizeof buffer;
    iconv(cd_, nullptr, nullptr, &dst, &dst_left);
    out.append(buffer, static_cast<size_t>(dst - buffer));
    return true;
  }

 private:
  iconv_t cd_;
};

Converter& ToUtf8() {
  thread_local Converter converter("UTF-8", kGbkName);
  return converter;
}

Converter& ToGbk() {
  thread_local Converter converter(kGbkName, "UTF-8");
  return converter;
}

}  // namespace

std::string GbkToUtf8(std::string_view gbk) {
  std::string out;
  out.reserve(gbk.size() + gbk.size() / 2);
  while (!ToUtf8().Convert(gbk, out)) {
    // One bad byte becomes one replacement character; conversion resumes after it.
    out += "\xEF\xBF\xBD";
    gbk.remove_prefix(1);
  }
  return out;
}

std::optional<std::string> Utf8ToGbk(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  if (!ToGbk().Convert(utf8, out)) return std::nullopt;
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
  return ToUtf8().Convert(s, sink);
}

}  // namespace ovrindle
