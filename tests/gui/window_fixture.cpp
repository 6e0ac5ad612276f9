// The window tests' fixture (window_fixture.h): the fresh start of every test, the window
// made, shown and closed.

#include "window_fixture.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QTest>
#include <filesystem>

#include "library/library.h"
#include "support/files.h"
#include "ui/run_options_dialog.h"

namespace ovrindle::test {

void WindowFixture::FreshStart() {
  ClearSettings();
  // The data folder is the test program's own (UseTemporarySettings), never the user's.
  const QFileInfo library(QString::fromStdString(DefaultLibraryPath()));
  QVERIFY(library.absolutePath().startsWith(QDir::tempPath()));
  QDir(library.absolutePath()).removeRecursively();
  dialogs_ = FakeDialogs();
}

void WindowFixture::NewWindow(const Settings& settings) {
  window_.reset();
  window_ = std::make_unique<MainWindow>(settings, dialogs_);
  window_->show();
  QApplication::setActiveWindow(window_.get());
  QVERIFY(QTest::qWaitForWindowActive(window_.get()));
}

void WindowFixture::CloseWindow() {
  if (QWidget* popup = QApplication::activePopupWidget()) popup->close();
  window_.reset();
  ClearSettings();
}

void WindowFixture::ClearSettings() {
  auto settings = ProgramSettings();
  settings->clear();
  settings->sync();
}

QByteArray ReadFile(const QString& path) {
  return QByteArray::fromStdString(
      testing_support::ReadFile(std::filesystem::path(path.toStdU16String())));
}

}  // namespace ovrindle::test
