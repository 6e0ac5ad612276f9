#include "export/export.h"

#include <libxml/xmlwriter.h>

#include <memory>

#include "text/gbk.h"
#ifdef _WIN32
#include "export/xml_encoding.h"
#endif

namespace ovrindle {
namespace {

constexpr const char* kKeys[kResultCells] = {"title", "price",  "pic_url",  "click",
                                             "nick",  "credit", "location", "shop_click"};

int CellCount(bool with_seller) {
  return with_seller ? 8 : 4;
}

bool IsLeadByte(unsigned char c) {
  return c >= 0x81 && c <= 0xFE;
}
bool IsTrailByte(unsigned char c) {
  return c >= 0x40 && c <= 0xFE && c != 0x7F;
}

// Calls visit(bytes, is_double) for each GBK character of s; a byte that does not start a
// whole double-byte character is visited alone.
template <typename Visit>
void ForEachGbkChar(const std::string& s, Visit visit) {
  for (size_t i = 0; i < s.size(); ++i) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (IsLeadByte(c) && i + 1 < s.size() && IsTrailByte(static_cast<unsigned char>(s[i + 1]))) {
      visit(std::string_view(s).substr(i, 2), true);
      ++i;
    } else {
      visit(std::string_view(s).substr(i, 1), false);
    }
  }
}

// XML 1.0 allows tab, LF and CR among the control characters; the rest must go.
std::string XmlText(const std::string& gbk) {
  std::string utf8 = GbkToUtf8(gbk);
  std::string out;
  out.reserve(utf8.size());
  for (char ch : utf8) {
    const auto c = static_cast<unsigned char>(ch);
    if (c < 0x20 && c != '\t' && c != '\n' && c != '\r') continue;
    out += ch;
  }
  return out;
}

struct WriterDeleter {
  void operator()(xmlTextWriter* w) const { xmlFreeTextWriter(w); }
};
struct BufferDeleter {
  void operator()(xmlBuffer* b) const { xmlBufferFree(b); }
};

std::string CsvCell(const std::string& cell) {
  std::string value;
  // A cell that a spreadsheet would read as a formula is kept as text.
  if (!cell.empty() && (cell[0] == '=' || cell[0] == '+' || cell[0] == '-' || cell[0] == '@' ||
                        cell[0] == '\t' || cell[0] == '\r'))
    value = "'";
  value += cell;
  if (value.find_first_of(",\"\r\n") == std::string::npos) return value;
  std::string quoted = "\"";
  for (char c : value) {
    if (c == '"') quoted += '"';
    quoted += c;
  }
  return quoted + "\"";
}

void AppendJsonString(std::string& out, const std::string& gbk) {
  static const char kHex[] = "0123456789abcdef";
  ForEachGbkChar(gbk, [&](std::string_view ch, bool is_double) {
    const auto c = static_cast<unsigned char>(ch[0]);
    if (is_double || c >= 0x20) {
      if (!is_double && (c == '"' || c == '\\')) out += '\\';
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
        out += kHex[c >> 4];
        out += kHex[c & 15];
    }
  });
}

}  // namespace

std::string ExportXmlBytes(const ResultTable& table, bool with_seller) {
#ifdef _WIN32
  RegisterXmlGb2312Encoding();
#endif
  std::unique_ptr<xmlBuffer, BufferDeleter> buffer(xmlBufferCreate());
  std::unique_ptr<xmlTextWriter, WriterDeleter> writer(xmlNewTextWriterMemory(buffer.get(), 0));
  if (!buffer || !writer) return {};
  xmlTextWriter* w = writer.get();
  auto name = [](const char* s) { return reinterpret_cast<const xmlChar*>(s); };
  xmlTextWriterStartDocument(w, "1.0", "gb2312", nullptr);
  xmlTextWriterStartElement(w, name("rep"));
  xmlTextWriterWriteElement(w, name("total"), name(std::to_string(table.size()).c_str()));
  xmlTextWriterStartElement(w, name("items"));
  for (const ResultRow& row : table.rows()) {
    xmlTextWriterStartElement(w, name("item"));
    for (int i = 0; i < CellCount(with_seller); ++i) {
      const std::string text = XmlText(row.Cells[static_cast<size_t>(i)]);
      xmlTextWriterWriteElement(w, name(kKeys[i]), name(text.c_str()));
    }
    xmlTextWriterEndElement(w);
  }
  xmlTextWriterEndElement(w);
  xmlTextWriterEndElement(w);
  xmlTextWriterEndDocument(w);
  writer.reset();  // flushes the encoder into the buffer
  std::string xml(reinterpret_cast<const char*>(xmlBufferContent(buffer.get())),
                  static_cast<size_t>(xmlBufferLength(buffer.get())));
#ifdef _WIN32
  KeepGb2312NameAsAsked(xml);
#endif
  return xml;
}

std::string ExportCsvBytes(const ResultTable& table, bool with_seller) {
  std::string out;
  for (const ResultRow& row : table.rows()) {
    for (int i = 0; i < CellCount(with_seller); ++i) {
      out += CsvCell(row.Cells[static_cast<size_t>(i)]);
      out += ',';
    }
    out += "\r\n";
  }
  return out;
}

std::string ExportJsonBytes(const ResultTable& table, bool with_seller) {
  std::string out = R"({"rep":{"items":{"item":[)";
  bool first = true;
  for (const ResultRow& row : table.rows()) {
    if (!first) out += ',';
    first = false;
    for (int i = 0; i < CellCount(with_seller); ++i) {
      out += i == 0 ? "{\"" : ",\"";
      out += kKeys[i];
      out += "\":\"";
      AppendJsonString(out, row.Cells[static_cast<size_t>(i)]);
      out += '"';
    }
    out += '}';
  }
  out += R"(]},"total":)" + std::to_string(table.size()) + "}}\r\n";
  return out;
}

std::optional<std::string> ExportXml(const ResultTable& table, bool with_seller,
                                     const std::string& path) {
  return WriteFileWhole(path, ExportXmlBytes(table, with_seller));
}

std::optional<std::string> ExportCsv(const ResultTable& table, bool with_seller,
                                     const std::string& path) {
  return WriteFileWhole(path, ExportCsvBytes(table, with_seller));
}

std::optional<std::string> ExportJson(const ResultTable& table, bool with_seller,
                                      const std::string& path) {
  return WriteFileWhole(path, ExportJsonBytes(table, with_seller));
}

std::string ExportBytes(const ResultTable& table, bool with_seller, ExportFormat format) {
  switch (format) {
    case ExportFormat::Xml: return ExportXmlBytes(table, with_seller);
    case ExportFormat::Csv: return ExportCsvBytes(table, with_seller);
    case ExportFormat::Json: return ExportJsonBytes(table, with_seller);
  }
  return {};
}

std::optional<std::string> ExportFile(const ResultTable& table, bool with_seller,
                                      ExportFormat format, const std::string& path) {
  return WriteFileWhole(path, ExportBytes(table, with_seller, format));
}

}  // namespace ovrindle
