// The rows as an Excel workbook (libxlsxwriter): one sheet, numbers as numbers.

#include "export/xlsx.h"

#include <xlsxwriter.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "export/write_file.h"

namespace ovrindle {
namespace {

// Whether libxlsxwriter writes the character as an escape "_xHHHH_" of its own: the
// control characters other than tab and line feed (of which the cells keep only the
// carriage return).
bool WrittenAsEscape(char c) {
  const auto byte = static_cast<unsigned char>(c);
  return byte >= 0x01 && byte < 0x20 && c != '\t' && c != '\n';
}

// A workbook reads "_xHHHH_" in a text as the character U+HHHH. A text that holds such a
// sequence literally gets its underscore written as "_x005F_", so a reader shows it as it
// was; so does "_xHHHH" before a character libxlsxwriter writes as an escape, whose leading
// underscore would complete the sequence ("_xA999" and a carriage return would read back as
// U+A999 and "x000D_").
std::string KeepUnderscores(std::string_view text) {
  auto hex = [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; };
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '_' && i + 6 < text.size() && (text[i + 1] == 'x' || text[i + 1] == 'X') &&
        hex(text[i + 2]) && hex(text[i + 3]) && hex(text[i + 4]) && hex(text[i + 5]) &&
        (text[i + 6] == '_' || WrittenAsEscape(text[i + 6])))
      out += "_x005F_";
    else
      out += text[i];
  }
  return out;
}

// The sheet's name, as Chinese spreadsheet users name a list of products.
constexpr const char* kSheetName = "商品";
// Excel's limits: characters in a cell, bytes in a link, links in a sheet.
constexpr size_t kMaxCellChars = 32767;
constexpr size_t kMaxLinkLength = 2079;
constexpr size_t kMaxLinks = 65530;

constexpr double kMinColumnWidth = 6;
constexpr double kMaxColumnWidth = 60;

bool IsDigits(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// A price of digits with at most two decimals is a number; anything else stays text.
bool IsPrice(std::string_view s) {
  const size_t point = s.find('.');
  const std::string_view whole = s.substr(0, point);
  if (whole.empty() || whole.size() > 12 || !IsDigits(whole)) return false;
  if (point == std::string_view::npos) return true;
  const std::string_view decimals = s.substr(point + 1);
  return !decimals.empty() && decimals.size() <= 2 && IsDigits(decimals);
}

// A seller's credit is a whole number (up to 12 digits); anything else stays text.
bool IsCredit(std::string_view s) {
  return !s.empty() && s.size() <= 12 && IsDigits(s);
}

bool IsLink(const std::string& s) {
  return s.size() <= kMaxLinkLength && (s.rfind("http://", 0) == 0 || s.rfind("https://", 0) == 0);
}

bool IsContinuation(char c) {
  return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

// Display width in a spreadsheet column: wide (East Asian) characters take two.
size_t DisplayWidth(const std::string& utf8) {
  size_t width = 0;
  for (char c : utf8) {
    if (IsContinuation(c)) continue;
    width += static_cast<unsigned char>(c) >= 0xE0 ? 2 : 1;
  }
  return width;
}

// Cuts text longer than a cell holds, visibly, at a character's start.
void FitCell(std::string& utf8) {
  size_t chars = 0;
  for (size_t i = 0; i < utf8.size(); ++i) {
    if (IsContinuation(utf8[i])) continue;
    if (++chars == kMaxCellChars) {
      utf8.resize(i);
      utf8 += "…";
      return;
    }
  }
}

std::string Reason(lxw_error error) {
  return lxw_strerror(error);
}

struct WorkbookCloser {
  void operator()(lxw_workbook* w) const { workbook_close(w); }
};

}  // namespace

ExportedBytes XlsxBytes(const ResultTable& table, std::span<const ColumnInfo> columns) {
  const ScratchFile scratch;
  if (scratch.name().empty()) return {{}, std::strerror(scratch.error())};

  // Rows go out to libxlsxwriter's temporary file as they are written, so a long run is
  // not held in memory a second time.
  lxw_workbook_options options{};
  options.constant_memory = LXW_TRUE;
  options.tmpdir = const_cast<char*>(scratch.folder());
  std::unique_ptr<lxw_workbook, WorkbookCloser> owned(
      workbook_new_opt(scratch.name().c_str(), &options));
  lxw_workbook* book = owned.get();
  if (!book) return {{}, Reason(LXW_ERROR_CREATING_XLSX_FILE)};
  lxw_worksheet* sheet = workbook_add_worksheet(book, kSheetName);
  lxw_format* header = workbook_add_format(book);
  format_set_bold(header);
  lxw_format* price = workbook_add_format(book);
  format_set_num_format(price, "0.00");
  lxw_format* text = workbook_add_format(book);
  format_set_num_format(text, "@");  // typed-over cells stay text too
  lxw_format* link = workbook_get_default_url_format(book);
  if (!sheet || !header || !price || !text) return {{}, Reason(LXW_ERROR_MEMORY_MALLOC_FAILED)};

  std::array<size_t, kResultCells> widths{};
  for (size_t c = 0; c < columns.size(); ++c) {
    worksheet_write_string(sheet, 0, static_cast<lxw_col_t>(c), columns[c].caption, header);
    widths[c] = DisplayWidth(columns[c].caption);
  }
  size_t links = 0;
  for (size_t r = 0; r < table.size(); ++r) {
    const auto row = static_cast<lxw_row_t>(r + 1);
    for (size_t c = 0; c < columns.size(); ++c) {
      const auto col = static_cast<lxw_col_t>(c);
      const ColumnInfo& column = columns[c];
      std::string value = XmlCellText(table[r].cell(column.column));
      FitCell(value);
      widths[c] = std::max(widths[c], DisplayWidth(value));
      lxw_error written = LXW_ERROR_PARAMETER_VALIDATION;
      if (column.column == Column::Price && IsPrice(value)) {
        written =
            worksheet_write_number(sheet, row, col, std::strtod(value.c_str(), nullptr), price);
      } else if (column.column == Column::Credit && IsCredit(value)) {
        written =
            worksheet_write_number(sheet, row, col, std::strtod(value.c_str(), nullptr), nullptr);
      } else if (column.link && links < kMaxLinks && IsLink(value)) {
        written = worksheet_write_url_opt(sheet, row, col, value.c_str(), link,
                                          KeepUnderscores(value).c_str(), nullptr);
        links += written == LXW_NO_ERROR;
      }
      if (written != LXW_NO_ERROR)
        written = worksheet_write_string(sheet, row, col, KeepUnderscores(value).c_str(), text);
      if (written != LXW_NO_ERROR) return {{}, Reason(written)};
    }
  }
  for (size_t c = 0; c < columns.size(); ++c) {
    const double width =
        std::clamp(static_cast<double>(widths[c]) + 2, kMinColumnWidth, kMaxColumnWidth);
    worksheet_set_column(sheet, static_cast<lxw_col_t>(c), static_cast<lxw_col_t>(c), width,
                         nullptr);
  }
  worksheet_freeze_panes(sheet, 1, 0);
  // A filter on every caption of the header row, over all the rows written.
  worksheet_autofilter(sheet, 0, 0, static_cast<lxw_row_t>(table.size()),
                       static_cast<lxw_col_t>(columns.size() - 1));

  const lxw_error closed = workbook_close(owned.release());
  if (closed != LXW_NO_ERROR) return {{}, Reason(closed)};
  ExportedBytes out;
  if (const int error = scratch.Read(out.bytes)) return {{}, std::strerror(error)};
  return out;
}

}  // namespace ovrindle
