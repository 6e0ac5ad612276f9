#pragma once
// The three export formats of the result table (XML, CSV, JSON), all GBK text, and the
// whole-or-nothing file write behind them.

#include <optional>
#include <string>

#include "collect/result_table.h"

namespace ovrindle {

enum class ExportFormat { Xml, Csv, Json };

// The file contents of each format. Cells 4..7 (the seller's) are written only when
// with_seller is set.
std::string ExportXmlBytes(const ResultTable& table, bool with_seller);
std::string ExportCsvBytes(const ResultTable& table, bool with_seller);
std::string ExportJsonBytes(const ResultTable& table, bool with_seller);
std::string ExportBytes(const ResultTable& table, bool with_seller, ExportFormat format);

// Write the format to `path`, replacing any earlier content. Returns the error (with the
// system's reason) when the file cannot be written; the old file is then untouched.
std::optional<std::string> ExportXml(const ResultTable& table, bool with_seller,
                                     const std::string& path);
std::optional<std::string> ExportCsv(const ResultTable& table, bool with_seller,
                                     const std::string& path);
std::optional<std::string> ExportJson(const ResultTable& table, bool with_seller,
                                      const std::string& path);
std::optional<std::string> ExportFile(const ResultTable& table, bool with_seller,
                                      ExportFormat format, const std::string& path);

// Writes bytes to path whole or not at all: a temporary file in the same folder, flushed,
// then renamed over the target. Returns the error with the system's reason.
std::optional<std::string> WriteFileWhole(const std::string& path, const std::string& bytes);

}  // namespace ovrindle
