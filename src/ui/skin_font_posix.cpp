// The skin's font and rules on Linux and other POSIX systems: Tahoma where it is installed,
// else the CJK fonts a Linux desktop has, and the dialogs as the desktop sets them.

#include <QApplication>
#include <QFont>
#include <QStringList>

#include "ui/skin.h"
#include "ui/skin_font.h"

namespace ovrindle {

QStringList WindowFontFamilies() {
  return {QStringLiteral("Tahoma"), QStringLiteral("WenQuanYi Micro Hei"),
          QStringLiteral("Noto Sans CJK SC"), QStringLiteral("Microsoft YaHei"),
          QStringLiteral("SimSun")};
}

QFont WindowFont() {
  QFont font;
  font.setFamilies(WindowFontFamilies());
  font.setPixelSize(11);
  return font;
}

// The desktop's font (fontconfig's choice) already is a sans-serif one with CJK fallbacks.
void UseWindowFontFamiliesForDialogs(QApplication&) {}

// Fusion's own button sizes hold here.
QString SystemStyleSheet() {
  return {};
}

}  // namespace ovrindle
