#pragma once
// The export forms of the result table: XML, CSV and JSON in GBK (the program's own, and
// the defaults), the same three in UTF-8, and an Excel workbook; and the whole-or-nothing
// file write behind them.

#include <optional>
#include <string>

#include "collect/result_table.h"

namespace ovrindle {

// In the order the window's save dialog offers them.
enum class ExportFormat {
  Xml,       // GBK, declared gb2312
  Csv,       // GBK
  Json,      // GBK
  Xlsx,      // Office Open XML workbook (UTF-8 inside, as the format requires)
  CsvUtf8,   // with a byte-order mark
  JsonUtf8,  // no byte-order mark
  XmlUtf8,
};

// Whether cells 4..7 (the seller's name, credit, location and shop link) are written.
enum class SellerColumns { Without, With };

// The contents of an export file. Only the workbook can fail to be made (it is assembled
// through temporary files); then `error` gives the system's reason and `bytes` is empty.
struct ExportedBytes {
  std::string bytes;
  std::optional<std::string> error;
};

ExportedBytes ExportBytes(const ResultTable& table, SellerColumns seller, ExportFormat format);

// Writes the export to `path` (see WriteFileWhole). Returns the error, with the system's
// reason, when the file cannot be written; the old file is then untouched.
std::optional<std::string> ExportFile(const ResultTable& table, SellerColumns seller,
                                      ExportFormat format, const std::string& path);

}  // namespace ovrindle
