// The window's boxes and dialogs, behind a seam the tests replace.

#include "ui/dialogs.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QGridLayout>
#include <QMessageBox>
#include <QPushButton>
#include <QSpacerItem>
#include <QUrl>

namespace ovrindle {
namespace {

// The boxes look like the system's plain message boxes: text and buttons, no pictures on
// the buttons either.
int Run(QMessageBox& box) {
  // Standard buttons such as OK can get an icon from the desktop's style. A null icon removes it,
  // but just from buttons already in the box, so callers add all their buttons before Run.
  for (QAbstractButton* button : box.buttons()) button->setIcon(QIcon());
  // Comes after the text and buttons are set and before exec, because the size hint it compares
  // with the caption depends on them.
  FitCaption(box);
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
  // For standard buttons exec returns the button's own value. Escape or closing the box counts as
  // No, the one button with a rejecting role, and gives false.
  return Run(box) == QMessageBox::Yes;
}

// The buttons here are custom ones, for which exec's return value is no standard button. The
// answer is therefore read from the clicked button's object name, which must match the names given
// in SetUpUnsavedBox.
UnsavedChoice ModalDialogs::AskUnsaved(QWidget* owner, const QString& caption,
                                       const QString& text) {
  QMessageBox box(QMessageBox::NoIcon, caption, text, QMessageBox::NoButton, owner);
  SetUpUnsavedBox(box);
  Run(box);
  const QAbstractButton* clicked = box.clickedButton();
  if (clicked && clicked->objectName() == u"exportFirst") return UnsavedChoice::Export;
  if (clicked && clicked->objectName() == u"discard") return UnsavedChoice::Discard;
  // Whatever is not a recognised button, a null one included, ends as Cancel, so rows are dropped
  // only on an explicit press.
  return UnsavedChoice::Cancel;
}

ResumeChoice ModalDialogs::AskResume(QWidget* owner, const QString& caption, const QString& text) {
  QMessageBox box(QMessageBox::Question, caption, text, QMessageBox::NoButton, owner);
  SetUpResumeBox(box);
  Run(box);
  const QAbstractButton* clicked = box.clickedButton();
  if (clicked && clicked->objectName() == u"continue") return ResumeChoice::Continue;
  if (clicked && clicked->objectName() == u"restoreOnly") return ResumeChoice::RestoreOnly;
  // An unmatched or missing button counts as Ignore, so no run is taken up without a clear choice.
  return ResumeChoice::Ignore;
}

bool ModalDialogs::AskDelete(QWidget* owner, const QString& caption, const QString& text) {
  QMessageBox box(QMessageBox::NoIcon, caption, text, QMessageBox::NoButton, owner);
  SetUpDeleteBox(box);
  Run(box);
  const QAbstractButton* clicked = box.clickedButton();
  return clicked && clicked->objectName() == u"delete";
}

bool ModalDialogs::InformWithAction(QWidget* owner, const QString& caption, const QString& text,
                                    const QString& action) {
  QMessageBox box(QMessageBox::NoIcon, caption, text, QMessageBox::Ok, owner);
  QPushButton* extra = box.addButton(action, QMessageBox::ActionRole);
  box.setDefaultButton(QMessageBox::Ok);
  // Neither OK nor an ActionRole button is picked by Qt as the escape button, so without this line
  // Escape and the close button would do nothing.
  box.setEscapeButton(QMessageBox::Ok);
  Run(box);
  // Compared by pointer while the box, which owns the button, is still alive.
  return box.clickedButton() == extra;
}

void ModalDialogs::ShowError(QWidget* owner, const QString& caption, const QString& text) {
  QMessageBox box(QMessageBox::Critical, caption, text, QMessageBox::Ok, owner);
  Run(box);
}

void ModalDialogs::Warn(QWidget* owner, const QString& caption, const QString& text) {
  QMessageBox box(QMessageBox::Warning, caption, text, QMessageBox::Ok, owner);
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

bool ModalDialogs::OpenUrl(const QUrl& url) {
  return QDesktopServices::openUrl(url);
}

void OpenOrWarn(Dialogs& dialogs, QWidget* owner, const QUrl& url) {
  if (dialogs.OpenUrl(url)) return;
  // The system says no more than that it failed: a folder that is gone is told apart,
  // anything else is a system without a program to open it.
  QString text;
  if (url.isLocalFile()) {
    const QString folder = QDir::toNativeSeparators(url.toLocalFile());
    // The folder is looked up only after opening has failed, to choose between the two
    // explanations. The lookup uses the URL's path; the native spelling, such as C:\a for C:/a, is
    // just for display.
    text = QDir(url.toLocalFile()).exists()
               ? QString::fromUtf8("无法打开文件夹：\n%1\n\n系统没有可以打开文件夹的程序。")
                     .arg(folder)
               : QString::fromUtf8("无法打开文件夹：\n%1\n\n文件夹已不存在。").arg(folder);
  } else {
    text = QString::fromUtf8("无法打开链接：\n%1\n\n系统没有可以打开链接的程序（浏览器）。")
               .arg(url.toString());
  }
  dialogs.Warn(owner, QString::fromUtf8("无法打开"), text);
}

void SetUpUnsavedBox(QMessageBox& box) {
  QPushButton* export_first =
      box.addButton(QString::fromUtf8(kExportFirstCaption), QMessageBox::AcceptRole);
  // The object name, not the translated caption, is what AskUnsaved compares, so a caption can
  // change freely but a name must change in both places.
  export_first->setObjectName(QStringLiteral("exportFirst"));
  QPushButton* discard =
      box.addButton(QString::fromUtf8(kDiscardCaption), QMessageBox::DestructiveRole);
  // The role, not the order of the addButton calls, decides where the platform's style places each
  // button.
  discard->setObjectName(QStringLiteral("discard"));
  QPushButton* cancel = box.addButton(QString::fromUtf8(kCancelCaption), QMessageBox::RejectRole);
  cancel->setObjectName(QStringLiteral("cancel"));
  box.setDefaultButton(cancel);
  box.setEscapeButton(cancel);
}

void SetUpResumeBox(QMessageBox& box) {
  QPushButton* go_on = box.addButton(QString::fromUtf8(kContinueCaption), QMessageBox::AcceptRole);
  go_on->setObjectName(QStringLiteral("continue"));
  QPushButton* restore =
      box.addButton(QString::fromUtf8(kRestoreOnlyCaption), QMessageBox::ActionRole);
  restore->setObjectName(QStringLiteral("restoreOnly"));
  QPushButton* ignore = box.addButton(QString::fromUtf8(kIgnoreCaption), QMessageBox::RejectRole);
  ignore->setObjectName(QStringLiteral("ignore"));
  // Enter takes up the run again, while Escape maps to the same Ignore result as an unmatched
  // button in AskResume.
  box.setDefaultButton(go_on);
  box.setEscapeButton(ignore);
}

void SetUpDeleteBox(QMessageBox& box) {
  QPushButton* remove =
      box.addButton(QString::fromUtf8(kDeleteCaption), QMessageBox::DestructiveRole);
  // AskDelete returns true for this name alone.
  remove->setObjectName(QStringLiteral("delete"));
  QPushButton* cancel = box.addButton(QString::fromUtf8(kCancelCaption), QMessageBox::RejectRole);
  cancel->setObjectName(QStringLiteral("cancel"));
  box.setDefaultButton(cancel);
  box.setEscapeButton(cancel);
}

void FitCaption(QMessageBox& box) {
  // The title bar holds the caption and the window manager's buttons and margins; about
  // 140 pixels of them on common desktops.
  constexpr int kTitleBarExtra = 140;
  // A caption 200 pixels wide gives 340: a box with a size hint of 300 is widened, one of 360 is
  // left alone. The caption is measured in the box's own font, so this is an estimate.
  const int wanted = box.fontMetrics().horizontalAdvance(box.windowTitle()) + kTitleBarExtra;
  // QMessageBox lays itself out in a grid. If the cast ever yields null, the box simply keeps its
  // natural width.
  auto* grid = qobject_cast<QGridLayout*>(box.layout());
  if (!grid || box.sizeHint().width() >= wanted) return;
  // QMessageBox takes its size from its layout, so the width is asked for by an item in the grid,
  // not by resizing the box. The spacer has no height of its own, sits in a new row below the rest
  // and spans every column, leaving the existing cells in place. The layout takes ownership of it.
  grid->addItem(new QSpacerItem(wanted, 0, QSizePolicy::Minimum, QSizePolicy::Expanding),
                grid->rowCount(), 0, 1, grid->columnCount());
}

}  // namespace ovrindle
