#pragma once
// The export command: the save dialog (its file types, and the type and folder last saved,
// kept between program runs), the export itself, and the boxes around it.

#include <QObject>
#include <array>
#include <functional>

#include "export/export.h"

class QFileDialog;
class QString;
class QWidget;

namespace ovrindle {

class Dialogs;

inline constexpr const char* kSavedText = "保存完毕啦！！！！！";
inline constexpr const char* kSaveDialogTitle = "导出文件";
inline constexpr const char* kSaveDialogFileName = "taoke";
// A file type the save dialog offers: its filter's text, the default extension it sets,
// and the export it makes.
struct ExportFilter {
  const char* filter;
  const char* suffix;
  ExportChoice choice;
};
// In the order the dialog lists them; the type last saved is kept as its place here.
inline constexpr std::array<ExportFilter, 7> kExportFilters = {{
    {"XML (*.xml)", "xml", {ExportFormat::Xml, ExportEncoding::Gbk}},
    {"CSV (*.csv)", "csv", {ExportFormat::Csv, ExportEncoding::Gbk}},
    {"JSON (*.json)", "json", {ExportFormat::Json, ExportEncoding::Gbk}},
    {"Excel 工作簿 (*.xlsx)", "xlsx", {ExportFormat::Xlsx, ExportEncoding::Utf8}},
    {"CSV UTF-8 (*.csv)", "csv", {ExportFormat::Csv, ExportEncoding::Utf8}},
    {"JSON UTF-8 (*.json)", "json", {ExportFormat::Json, ExportEncoding::Utf8}},
    {"XML UTF-8 (*.xml)", "xml", {ExportFormat::Xml, ExportEncoding::Utf8}},
}};
// After a save: the saved text, the file underneath, and a button that opens its folder.
inline constexpr const char* kOpenFolderCaption = "打开文件夹";
// Export with nothing to export.
inline constexpr const char* kNothingToExportText = "表格中还没有数据，没有可导出的内容。";

class ExportCommand : public QObject {
  Q_OBJECT

 public:
  // The save dialog is a child of `window` ("saveDialog"), and the boxes are the window's.
  ExportCommand(QWidget& window, Dialogs& dialogs);

  // Called with the file's absolute path once it is written, before the saved box shows.
  using Written = std::function<void(const QString& file)>;
  // Exports `table` to the file the save dialog chooses; true when a file was written.
  bool Export(const ResultTable& table, SellerColumns seller, const Written& written);

 private:
  void TypeChanged(const QString& filter);

  QWidget& window_;
  Dialogs& dialogs_;
  QFileDialog* save_dialog_ = nullptr;
};

}  // namespace ovrindle
