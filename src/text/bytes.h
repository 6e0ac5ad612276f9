#pragma once
// Byte-level text helpers. Scraped and exported text is GBK, so lengths and positions
// count bytes, and positions count from 1.

#include <string>
#include <string_view>

namespace ovrindle {

// Up to n bytes of s starting at byte position p (counting from 1). Takes what exists:
// nothing when n <= 0 or p is past the end, from the first byte when p < 1.
std::string CutBytes(std::string_view s, long long p, long long n);

// Bytes from position a to position b inclusive (both counting from 1); nothing when
// b < a, and only what exists of the range.
std::string CutRange(std::string_view s, long long a, long long b);

// s without the bytes of value 32 or less at both ends.
std::string TrimBytes(std::string_view s);

// s with the ASCII letters in lower case; other bytes stay.
std::string AsciiLower(std::string_view s);

// s without the spaces and tabs before it and the spaces, tabs, CR and LF after it, as
// around an HTTP header's value.
std::string_view TrimHeaderSpace(std::string_view s);

}  // namespace ovrindle
