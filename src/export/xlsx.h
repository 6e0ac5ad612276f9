#pragma once
// The result table as an Office Open XML workbook.

#include <span>

#include "export/export.h"

namespace ovrindle {

// A cell's text for the forms built of XML (the XML exports and the workbook): UTF-8,
// bytes that are not GBK as U+FFFD, and without the control characters XML 1.0 forbids
// (all but tab, LF and CR).
std::string XmlCellText(const std::string& gbk);

// The given columns of every row, below a header row of their captions.
ExportedBytes XlsxBytes(const ResultTable& table, std::span<const ColumnInfo> columns);

}  // namespace ovrindle
