#pragma once
// Conversion between UTF-8 (what people type and read) and GBK, code page 936 (what the
// pages, the program's scraping patterns and the export files use).

#include <optional>
#include <string>
#include <string_view>

namespace ovrindle {

// GBK bytes to UTF-8 for display. Never fails: every byte sequence that is not valid GBK
// shows as U+FFFD (one per offending byte), so nothing vanishes unseen.
std::string GbkToUtf8(std::string_view gbk);

// UTF-8 to GBK. Empty when the text is not valid UTF-8 or holds a character GBK lacks.
std::optional<std::string> Utf8ToGbk(std::string_view utf8);

// For program literals known to be representable: the GBK bytes of a UTF-8 literal.
// Aborts the program on a character GBK lacks, which is a programming error.
std::string Gbk(std::string_view utf8_literal);

// True when s is a sequence of whole GBK characters (ASCII and valid double-byte pairs).
bool IsValidGbk(std::string_view s);

}  // namespace ovrindle
