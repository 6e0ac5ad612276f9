// Byte escapes: a byte as two hexadecimal digits, and percent escapes as in addresses.

#include "text/escape.h"

namespace ovrindle {
namespace {

// The digit's value, 0 to 15, or -1 for any other character, which is how PercentDecode tells an
// escape from a plain '%'.
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

void AppendHex(std::string& out, unsigned char byte, HexDigits digits) {
  const char* hex = digits == HexDigits::kUpper ? "0123456789ABCDEF" : "0123456789abcdef";
  out += hex[byte >> 4];
  out += hex[byte & 15];
}

// `escape` must hold for '%' and '+' if PercentDecode is to give the same bytes back.
std::string PercentEncode(std::string_view bytes, bool (*escape)(unsigned char byte)) {
  std::string out;
  out.reserve(bytes.size());
  for (char c : bytes) {
    // Unsigned, so that bytes from 0x80 up reach `escape` as 128 to 255 even where char is signed.
    const auto byte = static_cast<unsigned char>(c);
    if (escape(byte)) {
      out += '%';
      AppendHex(out, byte);
    } else {
      out += c;
    }
  }
  return out;
}

std::string PercentEncodeAll(std::string_view bytes) {
  return PercentEncode(bytes, [](unsigned char) { return true; });
}

std::string PercentDecode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    // The length is tested before the digits are read, so a cut-off "%4" at the end stays as it
    // is.
    if (text[i] == '%' && i + 2 < text.size() && HexValue(text[i + 1]) >= 0 &&
        HexValue(text[i + 2]) >= 0) {
      out += static_cast<char>(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2]));
      // Decoded output is not scanned again: "%2541" gives "%41", not "A".
      i += 2;
    } else if (text[i] == '+') {
      out += ' ';
    } else {
      out += text[i];
    }
  }
  return out;
}

}  // namespace ovrindle
