// GBK through the Windows code page functions: code page 936 to and from UTF-16, and
// UTF-16 to and from UTF-8. Text is taken in runs of whole characters; a run the system
// refuses is retried one character at a time to find where conversion has to stop.

#include <windows.h>

#include "text/gbk_codec.h"

namespace ovrindle::codec {
namespace {

constexpr UINT kGbk = 936;
constexpr size_t kRun = 1 << 16;

// Bytes of the character that starts s, by the shape of its first byte; 0 when a
// multi-byte character is cut off by the end of s.
size_t GbkCharLength(std::string_view s) {
  if (!IsDBCSLeadByteEx(kGbk, static_cast<BYTE>(s[0]))) return 1;
  return s.size() >= 2 ? 2 : 0;
}

size_t Utf8CharLength(std::string_view s) {
  const auto b = static_cast<unsigned char>(s[0]);
  const size_t n = b < 0xC2 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : b < 0xF5 ? 4 : 1;
  return n <= s.size() ? n : 0;
}

// Appends the UTF-16 form; false (nothing appended) when a byte sequence is invalid.
bool AppendWide(UINT code_page, std::string_view bytes, std::wstring& out) {
  if (bytes.empty()) return true;
  const int n = static_cast<int>(bytes.size());
  const int wide =
      MultiByteToWideChar(code_page, MB_ERR_INVALID_CHARS, bytes.data(), n, nullptr, 0);
  if (wide <= 0) return false;
  const size_t at = out.size();
  out.resize(at + static_cast<size_t>(wide));
  MultiByteToWideChar(code_page, MB_ERR_INVALID_CHARS, bytes.data(), n, out.data() + at, wide);
  return true;
}

// Appends the bytes in code_page; false (nothing appended) when a character has no exact
// form there (for GBK), or the UTF-16 is broken.
bool AppendNarrow(UINT code_page, std::wstring_view wide, std::string& out) {
  if (wide.empty()) return true;
  const int n = static_cast<int>(wide.size());
  const bool utf8 = code_page == CP_UTF8;
  const DWORD flags = utf8 ? WC_ERR_INVALID_CHARS : WC_NO_BEST_FIT_CHARS;
  BOOL used_default = FALSE;
  BOOL* used = utf8 ? nullptr : &used_default;
  const int bytes =
      WideCharToMultiByte(code_page, flags, wide.data(), n, nullptr, 0, nullptr, used);
  if (bytes <= 0 || used_default) return false;
  const size_t at = out.size();
  out.resize(at + static_cast<size_t>(bytes));
  WideCharToMultiByte(code_page, flags, wide.data(), n, out.data() + at, bytes, nullptr, used);
  return true;
}

using CharLength = size_t (*)(std::string_view);

// One character converted from `from` into `to` through UTF-16.
bool AppendConverted(UINT from, UINT to, std::string_view bytes, std::string& out) {
  std::wstring wide;
  return AppendWide(from, bytes, wide) && AppendNarrow(to, wide, out);
}

bool ConvertPrefix(UINT from, UINT to, CharLength length, std::string_view& in, std::string& out) {
  while (!in.empty()) {
    size_t run = 0;
    for (size_t n = 0; run < in.size() && run < kRun; run += n) {
      n = length(in.substr(run));
      if (n == 0) break;
    }
    if (run == 0) return false;  // a character cut off by the end of the text
    if (AppendConverted(from, to, in.substr(0, run), out)) {
      in.remove_prefix(run);
      continue;
    }
    // Something in the run is refused: take the characters before it one by one.
    for (size_t n = 0; !in.empty(); in.remove_prefix(n)) {
      n = length(in);
      if (n == 0 || !AppendConverted(from, to, in.substr(0, n), out)) return false;
    }
  }
  return true;
}

}  // namespace

bool GbkToUtf8Prefix(std::string_view& in, std::string& out) {
  return ConvertPrefix(kGbk, CP_UTF8, GbkCharLength, in, out);
}

bool Utf8ToGbkPrefix(std::string_view& in, std::string& out) {
  return ConvertPrefix(CP_UTF8, kGbk, Utf8CharLength, in, out);
}

}  // namespace ovrindle::codec
