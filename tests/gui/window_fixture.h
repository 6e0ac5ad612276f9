#pragma once
// What every window test does around its window: each test starts as a first program run
// (the settings emptied, no product library yet, the dialogs seam answered afresh by
// FakeDialogs), makes the window over the settings it needs, shown and active, finds its
// widgets by object name and closes it at its end. A test class derives from WindowFixture
// and calls FreshStart and NewWindow from its init(), CloseWindow from its cleanup().

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QWidget>
#include <memory>

#include "gui_test.h"
#include "text/settings.h"
#include "ui/main_window.h"
#include "ui/utf8_text.h"

namespace ovrindle::test {

class WindowFixture : public QObject {
 protected:
  // A test's start as a first program run: the settings emptied, the product library's
  // folder (the test program's own) removed, the dialogs answered afresh.
  void FreshStart();
  // A new window over `settings` (the one before closed first), shown and active.
  void NewWindow(const Settings& settings = {});
  // A test's end: a menu left open closed, the window closed, the settings emptied.
  void CloseWindow();
  // Empties the program's settings, as at a first program run.
  static void ClearSettings();

  // The window's child of that object name; a warning names what is missing.
  template <typename T = QWidget>
  T* Find(const char* name) {
    return FindChild<T>(window_.get(), name);
  }

  FakeDialogs dialogs_;
  std::unique_ptr<MainWindow> window_;
};

// The bytes of the file at `path`; empty when it cannot be read.
QByteArray ReadFile(const QString& path);

}  // namespace ovrindle::test
