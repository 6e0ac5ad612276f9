#pragma once
// The program's look: the Fusion style under one style sheet, the window font (11 pixels:
// Tahoma 8 points with CJK fonts after it on Linux, Microsoft YaHei UI first on Windows) and
// the program's own icon.

#include <QFont>
#include <QIcon>
#include <QObject>
#include <QStringList>

class QApplication;
class QWidget;

namespace ovrindle {

// Names, version, desktop file and icon of the application, the Fusion style, and Qt's own
// texts (dialog buttons, the file dialog, the overwrite question) in Simplified Chinese.
void SetUpApplication(QApplication& app);

// Loads Qt's Simplified Chinese translations, whatever the locale: the program is Chinese
// throughout. True when they are in place (also when already installed).
bool InstallQtTranslations(QApplication& app);

// The icon in every size it is drawn in.
QIcon ProgramIcon();

// The window font's families, in order of preference (the system's: skin_font_*.cpp).
QStringList WindowFontFamilies();
// The window font: those families 11 pixels high (8 points at 96 dots per inch).
QFont WindowFont();

// The skin: gives a window and all its controls one drawn look. Lives with the window.
class SkinData : public QObject {
  Q_OBJECT

 public:
  explicit SkinData(QWidget* window);
  static QString StyleSheet();
};

}  // namespace ovrindle
