#pragma once
// What the window tests share: their main(), the screen they run on, a settings store of
// their own, and the window's dialogs as the tests answer them (boxes are recorded and
// answered at once, the save dialog and other dialogs are driven through their own controls
// by a test's function, beeps are counted and opened addresses recorded, and opening may be
// made to fail), so no test waits on a modal loop.

#include <QApplication>
#include <QByteArray>
#include <QDir>
#include <QFileDialog>
#include <QSettings>
#include <QString>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>
#include <QWidget>
#include <cstdlib>
#include <functional>
#include <vector>

#include "ui/dialogs.h"
#include "ui/skin.h"

namespace ovrindle::test {

// Qt's offscreen platform on one 1280 x 800 screen at 96 dots per inch, like a desktop, so
// that the window fits on it and pixel sizes are those of the window's design. Call before
// the QApplication is made; a platform chosen otherwise is left alone.
inline void UseTestScreen() {
  const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
  if (platform.isEmpty() || platform == "offscreen")
    qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" OVRINDLE_GUI_TEST_SCREEN);
}

// Points the program's settings (QSettings, user scope) and its product library (the user's
// data folder) at a fresh folder of the test's own, never the user's. Call before the
// QApplication is made. The folder goes when the test program ends.
inline void UseTemporarySettings() {
  static QTemporaryDir folder(QDir::tempPath() + QStringLiteral("/ovrindle-settings-XXXXXX"));
  if (!folder.isValid()) std::abort();
  qputenv("XDG_CONFIG_HOME", QFile::encodeName(folder.path()));
  qputenv("XDG_DATA_HOME", QFile::encodeName(folder.path() + QStringLiteral("/data")));
  qputenv("LOCALAPPDATA",
          QFile::encodeName(QDir::toNativeSeparators(folder.path() + QStringLiteral("/data"))));
  for (QSettings::Format format : {QSettings::NativeFormat, QSettings::IniFormat})
    QSettings::setPath(format, QSettings::UserScope, folder.path());
}

// How a window test's application starts: set up as the program sets up its own (names,
// icon, style, Qt's texts in Chinese), or as Qt makes it, for a test that sets it up
// itself or needs none of it.
enum class AppSetUp { Program, Plain };

// A window test's main(): the test screen and settings, the application, then the slots
// of a Test object as the command line picks them. Anything else the test needs before the
// application exists comes first in its main().
template <typename Test>
int RunGuiTest(int argc, char* argv[], AppSetUp set_up = AppSetUp::Program) {
  UseTestScreen();
  UseTemporarySettings();
  QApplication app(argc, argv);
  if (set_up == AppSetUp::Program) SetUpApplication(app);
  Test test;
  return QTest::qExec(&test, argc, argv);
}

// The window's child of that object name; a warning names what is missing.
template <typename T = QWidget>
T* FindChild(QWidget* root, const char* name) {
  T* widget = root->findChild<T*>(QString::fromUtf8(name));
  if (!widget) qWarning("no %s named %s", T::staticMetaObject.className(), name);
  return widget;
}

struct Box {
  enum Kind { Information, Question, Error, Warning } kind;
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
  // The unexported-rows question is a Question box; `unsaved` answers it.
  UnsavedChoice AskUnsaved(QWidget* owner, const QString& caption, const QString& text) override {
    boxes.push_back({Box::Question, owner, caption, text});
    if (on_unsaved) on_unsaved();
    return unsaved;
  }
  // The resume question is kept apart (a window may ask it whenever a run was left cut
  // short); `resume` answers it.
  ResumeChoice AskResume(QWidget* owner, const QString& caption, const QString& text) override {
    (void)owner;
    (void)caption;
    resume_questions.push_back(text);
    return resume;
  }
  // A box with an extra button is an Information box; `take_action` presses that button.
  bool InformWithAction(QWidget* owner, const QString& caption, const QString& text,
                        const QString& action) override {
    boxes.push_back({Box::Information, owner, caption, text});
    actions.push_back(action);
    return take_action;
  }
  void ShowError(QWidget* owner, const QString& caption, const QString& text) override {
    boxes.push_back({Box::Error, owner, caption, text});
  }
  void Warn(QWidget* owner, const QString& caption, const QString& text) override {
    boxes.push_back({Box::Warning, owner, caption, text});
  }
  bool ExecSaveDialog(QFileDialog& dialog) override {
    ++save_dialogs;
    if (!save) return false;  // cancelled
    dialog.setResult(QDialog::Rejected);
    save(dialog);
    return dialog.result() == QDialog::Accepted;
  }
  bool ExecDialog(QDialog& dialog) override {
    ++dialogs;
    if (!answer) return false;  // cancelled
    dialog.setResult(QDialog::Rejected);
    answer(dialog);
    return dialog.result() == QDialog::Accepted;
  }
  void Beep() override { ++beeps; }
  // The address is recorded; `open_fails` plays a system that cannot open it.
  bool OpenUrl(const QUrl& url) override {
    opened.push_back(url);
    return !open_fails;
  }

  std::vector<Box> boxes;
  bool answer_yes = true;
  UnsavedChoice unsaved = UnsavedChoice::Discard;
  std::function<void()> on_unsaved;  // what happens while the question is up
  std::vector<QString> resume_questions;
  ResumeChoice resume = ResumeChoice::Ignore;
  std::vector<QString> actions;  // the extra buttons of the boxes that had one
  bool take_action = false;
  // What the user does in the save dialog; nothing means Cancel.
  std::function<void(QFileDialog&)> save;
  int save_dialogs = 0;
  // What the user does in another dialog; nothing means Cancel.
  std::function<void(QDialog&)> answer;
  int dialogs = 0;
  int beeps = 0;
  std::vector<QUrl> opened;
  bool open_fails = false;
};

}  // namespace ovrindle::test
