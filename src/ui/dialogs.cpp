#include "ui/dialogs.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDesktopServices>
#include <QFileDialog>
#include <QMessageBox>
#include <QUrl>

namespace ovrindle {
namespace {

// The boxes look like the system's plain message boxes: text and buttons, no pictures on
// the buttons either.
int Run(QMessageBox& box) {
  for (QAbstractButton* button : box.buttons()) button->setIcon(QIcon());
  return box.exec();
}

}  // namespace

void ModalDialogs::Inform(QWidget* owner, const QString& caption, const QString& text) {
  QMessageBox box(QMessageBox::NoIcon, caption, text, QMessageBox::Ok, owner);
  Run(box);
}

bool ModalDialogs::Confirm(QWidget* owner, const QString& caption, const QString& text) {
  QMessageBox box(QMessageBox::NoIcon, caption, text, QMessageBox::Yes | QMessageBox::No, owner);
  box.setDefaultButton(QMessageBox::Yes);
  return Run(box) == QMessageBox::Yes;
}

void ModalDialogs::ShowError(QWidget* owner, const QString& caption, const QString& text) {
  QMessageBox box(QMessageBox::Critical, caption, text, QMessageBox::Ok, owner);
  Run(box);
}

bool ModalDialogs::ExecSaveDialog(QFileDialog& dialog) {
  return dialog.exec() == QDialog::Accepted;
}

bool ModalDialogs::ExecDialog(QDialog& dialog) {
  return dialog.exec() == QDialog::Accepted;
}

void ModalDialogs::Beep() {
  QApplication::beep();
}

void ModalDialogs::OpenUrl(const QUrl& url) {
  QDesktopServices::openUrl(url);
}

}  // namespace ovrindle
