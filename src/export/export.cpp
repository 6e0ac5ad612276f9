// Export files: the rows as XML, CSV or JSON in GBK or UTF-8, or a workbook, written whole.

#include "export/export.h"

#include <libxml/xmlwriter.h>

#include <array>
#include <memory>
#include <span>

#include "export/write_file.h"
#include "export/xlsx.h"
#include "export/xml_encoding.h"
#include "text/escape.h"
#include "text/gbk.h"

namespace ovrindle {
namespace {

constexpr const char* kByteOrderMark = "\xEF\xBB\xBF";

using Columns = std::span<const ColumnInfo>;

enum class GbkPiece { Ascii, Whole, Stray };

// True for the bytes from 0x80 up that the GBK decoder reads as a character by themselves
// (glibc's CP936 has the euro sign at 0x80).
bool IsSingleByteChar(unsigned char c) {
  static const std::array<bool, 256> single = [] {
    std::array<bool, 256> table{};
    for (int b = 0x80; b < 0x100; ++b)
      table[static_cast<size_t>(b)] = IsValidGbk(std::string(1, static_cast<char>(b)));
    return table;
  }();
  return single[c];
}

// Calls visit(bytes, piece) for each character of s as a GBK decoder (glibc's CP936, as
// GbkToUtf8 uses) splits it: ASCII bytes, the other whole characters, and stray bytes that
// begin no whole character, which the decoder passes over one at a time.
template <typename Visit>
void ForEachGbkChar(std::string_view s, Visit visit) {
  const bool valid = IsValidGbk(s);
  for (size_t i = 0; i < s.size();) {
    const auto c = static_cast<unsigned char>(s[i]);
    size_t length = 1;
    GbkPiece piece = GbkPiece::Stray;
    if (c < 0x80) {
      piece = GbkPiece::Ascii;
    } else if (IsSingleByteChar(c)) {
      piece = GbkPiece::Whole;
    } else if (i + 1 < s.size() && (valid || IsValidGbk(s.substr(i, 2)))) {
      piece = GbkPiece::Whole;
      length = 2;
    }
    visit(s.substr(i, length), piece);
    i += length;
  }
}

struct WriterDeleter {
  void operator()(xmlTextWriter* w) const { xmlFreeTextWriter(w); }
};
struct BufferDeleter {
  void operator()(xmlBuffer* b) const { xmlBufferFree(b); }
};

// libxml2 writes the document in the declared encoding: characters that encoding lacks
// become character references.
std::string XmlBytes(const ResultTable& table, Columns columns, const char* encoding) {
  RegisterXmlGb2312Encoding();
  std::unique_ptr<xmlBuffer, BufferDeleter> buffer(xmlBufferCreate());
  std::unique_ptr<xmlTextWriter, WriterDeleter> writer(xmlNewTextWriterMemory(buffer.get(), 0));
  if (!buffer || !writer) return {};
  xmlTextWriter* w = writer.get();
  auto name = [](const char* s) { return reinterpret_cast<const xmlChar*>(s); };
  xmlTextWriterStartDocument(w, "1.0", encoding, nullptr);
  xmlTextWriterStartElement(w, name("rep"));
  xmlTextWriterWriteElement(w, name("total"), name(std::to_string(table.size()).c_str()));
  xmlTextWriterStartElement(w, name("items"));
  for (const ResultRow& row : table.rows()) {
    xmlTextWriterStartElement(w, name("item"));
    for (const ColumnInfo& column : columns) {
      const std::string text = XmlCellText(row.cell(column.column));
      xmlTextWriterWriteElement(w, name(column.key), name(text.c_str()));
    }
    xmlTextWriterEndElement(w);
  }
  xmlTextWriterEndElement(w);
  xmlTextWriterEndElement(w);
  xmlTextWriterEndDocument(w);
  writer.reset();  // flushes the encoder into the buffer
  std::string xml(reinterpret_cast<const char*>(xmlBufferContent(buffer.get())),
                  static_cast<size_t>(xmlBufferLength(buffer.get())));
  KeepGb2312NameAsAsked(xml);
  return xml;
}

void AppendCsvCell(std::string& out, const std::string& cell) {
  // A cell that a spreadsheet would read as a formula is kept as text.
  const bool guard = !cell.empty() && (cell[0] == '=' || cell[0] == '+' || cell[0] == '-' ||
                                       cell[0] == '@' || cell[0] == '\t' || cell[0] == '\r');
  if (cell.find_first_of(",\"\r\n") == std::string::npos) {
    if (guard) out += '\'';
    out += cell;
    return;
  }
  out += '"';
  if (guard) out += '\'';
  for (char c : cell) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
}

// The GBK CSV is the program's own form, which other tools read as it is: no caption row,
// and a comma after every cell, the last one too.
std::string GbkCsvBytes(const ResultTable& table, Columns columns) {
  std::string out;
  for (const ResultRow& row : table.rows()) {
    for (const ColumnInfo& column : columns) {
      AppendCsvCell(out, row.cell(column.column));
      out += ',';
    }
    out += "\r\n";
  }
  return out;
}

// The UTF-8 CSV is for spreadsheets (Excel, WPS): the byte-order mark that tells them the
// encoding, a caption row naming the columns as the table and the workbook do, and the
// cells separated by commas, none after the last, so no empty column follows.
std::string Utf8CsvBytes(const ResultTable& table, Columns columns) {
  std::string out = kByteOrderMark;
  auto line = [&out, columns](auto cell_of) {
    const char* separator = "";
    for (const ColumnInfo& column : columns) {
      out += separator;
      separator = ",";
      AppendCsvCell(out, cell_of(column));
    }
    out += "\r\n";
  };
  line([](const ColumnInfo& column) { return std::string(column.caption); });
  for (const ResultRow& row : table.rows())
    line([&row](const ColumnInfo& column) { return GbkToUtf8(row.cell(column.column)); });
  return out;
}

void AppendJsonAscii(std::string& out, char ch) {
  const auto c = static_cast<unsigned char>(ch);
  if (c >= 0x20) {
    if (c == '"' || c == '\\') out += '\\';
    out += ch;
    return;
  }
  switch (c) {
    case '\b':
      out += "\\b";
      break;
    case '\f':
      out += "\\f";
      break;
    case '\n':
      out += "\\n";
      break;
    case '\r':
      out += "\\r";
      break;
    case '\t':
      out += "\\t";
      break;
    default:
      out += "\\u00";
      AppendHex(out, c, HexDigits::kLower);
  }
}

// The cell's bytes as they stand, split as a GBK reader splits them, so that a quotation
// mark or reverse solidus is escaped exactly when the reader sees one. A stray byte would
// make the reader pair or drop bytes unpredictably; it is written as U+FFFD.
void AppendJsonGbk(std::string& out, const std::string& gbk) {
  ForEachGbkChar(gbk, [&](std::string_view ch, GbkPiece piece) {
    switch (piece) {
      case GbkPiece::Ascii:
        AppendJsonAscii(out, ch[0]);
        break;
      case GbkPiece::Whole:
        out += ch;
        break;
      case GbkPiece::Stray:
        out += "\\ufffd";
        break;
    }
  });
}

void AppendJsonUtf8(std::string& out, const std::string& gbk) {
  for (char ch : GbkToUtf8(gbk)) AppendJsonAscii(out, ch);
}

std::string JsonBytes(const ResultTable& table, Columns columns, ExportEncoding text) {
  std::string out = R"({"rep":{"items":{"item":[)";
  bool first = true;
  for (const ResultRow& row : table.rows()) {
    if (!first) out += ',';
    first = false;
    const char* opening = "{\"";
    for (const ColumnInfo& column : columns) {
      out += opening;
      opening = ",\"";
      out += column.key;
      out += "\":\"";
      const std::string& cell = row.cell(column.column);
      if (text == ExportEncoding::Utf8)
        AppendJsonUtf8(out, cell);
      else
        AppendJsonGbk(out, cell);
      out += '"';
    }
    out += '}';
  }
  out += R"(]},"total":)" + std::to_string(table.size()) + "}}\r\n";
  return out;
}

}  // namespace

std::string XmlCellText(const std::string& gbk) {
  std::string utf8 = GbkToUtf8(gbk);
  std::erase_if(utf8, [](char ch) {
    const auto c = static_cast<unsigned char>(ch);
    return c < 0x20 && c != '\t' && c != '\n' && c != '\r';
  });
  return utf8;
}

ExportedBytes ExportBytes(const ResultTable& table, SellerColumns seller, ExportChoice choice) {
  // The seller's columns come last: without them, the row is cut short.
  const Columns columns = seller == SellerColumns::With
                              ? Columns(kColumnInfo)
                              : Columns(kColumnInfo).first(kProductColumns);
  const ExportEncoding text = choice.encoding;
  switch (choice.format) {
    case ExportFormat::Xml:
      return {XmlBytes(table, columns, text == ExportEncoding::Utf8 ? "UTF-8" : "gb2312"),
              std::nullopt};
    case ExportFormat::Csv:
      return {
          text == ExportEncoding::Utf8 ? Utf8CsvBytes(table, columns) : GbkCsvBytes(table, columns),
          std::nullopt};
    case ExportFormat::Json:
      return {JsonBytes(table, columns, text), std::nullopt};
    case ExportFormat::Xlsx:
      return XlsxBytes(table, columns);
  }
  return {{}, "unknown export format"};
}

std::optional<std::string> ExportFile(const ResultTable& table, SellerColumns seller,
                                      ExportChoice choice, const std::string& path) {
  const ExportedBytes made = ExportBytes(table, seller, choice);
  if (made.error) return "Cannot write " + path + ": " + *made.error;
  return WriteFileWhole(path, made.bytes);
}

}  // namespace ovrindle
