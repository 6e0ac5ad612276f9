#pragma once
// How the window speaks to the user: its modal message boxes, the modal runs of the save
// dialog and of its other dialogs, the default beep, and addresses handed to the desktop's
// browser. The window reaches them only through this interface, so a test can answer a box
// or a dialog without a modal loop waiting for a person, and sees the addresses opened.

#include <QString>

class QDialog;
class QFileDialog;
class QMessageBox;
class QUrl;
class QWidget;

namespace ovrindle {

// What the user chose in the question before unexported rows are dropped.
enum class UnsavedChoice { Export, Discard, Cancel };

// What the user chose when the program offers to take up a run that was cut short.
enum class ResumeChoice { Continue, RestoreOnly, Ignore };

class Dialogs {
 public:
  virtual ~Dialogs() = default;

  // A modal box owned by `owner` with one OK button and no icon.
  virtual void Inform(QWidget* owner, const QString& caption, const QString& text) = 0;
  // A modal box owned by `owner` with Yes and No buttons and no icon; true for Yes.
  virtual bool Confirm(QWidget* owner, const QString& caption, const QString& text) = 0;
  // A modal box owned by `owner` asking about rows that were never exported: 导出…,
  // 不保存 and 取消 (the default; also Escape and closing the box).
  virtual UnsavedChoice AskUnsaved(QWidget* owner, const QString& caption, const QString& text) = 0;
  // A modal question owned by `owner` about a run that was cut short: 继续 (the default),
  // 只恢复数据 and 忽略 (also Escape and closing the box).
  virtual ResumeChoice AskResume(QWidget* owner, const QString& caption, const QString& text) = 0;
  // A modal question owned by `owner` before something is deleted for good: 删除 and 取消
  // (the default, so that Enter keeps it; also Escape); true for 删除. A test's dialogs
  // may leave it to Confirm.
  virtual bool AskDelete(QWidget* owner, const QString& caption, const QString& text) {
    return Confirm(owner, caption, text);
  }
  // A modal box owned by `owner` with OK and one more button captioned `action`; true when
  // the user pressed that button.
  virtual bool InformWithAction(QWidget* owner, const QString& caption, const QString& text,
                                const QString& action) = 0;
  // A modal error box owned by `owner` with one OK button.
  virtual void ShowError(QWidget* owner, const QString& caption, const QString& text) = 0;
  // A modal warning box owned by `owner` with one OK button. A test's dialogs may leave it
  // to ShowError.
  virtual void Warn(QWidget* owner, const QString& caption, const QString& text) {
    ShowError(owner, caption, text);
  }
  // Runs the save dialog modally; true when the user accepted a file name. The chosen
  // file and type are then read from the dialog.
  virtual bool ExecSaveDialog(QFileDialog& dialog) = 0;
  // Runs a dialog modally; true when the user accepted it.
  virtual bool ExecDialog(QDialog& dialog) = 0;
  // The system's default beep.
  virtual void Beep() = 0;
  // Opens the address in the desktop's web browser (a local folder in its file manager);
  // false when the system could not.
  virtual bool OpenUrl(const QUrl& url) = 0;
};

// The real thing: QMessageBox, QDialog::exec, QApplication::beep and QDesktopServices.
class ModalDialogs : public Dialogs {
 public:
  void Inform(QWidget* owner, const QString& caption, const QString& text) override;
  bool Confirm(QWidget* owner, const QString& caption, const QString& text) override;
  UnsavedChoice AskUnsaved(QWidget* owner, const QString& caption, const QString& text) override;
  ResumeChoice AskResume(QWidget* owner, const QString& caption, const QString& text) override;
  bool AskDelete(QWidget* owner, const QString& caption, const QString& text) override;
  bool InformWithAction(QWidget* owner, const QString& caption, const QString& text,
                        const QString& action) override;
  void ShowError(QWidget* owner, const QString& caption, const QString& text) override;
  void Warn(QWidget* owner, const QString& caption, const QString& text) override;
  bool ExecSaveDialog(QFileDialog& dialog) override;
  bool ExecDialog(QDialog& dialog) override;
  void Beep() override;
  bool OpenUrl(const QUrl& url) override;
};

// The texts of the unexported-rows question's buttons.
inline constexpr const char* kExportFirstCaption = "导出…";
inline constexpr const char* kDiscardCaption = "不保存";
inline constexpr const char* kCancelCaption = "取消";
// The texts of the resume question's buttons.
inline constexpr const char* kContinueCaption = "继续";
inline constexpr const char* kRestoreOnlyCaption = "只恢复数据";
inline constexpr const char* kIgnoreCaption = "忽略";
// The delete question's button (with kCancelCaption).
inline constexpr const char* kDeleteCaption = "删除";

// The question before unexported rows are dropped, as AskUnsaved shows it: the buttons
// 导出…, 不保存 and 取消, 取消 the default and the escape button. Made apart so that
// its buttons can be checked without running it.
void SetUpUnsavedBox(QMessageBox& box);
// The resume question, as AskResume shows it: 继续 ("continue", the default), 只恢复数据
// ("restoreOnly") and 忽略 ("ignore", the escape button).
void SetUpResumeBox(QMessageBox& box);
// The delete question, as AskDelete shows it: 删除 ("delete") and 取消 ("cancel"), 取消 the
// default and the escape button.
void SetUpDeleteBox(QMessageBox& box);
// Opens a link or a local folder through `dialogs`; when the system cannot, a warning box
// owned by `owner` (无法打开) names it and says why, instead of a line on standard error
// nobody reads.
void OpenOrWarn(Dialogs& dialogs, QWidget* owner, const QUrl& url);

// Widens a box so that its whole caption shows in the title bar (a window manager cuts a
// title that is wider than the box).
void FitCaption(QMessageBox& box);

}  // namespace ovrindle
