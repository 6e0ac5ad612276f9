#pragma once
// 采集选项: the options of a collection run (lookups at once, reuse of shops' seller
// details, retries, a cap on requests a second, skipping repeated products), remembered
// between program runs in the program's settings.

#include <QDialog>
#include <QString>
#include <memory>

#include "collect/run_options.h"
#include "poster/poster.h"

class QCheckBox;
class QComboBox;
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

// The posters' choice (海报): their size and whether the shop shows, kept with the options;
// 750×1000 with the shop when none was saved.
PosterLayout LoadPosterLayout(const QSettings& settings);
void SavePosterLayout(QSettings& settings, const PosterLayout& layout);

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
  // 海报: the posters' size and 显示店铺.
  ovrindle::PosterLayout PosterLayout() const;
  void SetPosterLayout(const ovrindle::PosterLayout& layout);

 private:
  QSpinBox* parallel_;
  QCheckBox* reuse_shops_;
  QSpinBox* retries_;
  QDoubleSpinBox* rate_;
  QCheckBox* dedupe_;
  QCheckBox* library_;
  QPlainTextEdit* chat_template_;
  QComboBox* poster_size_;
  QCheckBox* poster_shop_;
};

}  // namespace ovrindle
