// The skin's font and rules on Windows: the Chinese system's UI font, Microsoft YaHei UI,
// with its older forms and Tahoma after it, so that no text falls back to a serif face; and
// dialog buttons at least as wide as Windows makes them.

#include <QApplication>
#include <QFont>
#include <QStringList>

#include "ui/skin.h"
#include "ui/skin_font.h"

namespace ovrindle {

// Microsoft YaHei UI is on every Windows since 8 (and on Chinese Windows 7), Microsoft YaHei
// on Chinese Vista and 7, SimSun on any Chinese Windows, Tahoma on every Windows for the
// Latin text. WenQuanYi Micro Hei comes last for Wine on Linux, which has none of them.
QStringList WindowFontFamilies() {
  return {QStringLiteral("Microsoft YaHei UI"), QStringLiteral("Microsoft YaHei"),
          QStringLiteral("SimSun"), QStringLiteral("Tahoma"),
          QStringLiteral("WenQuanYi Micro Hei")};
}

QFont WindowFont() {
  QFont font;
  font.setFamilies(WindowFontFamilies());
  // Where none of the families is installed, the system's sans-serif face rather than its
  // default (a serif one under Wine).
  font.setStyleHint(QFont::SansSerif);
  font.setPixelSize(11);
  return font;
}

// The boxes' and dialogs' text keeps the system's size (the user's setting) in the window's
// faces: Qt's default family there, MS Shell Dlg 2, maps to a serif face where Tahoma is
// missing.
void UseWindowFontFamiliesForDialogs(QApplication&) {
  QFont font = QApplication::font();
  font.setFamilies(WindowFontFamilies());
  font.setStyleHint(QFont::SansSerif);
  QApplication::setFont(font);
}

// The style sheet's button rules take the sizing away from Fusion, which then fits a button
// to its text: a 确定 or 保存 button in a dialog gets Windows' own least size back, 75 by 23
// pixels at 96 dots per inch (the sizes here leave out the 1-pixel border).
QString SystemStyleSheet() {
  return QStringLiteral("QDialogButtonBox QPushButton { min-width: 73px; min-height: 21px; }\n");
}

}  // namespace ovrindle
