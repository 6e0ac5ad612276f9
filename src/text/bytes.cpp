// Byte cuts and trims of GBK text, counted from 1 as the program counts them.

#include "text/bytes.h"

namespace ovrindle {

std::string CutBytes(std::string_view s, long long p, long long n) {
  if (n <= 0) return {};
  if (p < 1) {
    // Starting before the first byte still takes n bytes from the first byte on.
    p = 1;
  }
  const auto size = static_cast<long long>(s.size());
  if (p > size) return {};
  const long long count = n < size - p + 1 ? n : size - p + 1;
  return std::string(s.substr(static_cast<size_t>(p - 1), static_cast<size_t>(count)));
}

std::string CutRange(std::string_view s, long long a, long long b) {
  if (b < a) return {};
  if (a < 1) a = 1;
  return CutBytes(s, a, b - a + 1);
}

std::string TrimBytes(std::string_view s) {
  size_t begin = 0;
  size_t end = s.size();
  while (begin < end && static_cast<unsigned char>(s[begin]) <= 32) ++begin;
  while (end > begin && static_cast<unsigned char>(s[end - 1]) <= 32) --end;
  return std::string(s.substr(begin, end - begin));
}

std::string AsciiLower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

std::string_view TrimHeaderSpace(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() &&
         (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
    s.remove_suffix(1);
  return s;
}

}  // namespace ovrindle
