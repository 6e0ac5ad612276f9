// Export from the window: the save dialog, its type, and the box after a save.

#include "ui/export_command.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QSettings>
#include <QUrl>

#include "text/identity.h"
#include "ui/dialogs.h"
#include "ui/file_names.h"
#include "ui/run_options_dialog.h"
#include "ui/utf8_text.h"

namespace ovrindle {
namespace {

// Where the export dialog last saved, and the type it saved, kept between program runs.
const QString kExportFolderKey = QStringLiteral("export/folder");
const QString kExportTypeKey = QStringLiteral("export/type");

}  // namespace

ExportCommand::ExportCommand(QWidget& window, Dialogs& dialogs)
    : QObject(&window), window_(window), dialogs_(dialogs) {
  // Qt's own dialog everywhere: it behaves the same on every desktop, and it keeps the
  // type and file name last used for as long as the window lives.
  save_dialog_ = new QFileDialog(&window, U(kSaveDialogTitle));
  save_dialog_->setObjectName(QStringLiteral("saveDialog"));
  save_dialog_->setOption(QFileDialog::DontUseNativeDialog, true);
  save_dialog_->setOption(QFileDialog::DontConfirmOverwrite, false);
  save_dialog_->setAcceptMode(QFileDialog::AcceptSave);
  save_dialog_->setFileMode(QFileDialog::AnyFile);
  QStringList filters;
  for (const ExportFilter& type : kExportFilters) filters << U(type.filter);
  save_dialog_->setNameFilters(filters);
  // The type last saved, in an earlier program run too; XML at first.
  const auto stored = ProgramSettings();
  bool known = false;
  const int type = stored->value(kExportTypeKey).toInt(&known);
  const size_t chosen =
      known && type >= 0 && size_t(type) < kExportFilters.size() ? size_t(type) : 0;
  save_dialog_->selectNameFilter(filters[qsizetype(chosen)]);
  save_dialog_->setDefaultSuffix(U(kExportFilters[chosen].suffix));
  save_dialog_->selectFile(U(kSaveDialogFileName));
  save_dialog_->setSizeGripEnabled(true);
  const QString folder = stored->value(kExportFolderKey).toString();
  if (!folder.isEmpty() && QFileInfo(folder).isDir()) save_dialog_->setDirectory(folder);
  connect(save_dialog_, &QFileDialog::filterSelected, this, &ExportCommand::TypeChanged);
}

bool ExportCommand::Export(const ResultTable& table, SellerColumns seller, const Written& written) {
  if (table.empty()) {
    dialogs_.Inform(&window_, U(kApplicationTitle), U(kNothingToExportText));
    return false;
  }
  if (!dialogs_.ExecSaveDialog(*save_dialog_)) return false;
  const QStringList files = save_dialog_->selectedFiles();
  if (files.isEmpty() || files.front().isEmpty()) return false;

  size_t type = 0;
  const QString filter = save_dialog_->selectedNameFilter();
  for (size_t i = 0; i < kExportFilters.size(); ++i)
    if (filter == U(kExportFilters[i].filter)) type = i;

  // The dialog opens in this folder, with this type, next time, also in the next program
  // run.
  {
    const auto stored = ProgramSettings();
    stored->setValue(kExportFolderKey, QFileInfo(files.front()).absolutePath());
    stored->setValue(kExportTypeKey, static_cast<int>(type));
  }

  // The file name reaches the writer as the system spells it, and so comes back in the
  // reason of a failure.
  if (const auto error =
          ExportFile(table, seller, kExportFilters[type].choice, SystemFileName(files.front()))) {
    dialogs_.ShowError(&window_, U(kApplicationTitle), SystemFileMessage(*error));
    return false;
  }
  const QFileInfo saved(files.front());
  const QString path = QDir::toNativeSeparators(saved.absoluteFilePath());
  written(path);
  if (dialogs_.InformWithAction(&window_, U(kApplicationTitle), U(kSavedText) + u'\n' + path,
                                U(kOpenFolderCaption)))
    OpenOrWarn(dialogs_, &window_, QUrl::fromLocalFile(saved.absolutePath()));
  return true;
}

void ExportCommand::TypeChanged(const QString& filter) {
  for (const ExportFilter& type : kExportFilters)
    if (filter == U(type.filter)) save_dialog_->setDefaultSuffix(U(type.suffix));
}

}  // namespace ovrindle
