#pragma once
// 采集选项: the options of a collection run (lookups at once, reuse of shops' seller
// details, retries, a cap on requests a second, skipping repeated products), remembered
// between program runs in the program's settings.

#include <QDialog>
#include <QString>
#include <memory>

#include "collect/run_options.h"

class QCheckBox;
class QDoubleSpinBox;
class QPlainTextEdit;
class QSettings;
class QSpinBox;

namespace ovrindle {

// The options as last saved; a missing or unreadable value is the default, a value out of
// range comes to the nearer limit.
RunOptions LoadRunOptions(const QSettings& settings);
void SaveRunOptions(QSettings& settings, const RunOptions& options);

// Whether runs are saved in the product library (on unless turned off).
bool LoadLibraryEnabled(const QSettings& settings);
void SaveLibraryEnabled(QSettings& settings, bool enabled);

// The template of 复制为推广文案, kept with the options; the default one when none was
// saved or the saved one is blank.
QString LoadChatTemplate(const QSettings& settings);
void SaveChatTemplate(QSettings& settings, const QString& chat_template);

// The program's settings store (per user); tests point it elsewhere with QSettings::setPath.
std::unique_ptr<QSettings> ProgramSettings();

class RunOptionsDialog : public QDialog {
  Q_OBJECT

 public:
  explicit RunOptionsDialog(const RunOptions& options, QWidget* parent = nullptr);

  // The options as the dialog's controls hold them.
  RunOptions Options() const;
  void SetOptions(const RunOptions& options);
  // The template of 复制为推广文案 (see RowsAsChatText).
  QString ChatTemplate() const;
  void SetChatTemplate(const QString& chat_template);
  // 保存到资料库.
  bool LibraryEnabled() const;
  void SetLibraryEnabled(bool enabled);

 private:
  QSpinBox* parallel_;
  QCheckBox* reuse_shops_;
  QSpinBox* retries_;
  QDoubleSpinBox* rate_;
  QCheckBox* dedupe_;
  QCheckBox* library_;
  QPlainTextEdit* chat_template_;
};

}  // namespace ovrindle
