#pragma once
// UTF-8 literals as QString.

#include <QString>

namespace ovrindle {

// The window's texts are written in the sources as UTF-8 literals: U("开始") is the
// QString of one.
inline QString U(const char* utf8) {
  return QString::fromUtf8(utf8);
}

}  // namespace ovrindle
