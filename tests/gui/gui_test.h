#pragma once
// What the window tests share: the screen they run on, and the window's dialogs as the
// tests answer them (boxes are recorded and answered at once, the save dialog is driven
// through its own controls by a test's function, and beeps are counted), so no test waits
// on a modal loop.

#include <QByteArray>
#include <QFileDialog>
#include <QString>
#include <QWidget>
#include <functional>
#include <vector>

#include "ui/dialogs.h"

namespace ovrindle::test {

// Qt's offscreen platform on one 1280 x 800 screen at 96 dots per inch, like a desktop, so
// that the window fits on it and pixel sizes are those of the window's design. Call before
// the QApplication is made; a platform chosen otherwise is left alone.
inline void UseTestScreen() {
  const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
  if (platform.isEmpty() || platform == "offscreen")
    qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" OVRINDLE_GUI_TEST_SCREEN);
}

// The window's child of that object name; a warning names what is missing.
template <typename T = QWidget>
T* FindChild(QWidget* root, const char* name) {
  T* widget = root->findChild<T*>(QString::fromUtf8(name));
  if (!widget) qWarning("no %s named %s", T::staticMetaObject.className(), name);
  return widget;
}

struct Box {
  enum Kind { Information, Question, Error } kind;
  QWidget* owner;
  QString caption;
  QString text;
};

class FakeDialogs : public Dialogs {
 public:
  void Inform(QWidget* owner, const QString& caption, const QString& text) override {
    boxes.push_back({Box::Information, owner, caption, text});
  }
  bool Confirm(QWidget* owner, const QString& caption, const QString& text) override {
    boxes.push_back({Box::Question, owner, caption, text});
    return answer_yes;
  }
  void ShowError(QWidget* owner, const QString& caption, const QString& text) override {
    boxes.push_back({Box::Error, owner, caption, text});
  }
  bool ExecSaveDialog(QFileDialog& dialog) override {
    ++save_dialogs;
    if (!save) return false;  // cancelled
    dialog.setResult(QDialog::Rejected);
    save(dialog);
    return dialog.result() == QDialog::Accepted;
  }
  void Beep() override { ++beeps; }

  std::vector<Box> boxes;
  bool answer_yes = true;
  // What the user does in the save dialog; nothing means Cancel.
  std::function<void(QFileDialog&)> save;
  int save_dialogs = 0;
  int beeps = 0;
};

}  // namespace ovrindle::test
