// The program's look: the Fusion style, its style sheet and the icon (the window font is
// the system's: skin_font_*.cpp).

#include "ui/skin.h"

#include <QApplication>
#include <QLibraryInfo>
#include <QPalette>
#include <QStyle>
#include <QStyleFactory>
#include <QTranslator>
#include <QWidget>

#include "text/identity.h"
#include "ui/skin_font.h"

// The icons are compiled into this static library; registering them here keeps the
// linker from dropping them.
static void InitResources() {
  // Gives the application its name, icon, Fusion style and Chinese Qt texts, and gives a single
  // window its palette and style sheet. SetUpApplication does the first part once a QApplication
  // exists; building a SkinData does the second for the window passed to it. Both go through
  // UseFusion, and whatever reads from the compiled-in resources calls InitResources first.
  Q_INIT_RESOURCE(ovrindle);
#ifdef OVRINDLE_EMBEDDED_QT_TRANSLATIONS
  // Q_INIT_RESOURCE cannot be used inside a namespace, which is why this function stands outside
  // ovrindle.
  Q_INIT_RESOURCE(ovrindle_qt_translations);
#endif
}

namespace ovrindle {
namespace {

void UseFusion() {
  if (QApplication::style()->name().compare(QLatin1String("fusion"), Qt::CaseInsensitive) == 0)
    return;
  // The factory returns null for a style it does not have; the current style then stays. setStyle
  // takes ownership of the new one.
  if (QStyle* fusion = QStyleFactory::create(QStringLiteral("Fusion")))
    QApplication::setStyle(fusion);
}

QPalette SkinPalette() {
  // Roles not set below keep the current style's standard colours, so UseFusion has to run before
  // this.
  QPalette p = QApplication::style()->standardPalette();
  const QColor face(0xEE, 0xF1, 0xF5);  // the button face: a cool light grey
  p.setColor(QPalette::Window, face);
  p.setColor(QPalette::Button, face);
  p.setColor(QPalette::Base, Qt::white);
  p.setColor(QPalette::AlternateBase, QColor(0xF6, 0xF8, 0xFB));
  // The same orange is written as #f26b1d in the style sheet, so a change here needs one there
  // too.
  p.setColor(QPalette::Highlight, QColor(0xF2, 0x6B, 0x1D));
  p.setColor(QPalette::HighlightedText, Qt::white);
  p.setColor(QPalette::WindowText, QColor(0x1F, 0x23, 0x28));
  p.setColor(QPalette::ButtonText, QColor(0x1F, 0x23, 0x28));
  p.setColor(QPalette::Text, QColor(0x1F, 0x23, 0x28));
  return p;
}

}  // namespace

void SetUpApplication(QApplication& app) {
  QApplication::setApplicationName(QString::fromUtf8(kApplicationTitle));
  QApplication::setApplicationVersion(QString::fromUtf8(kApplicationVersion));
  QApplication::setOrganizationName(QString::fromUtf8(kApplicationTitle));
  QGuiApplication::setDesktopFileName(QStringLiteral("ovrindle"));
  app.setWindowIcon(ProgramIcon());
  UseFusion();
  UseWindowFontFamiliesForDialogs(app);
  InstallQtTranslations(app);
}

bool InstallQtTranslations(QApplication& app) {
  const QString name = QStringLiteral("OvrindleQtTranslations");
  // The translator's object name marks it as installed, so a second call does not add another.
  if (app.findChild<QTranslator*>(name, Qt::FindDirectChildrenOnly)) return true;
  InitResources();
#ifdef OVRINDLE_EMBEDDED_QT_TRANSLATIONS
  const QString folder = QStringLiteral(":/ovrindle/translations");
#else
  const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
#endif
  auto* translator = new QTranslator(&app);
  translator->setObjectName(name);
  if (!translator->load(QStringLiteral("qtbase_zh_CN"), folder)) {
    // Without this the failed translator would stay a child of the application, and the next call
    // would find it and report success.
    delete translator;
    return false;
  }
  QCoreApplication::installTranslator(translator);
  return true;
}

QIcon ProgramIcon() {
  // SetUpApplication asks for the icon before the translations are installed, so the resources
  // must be registered here as well.
  InitResources();
  QIcon icon;
  // With several sizes on hand Qt can pick a close match instead of scaling one picture.
  for (int size : {16, 24, 32, 48, 64, 128, 256})
    icon.addFile(QStringLiteral(":/ovrindle/icon-%1.png").arg(size), QSize(size, size));
  return icon;
}

SkinData::SkinData(QWidget* window) : QObject(window) {
  setObjectName(QStringLiteral("skin"));
  UseFusion();
  window->setPalette(SkinPalette());
  window->setStyleSheet(StyleSheet());
}

// Where rules are equally specific the later one wins. So :disabled comes after :default and
// :focus to grey their orange border, and the rules from SystemStyleSheet, added last, can
// override those here.
QString SkinData::StyleSheet() {
  // Only colours, borders and the list pop-ups are styled; sizes stay the window's own.
  // "combobox-popup: 0" opens the lists as scrolling lists that honour their visible counts.
  return QStringLiteral(R"(
QComboBox { combobox-popup: 0; }
QPushButton {
  border: 1px solid #9aa7b8;
  border-radius: 4px;
  background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #ffffff, stop:1 #dfe5ed);
  color: #1f2328;
}
QPushButton:hover { border-color: #f26b1d; }
QPushButton:pressed {
  background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #d5dce6, stop:1 #eef1f5);
}
QPushButton:default { border: 2px solid #f26b1d; }
QPushButton:focus { border: 2px solid #f26b1d; }
QPushButton:disabled { color: #98a1ad; border-color: #c7ced8; background: #e9edf2; }
QHeaderView::section {
  background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #ffffff, stop:1 #e4e9f0);
  border: none;
  border-right: 1px solid #c3ccd8;
  border-bottom: 1px solid #c3ccd8;
  padding: 2px 4px;
}
QTableView { gridline-color: #d6dce5; selection-background-color: #f26b1d; }
)") + SystemStyleSheet();
}

}  // namespace ovrindle
