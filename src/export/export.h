#pragma once
// The export forms of the result table: XML, CSV and JSON in GBK (the program's own, and
// the defaults), the same three in UTF-8, and an Excel workbook; and the whole-or-nothing
// file write behind them.

#include <optional>
#include <string>

#include "collect/result_table.h"

namespace ovrindle {

enum class ExportFormat {
  Xml,   // declared as gb2312 in GBK, as UTF-8 in UTF-8
  Csv,   // GBK: the rows alone, each cell followed by a comma; UTF-8: a byte-order mark,
         // a caption row, and no comma after a line's last cell
  Json,  // without a byte-order mark in either
  Xlsx,  // an Office Open XML workbook: UTF-8 inside whatever the encoding, as xlsx requires
};

enum class ExportEncoding { Gbk, Utf8 };

// What an export writes: a format, and the encoding of its text.
struct ExportChoice {
  ExportFormat format = ExportFormat::Xml;
  ExportEncoding encoding = ExportEncoding::Gbk;

  bool operator==(const ExportChoice&) const = default;
};

// Whether the seller's columns (see ColumnInfo::seller) are written.
enum class SellerColumns { Without, With };

// The contents of an export file. Only the workbook can fail to be made (it is assembled
// through temporary files); then `error` gives the system's reason and `bytes` is empty.
struct ExportedBytes {
  std::string bytes;
  std::optional<std::string> error;
};

ExportedBytes ExportBytes(const ResultTable& table, SellerColumns seller, ExportChoice choice);

// Writes the export to `path` (see WriteFileWhole). Returns the error, with the system's
// reason, when the file cannot be written; the old file is then untouched.
std::optional<std::string> ExportFile(const ResultTable& table, SellerColumns seller,
                                      ExportChoice choice, const std::string& path);

}  // namespace ovrindle
