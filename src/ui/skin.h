#pragma once
// The program's look: the Fusion style under one style sheet, the window font (Tahoma 8
// points, falling back to a CJK font so Chinese renders where Tahoma is missing) and the
// program's own icon.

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

// The window font's families, in order of preference.
QStringList WindowFontFamilies();
// Tahoma 8 points at 96 dots per inch, that is 11 pixels high, with the fallbacks.
QFont WindowFont();

// The skin: gives a window and all its controls one drawn look. Lives with the window.
class SkinData : public QObject {
  Q_OBJECT

 public:
  explicit SkinData(QWidget* window);
  static QString StyleSheet();
};

}  // namespace ovrindle
