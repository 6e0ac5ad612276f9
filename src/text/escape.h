#pragma once
// Byte escapes: a byte as two hexadecimal digits, and percent escapes as in addresses.

#include <string>
#include <string_view>

namespace ovrindle {

enum class HexDigits { kUpper, kLower };

// Appends the byte as two hexadecimal digits: "0A", or "0a" with kLower.
void AppendHex(std::string& out, unsigned char byte, HexDigits digits = HexDigits::kUpper);

// The bytes, each one for which `escape` holds written as '%' and two upper-case
// hexadecimal digits.
std::string PercentEncode(std::string_view bytes, bool (*escape)(unsigned char byte));

// Every byte percent-encoded.
std::string PercentEncodeAll(std::string_view bytes);

// Undoes percent escapes: '%' and two hexadecimal digits (either case) become the byte, '+'
// a space. Other bytes, a '%' among them when two digits do not follow, stay as they are.
std::string PercentDecode(std::string_view text);

}  // namespace ovrindle
