#pragma once
// What the skin takes from the system it runs on, one file per system (skin_font_posix.cpp,
// skin_font_windows.cpp): the window font (declared in skin.h), the font of the dialogs and
// boxes, and the style sheet's rules for that system.

#include <QString>

class QApplication;

namespace ovrindle {

// Gives the application's own font (the boxes' and dialogs', which are windows of their
// own and do not take the main window's font) the window font's families where the system's
// default would not show Latin and Chinese text in a sans-serif face.
void UseWindowFontFamiliesForDialogs(QApplication& app);

// Rules the skin's style sheet gets on this system only; empty where there are none.
QString SystemStyleSheet();

}  // namespace ovrindle
