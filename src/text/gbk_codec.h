#pragma once
// The platform's GBK (code page 936) conversions under text/gbk.h: glibc iconv on Linux,
// the Windows code page functions on Windows.

#include <string>
#include <string_view>

namespace ovrindle::codec {

// Each converts as much of `in` as it can and appends the result to out. On return `in`
// starts at the first byte that could not be converted (or is empty). Returns false when
// stopped by an invalid or incomplete sequence, or (to GBK) a character GBK lacks.
bool GbkToUtf8Prefix(std::string_view& in, std::string& out);
bool Utf8ToGbkPrefix(std::string_view& in, std::string& out);

}  // namespace ovrindle::codec
