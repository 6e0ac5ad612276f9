#pragma once
// How the window speaks to the user: its modal message boxes, the modal runs of the save
// dialog and of its other dialogs, the default beep, and addresses handed to the desktop's
// browser. The window reaches them only through this interface, so a test can answer a box
// or a dialog without a modal loop waiting for a person, and sees the addresses opened.

#include <QString>

class QDialog;
class QFileDialog;
class QUrl;
class QWidget;

namespace ovrindle {

class Dialogs {
 public:
  virtual ~Dialogs() = default;

  // A modal box owned by `owner` with one OK button and no icon.
  virtual void Inform(QWidget* owner, const QString& caption, const QString& text) = 0;
  // A modal box owned by `owner` with Yes and No buttons and no icon; true for Yes.
  virtual bool Confirm(QWidget* owner, const QString& caption, const QString& text) = 0;
  // A modal error box owned by `owner` with one OK button.
  virtual void ShowError(QWidget* owner, const QString& caption, const QString& text) = 0;
  // Runs the save dialog modally; true when the user accepted a file name. The chosen
  // file and type are then read from the dialog.
  virtual bool ExecSaveDialog(QFileDialog& dialog) = 0;
  // Runs a dialog modally; true when the user accepted it.
  virtual bool ExecDialog(QDialog& dialog) = 0;
  // The system's default beep.
  virtual void Beep() = 0;
  // Opens the address in the desktop's web browser.
  virtual void OpenUrl(const QUrl& url) = 0;
};

// The real thing: QMessageBox, QDialog::exec, QApplication::beep and QDesktopServices.
class ModalDialogs : public Dialogs {
 public:
  void Inform(QWidget* owner, const QString& caption, const QString& text) override;
  bool Confirm(QWidget* owner, const QString& caption, const QString& text) override;
  void ShowError(QWidget* owner, const QString& caption, const QString& text) override;
  bool ExecSaveDialog(QFileDialog& dialog) override;
  bool ExecDialog(QDialog& dialog) override;
  void Beep() override;
  void OpenUrl(const QUrl& url) override;
};

}  // namespace ovrindle
