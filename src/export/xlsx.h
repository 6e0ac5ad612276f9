#pragma once
// The result table as an Office Open XML workbook.

#include "export/export.h"

namespace ovrindle {

// A cell's text for the forms built of XML (the XML exports and the workbook): UTF-8,
// bytes that are not GBK as U+FFFD, and without the control characters XML 1.0 forbids
// (all but tab, LF and CR).
std::string XmlCellText(const std::string& gbk);

// The first `cells` columns of every row (4, or 8 with the seller's), below a header row.
ExportedBytes XlsxBytes(const ResultTable& table, int cells);

}  // namespace ovrindle
