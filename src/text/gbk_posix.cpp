// GBK through glibc iconv on a POSIX system: CP936 to and from UTF-8, one descriptor per
// conversion.

#include <iconv.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "text/gbk_codec.h"

namespace ovrindle::codec {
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

}  // namespace

bool GbkToUtf8Prefix(std::string_view& in, std::string& out) {
  thread_local Converter converter("UTF-8", kGbkName);
  return converter.Convert(in, out);
}

bool Utf8ToGbkPrefix(std::string_view& in, std::string& out) {
  thread_local Converter converter(kGbkName, "UTF-8");
  return converter.Convert(in, out);
}

}  // namespace ovrindle::codec
