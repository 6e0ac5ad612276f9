// The three exports of a result table. The XML file parses (libxml2, by its own encoding
// declaration) into the same tree with the same texts; the JSON file, decoded as GBK,
// parses as strict JSON into the same items; the CSV file reads back (RFC 4180 quoting)
// into the same records and fields. Input: a flag (first byte odd: with the seller's
// cells), then the cells, 8 to a row.

#include <libxml/parser.h>
#include <libxml/tree.h>

#include <map>
#include <memory>
#include <vector>

#include "export/export.h"
#include "fuzz_fields.h"
#include "text/gbk.h"

namespace ovrindle::fuzz {
namespace {

// A cell's index picks its name here, for the JSON key and the XML element alike, so the order
// must match the order of Cells. Without the seller's cells only the first four names are
// compared.
constexpr const char* kKeys[kResultCells] = {"title", "price",  "pic_url",  "click",
                                             "nick",  "credit", "location", "shop_click"};
constexpr size_t kMaxRows = 40;

// ---- A strict JSON reader (RFC 8259), over UTF-8.
struct Json {
  // Items and keys run in parallel for an object: the value of keys[i] is items[i]. The other
  // types leave keys empty, which lets a size test on keys double as a type test.
  enum Type { Null, Bool, Number, String, Array, Object } type = Null;
  std::string text;               // a string's value, a number's or literal's spelling
  std::vector<Json> items;        // an array's values, or an object's, in order
  std::vector<std::string> keys;  // an object's keys, one per value
};

// A recursive descent over one cursor. A failure comes back as nullopt through every level, with
// the cursor left where it stopped, so a reader serves for one call of Document. It holds only a
// view, and the text must outlive it; the Json it returns owns its strings.
class JsonReader {
 public:
  explicit JsonReader(std::string_view s) : s_(s) {}
  // The one value of the text, with only white space around it.
  std::optional<Json> Document() {
    std::optional<Json> v = Value();
    Space();
    // A value followed by anything but white space is refused, so "{} x" fails, while the CR LF
    // that ends the file passes.
    if (!v || at_ != s_.size()) return std::nullopt;
    return v;
  }

 private:
  void Space() {
    // Just the four characters JSON allows; isspace would also let vertical tab and form feed
    // through.
    while (at_ < s_.size() &&
           (s_[at_] == ' ' || s_[at_] == '\t' || s_[at_] == '\n' || s_[at_] == '\r'))
      ++at_;
  }
  // White space is skipped even when c is not found; only c itself stays unread, so a caller can
  // try another character next.
  bool Take(char c) {
    Space();
    if (at_ < s_.size() && s_[at_] == c) {
      ++at_;
      return true;
    }
    return false;
  }
  std::optional<Json> Value() {
    // Bounds the recursion, and with it the stack: 64 nested arrays parse, 65 do not. The failing
    // returns skip the decrement below, which does no harm because a failure ends the whole parse.
    if (++depth_ > 64) return std::nullopt;
    Space();
    std::optional<Json> v;
    if (at_ >= s_.size()) return std::nullopt;
    const char c = s_[at_];
    if (c == '{') {
      v = ObjectValue();
    } else if (c == '[') {
      v = ArrayValue();
    } else if (c == '"') {
      // A literal is matched by its first bytes alone. In "truex" the x stays unread, and the
      // caller then fails, as it wants a comma, a closing bracket or the end of the text.
      if (auto str = StringValue()) v = Json{Json::String, *str, {}, {}};
    } else if (s_.substr(at_, 4) == "true" || s_.substr(at_, 4) == "null") {
      v = Json{s_[at_] == 't' ? Json::Bool : Json::Null, std::string(s_.substr(at_, 4)), {}, {}};
      at_ += 4;
    } else if (s_.substr(at_, 5) == "false") {
      v = Json{Json::Bool, "false", {}, {}};
      at_ += 5;
    } else {
      v = NumberValue();
    }
    --depth_;
    return v;
  }
  std::optional<Json> ObjectValue() {
    Json o{Json::Object, {}, {}, {}};
    ++at_;
    if (Take('}')) return o;
    do {
      // StringValue wants the quote right at the cursor and skips nothing itself. After a comma a
      // key must follow, so {"a":1,} fails here on the brace.
      Space();
      auto key = StringValue();
      if (!key || !Take(':')) return std::nullopt;
      auto v = Value();
      if (!v) return std::nullopt;
      // Duplicate keys are kept, so that the counts in CheckJson can expose them.
      o.keys.push_back(*key);
      o.items.push_back(std::move(*v));
    } while (Take(','));
    if (!Take('}')) return std::nullopt;
    return o;
  }
  std::optional<Json> ArrayValue() {
    Json a{Json::Array, {}, {}, {}};
    ++at_;
    if (Take(']')) return a;
    do {
      // In "[1,]" the bracket reaches NumberValue, which finds no digit there and fails, so a
      // trailing comma is refused.
      auto v = Value();
      if (!v) return std::nullopt;
      a.items.push_back(std::move(*v));
    } while (Take(','));
    if (!Take(']')) return std::nullopt;
    return a;
  }
  std::optional<Json> NumberValue() {
    const size_t start = at_;
    auto digits = [&] {
      const size_t from = at_;
      while (at_ < s_.size() && s_[at_] >= '0' && s_[at_] <= '9') ++at_;
      return at_ > from;
    };
    if (at_ < s_.size() && s_[at_] == '-') ++at_;
    // A leading zero stands alone: "012" reads as 0 and leaves "12" for the caller to refuse.
    if (at_ < s_.size() && s_[at_] == '0') {
      ++at_;
    } else if (!digits()) {
      return std::nullopt;
    }
    // The comma operator steps over the dot before digits runs, so "1." fails for want of a
    // fraction.
    if (at_ < s_.size() && s_[at_] == '.' && (++at_, !digits())) return std::nullopt;
    if (at_ < s_.size() && (s_[at_] == 'e' || s_[at_] == 'E')) {
      ++at_;
      if (at_ < s_.size() && (s_[at_] == '+' || s_[at_] == '-')) ++at_;
      if (!digits()) return std::nullopt;
    }
    // The spelling is kept, not a numeric value, so the total must be written exactly as
    // std::to_string writes it: "3.0" does not pass for 3.
    return Json{Json::Number, std::string(s_.substr(start, at_ - start)), {}, {}};
  }
  std::optional<unsigned> Hex4() {
    // The length is tested once for all four digits, which makes the unchecked reads in the loop
    // valid. "20AC" gives 0x20AC.
    if (at_ + 4 > s_.size()) return std::nullopt;
    unsigned v = 0;
    for (int i = 0; i < 4; ++i) {
      const char c = s_[at_++];
      v <<= 4;
      if (c >= '0' && c <= '9')
        v |= unsigned(c - '0');
      else if (c >= 'a' && c <= 'f')
        v |= unsigned(c - 'a' + 10);
      else if (c >= 'A' && c <= 'F')
        v |= unsigned(c - 'A' + 10);
      else
        return std::nullopt;
    }
    return v;
  }
  // Expects a code point up to 0x10FFFF that is no surrogate, which StringValue ensures. For
  // example 0x20AC takes the three-byte branch and gives E2 82 AC.
  static void Utf8(std::string& out, unsigned cp) {
    if (cp < 0x80) {
      out += char(cp);
    } else if (cp < 0x800) {
      out += char(0xC0 | (cp >> 6));
      out += char(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
      out += char(0xE0 | (cp >> 12));
      out += char(0x80 | ((cp >> 6) & 0x3F));
      out += char(0x80 | (cp & 0x3F));
    } else {
      out += char(0xF0 | (cp >> 18));
      out += char(0x80 | ((cp >> 12) & 0x3F));
      out += char(0x80 | ((cp >> 6) & 0x3F));
      out += char(0x80 | (cp & 0x3F));
    }
  }
  std::optional<std::string> StringValue() {
    if (at_ >= s_.size() || s_[at_] != '"') return std::nullopt;
    ++at_;
    std::string out;
    while (at_ < s_.size()) {
      const char c = s_[at_++];
      if (c == '"') return out;
      // Without the cast, bytes from 0x80 up would be negative where char is signed, and all
      // non-ASCII text would be refused as control characters.
      if (static_cast<unsigned char>(c) < 0x20) return std::nullopt;
      if (c != '\\') {
        out += c;
        continue;
      }
      if (at_ >= s_.size()) return std::nullopt;
      const char e = s_[at_++];
      static const std::map<char, char> simple = {{'"', '"'},  {'\\', '\\'}, {'/', '/'},
                                                  {'b', '\b'}, {'f', '\f'},  {'n', '\n'},
                                                  {'r', '\r'}, {'t', '\t'}};
      if (auto it = simple.find(e); it != simple.end()) {
        out += it->second;
        continue;
      }
      if (e != 'u') return std::nullopt;
      auto cp = Hex4();
      if (!cp) return std::nullopt;
      // A high surrogate counts only with a low one right after it. D83D DE00 gives 0x10000 +
      // (0x3D << 10) + 0x200 = 0x1F600. A lone half of either kind is refused.
      if (*cp >= 0xD800 && *cp <= 0xDBFF) {
        if (s_.substr(at_, 2) != "\\u") return std::nullopt;
        at_ += 2;
        auto low = Hex4();
        if (!low || *low < 0xDC00 || *low > 0xDFFF) return std::nullopt;
        *cp = 0x10000 + ((*cp - 0xD800) << 10) + (*low - 0xDC00);
      } else if (*cp >= 0xDC00 && *cp <= 0xDFFF) {
        return std::nullopt;
      }
      Utf8(out, *cp);
    }
    return std::nullopt;
  }

  std::string_view s_;
  // Never passes s_.size(), so the substr calls clip at the end of the text instead of throwing.
  size_t at_ = 0;
  int depth_ = 0;
};

// The first match wins. The pointer leads into o and is good only while o lives.
const Json* Member(const Json& o, std::string_view key) {
  if (o.type != Json::Object) return nullptr;
  for (size_t i = 0; i < o.keys.size(); ++i)
    if (o.keys[i] == key) return &o.items[i];
  return nullptr;
}

// The GBK form is read as a GBK reader would; the UTF-8 form as it stands.
void CheckJson(const std::string& file, const ResultTable& table, int cells, bool gbk = true) {
  FUZZ_EXPECT(file.ends_with("}\r\n"), "JSON file does not end in CR LF");
  // The second byte of a GBK character can be 0x5C, the code of the backslash. Decoding first
  // keeps the parser from taking such a byte for an escape.
  const std::string utf8 = gbk ? GbkToUtf8(file) : file;
  const std::optional<Json> doc = JsonReader(utf8).Document();
  // Broken does not return, so the lines after each FUZZ_EXPECT may rely on what it tested, here
  // on doc holding a value.
  FUZZ_EXPECT(doc.has_value(), "JSON file does not parse: " + Shown(file));
  const Json* rep = Member(*doc, "rep");
  // The key count together with the lookups proves the exact set of keys: no extra and no
  // duplicate fits. The order of "items" and "total" is left open, unlike that of the cells below.
  FUZZ_EXPECT(doc->keys.size() == 1 && rep && rep->keys.size() == 2, "JSON: rep");
  const Json* items = Member(*rep, "items");
  const Json* total = Member(*rep, "total");
  FUZZ_EXPECT(items && items->keys.size() == 1 && total && total->type == Json::Number &&
                  total->text == std::to_string(table.size()),
              "JSON: items and total");
  const Json* item = Member(*items, "item");
  FUZZ_EXPECT(item && item->type == Json::Array && item->items.size() == table.size(),
              "JSON: item count");
  for (size_t r = 0; r < table.size(); ++r) {
    const Json& o = item->items[r];
    FUZZ_EXPECT(o.type == Json::Object && o.keys.size() == size_t(cells), "JSON: item keys");
    for (int i = 0; i < cells; ++i) {
      const std::string expected = GbkToUtf8(table[r].Cells[size_t(i)]);
      const std::string& key = o.keys[size_t(i)];
      const Json& value = o.items[size_t(i)];
      FUZZ_EXPECT(key == kKeys[i] && value.type == Json::String && value.text == expected,
                  "JSON cell " + std::to_string(i) + " of row " + std::to_string(r) + " reads " +
                      Shown(value.text) + " instead of " + Shown(expected));
    }
  }
}

// ---- XML: the tree and its texts.
struct DocDeleter {
  // A libxml2 document owns its nodes, and this releases the whole tree at once.
  void operator()(xmlDoc* d) const { xmlFreeDoc(d); }
};

std::string Name(const xmlNode* n) {
  return reinterpret_cast<const char*>(n->name);
}

std::string Content(const xmlNode* n) {
  // libxml2 hands back an allocated copy that the caller must free, hence the std::string made
  // before xmlFree.
  xmlChar* c = xmlNodeGetContent(n);
  std::string s = c ? reinterpret_cast<const char*>(c) : "";
  xmlFree(c);
  return s;
}

// The children of n, which must all be elements.
std::vector<const xmlNode*> Elements(const xmlNode* n) {
  std::vector<const xmlNode*> out;
  for (const xmlNode* c = n->children; c; c = c->next) {
    // The parser keeps blank text as nodes by default, so even a line break between two elements
    // fails here.
    FUZZ_EXPECT(c->type == XML_ELEMENT_NODE, "XML: a non-element child in " + Name(n));
    out.push_back(c);
  }
  return out;
}

// What an element holding the cell reads: its GBK text as characters, less the control
// characters XML 1.0 cannot carry.
std::string XmlExpected(const std::string& cell) {
  std::string out;
  // Filtering byte by byte is sound in UTF-8, where a byte below 0x20 is a whole character. A CR
  // stays in the expected text although a parser turns a bare CR into LF, so the file has to carry
  // it as a character reference.
  for (char c : GbkToUtf8(cell))
    if (static_cast<unsigned char>(c) >= 0x20 || c == '\t' || c == '\n' || c == '\r') out += c;
  return out;
}

void CheckXml(const std::string& file, const ResultTable& table, int cells) {
  // doc must outlive every node pointer taken below, since they all lead into its tree.
  std::unique_ptr<xmlDoc, DocDeleter> doc(
      xmlReadMemory(file.data(), int(file.size()), nullptr, nullptr, XML_PARSE_NONET));
  FUZZ_EXPECT(doc != nullptr, "XML file does not parse: " + Shown(file));
  const xmlNode* rep = xmlDocGetRootElement(doc.get());
  FUZZ_EXPECT(rep && Name(rep) == "rep", "XML: root");
  const auto top = Elements(rep);
  FUZZ_EXPECT(top.size() == 2 && Name(top[0]) == "total" && Name(top[1]) == "items" &&
                  Content(top[0]) == std::to_string(table.size()),
              "XML: total and items");
  const auto items = Elements(top[1]);
  FUZZ_EXPECT(items.size() == table.size(), "XML: item count");
  for (size_t r = 0; r < table.size(); ++r) {
    FUZZ_EXPECT(Name(items[r]) == "item", "XML: item name");
    const auto fields = Elements(items[r]);
    FUZZ_EXPECT(fields.size() == size_t(cells), "XML: cells of an item");
    for (int i = 0; i < cells; ++i) {
      const std::string expected = XmlExpected(table[r].Cells[size_t(i)]);
      const std::string text = Content(fields[size_t(i)]);
      FUZZ_EXPECT(Name(fields[size_t(i)]) == kKeys[i] && text == expected,
                  "XML cell " + std::to_string(i) + " of row " + std::to_string(r) + " reads " +
                      Shown(text) + " instead of " + Shown(expected));
    }
  }
}

// ---- CSV: records end in CR LF, fields end in commas, a field with a comma, quote, CR or
// LF is quoted with its quotes doubled; a cell a spreadsheet would take for a formula
// (first byte = + - @ tab CR) is written after an apostrophe.
std::optional<std::vector<std::vector<std::string>>> ReadCsv(std::string_view s) {
  std::vector<std::vector<std::string>> records;
  size_t at = 0;
  while (at < s.size()) {
    std::vector<std::string> record;
    for (;;) {
      // A comma always leads to one more field, even an empty one: the record "a,b," reads as "a",
      // "b" and "". An empty file has no records, and the last record needs its CR LF like the
      // others.
      std::string field;
      if (at < s.size() && s[at] == '"') {
        ++at;
        for (;;) {
          if (at >= s.size()) return std::nullopt;
          if (s[at] == '"') {
            // A doubled quote is one quote of the text, and a single one closes the field: "a""b"
            // reads as a"b. After the closing quote only a comma or CR LF is accepted.
            if (at + 1 < s.size() && s[at + 1] == '"') {
              field += '"';
              at += 2;
              continue;
            }
            ++at;
            break;
          }
          field += s[at++];
        }
      } else {
        while (at < s.size() && s[at] != ',' && s[at] != '\r' && s[at] != '\n') {
          // A bare quote in an unquoted field is an error, so a writer that forgets to quote such
          // a cell is caught.
          if (s[at] == '"') return std::nullopt;
          field += s[at++];
        }
      }
      record.push_back(std::move(field));
      if (at < s.size() && s[at] == ',') {
        ++at;
        continue;
      }
      if (s.substr(at, 2) != "\r\n") return std::nullopt;
      at += 2;
      break;
    }
    records.push_back(std::move(record));
  }
  return records;
}

void CheckCsv(const std::string& file, const ResultTable& table, int cells) {
  const auto records = ReadCsv(file);
  FUZZ_EXPECT(records.has_value(), "CSV file does not read back: " + Shown(file));
  FUZZ_EXPECT(records->size() == table.size(), "CSV: record count");
  for (size_t r = 0; r < table.size(); ++r) {
    const auto& record = (*records)[r];
    // Each record ends in a comma after its last cell, so four cells read back as five fields, the
    // last one empty.
    FUZZ_EXPECT(record.size() == size_t(cells) + 1 && record.back().empty(),
                "CSV: fields of record " + std::to_string(r));
    for (int i = 0; i < cells; ++i) {
      // The comparison is on raw GBK bytes. Comma, quote, CR and LF all lie below 0x40, where no
      // second byte of a GBK character falls, so ReadCsv needs no decoding.
      const std::string& cell = table[r].Cells[size_t(i)];
      const bool formula =
          !cell.empty() && std::string_view("=+-@\t\r").find(cell[0]) != std::string_view::npos;
      const std::string expected = formula ? "'" + cell : cell;
      FUZZ_EXPECT(record[size_t(i)] == expected,
                  "CSV cell " + std::to_string(i) + " of row " + std::to_string(r) + " reads " +
                      Shown(record[size_t(i)]) + " instead of " + Shown(expected));
    }
  }
}

// Takes libxml2's messages and drops them; a file that does not parse still shows as a null
// document in CheckXml.
void Quiet(void*, const char*, ...) {}

}  // namespace
}  // namespace ovrindle::fuzz

// libFuzzer calls this once, before the first input.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  xmlInitParser();
  xmlSetGenericErrorFunc(nullptr, ovrindle::fuzz::Quiet);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace ovrindle;
  using namespace ovrindle::fuzz;
  const std::vector<std::string> fields = SplitFields(data, size);
  // SplitFields returns at least one field, so this holds for empty input too, which then means no
  // seller's cells and no rows.
  const std::string& flag = fields[0];
  const bool with_seller = !flag.empty() && (flag[0] & 1);
  // The input has eight cells to a row either way. Without the seller, the last four are still
  // filled in, and the checks then require the exports to leave them out.
  const int cells = with_seller ? 8 : 4;
  ResultTable table;
  for (size_t f = 1; f < fields.size() && table.size() <= kMaxRows; ++f) {
    // Field 0 is the flag, so field 1 opens row 0 and field 9 opens row 1; field 10 is cell 1 of
    // that row. Append has to come first, as the index below would wrap on an empty table.
    if ((f - 1) % kResultCells == 0) table.Append();
    table[table.size() - 1].Cells[(f - 1) % kResultCells] = fields[f];
  }

  const SellerColumns seller = with_seller ? SellerColumns::With : SellerColumns::Without;
  auto bytes = [&](ExportFormat format, ExportEncoding encoding) {
    return ExportBytes(table, seller, {format, encoding}).bytes;
  };
  constexpr auto kGbk = ExportEncoding::Gbk;
  constexpr auto kUtf8 = ExportEncoding::Utf8;
  CheckCsv(bytes(ExportFormat::Csv, kGbk), table, cells);
  CheckXml(bytes(ExportFormat::Xml, kGbk), table, cells);
  CheckXml(bytes(ExportFormat::Xml, kUtf8), table, cells);
  CheckJson(bytes(ExportFormat::Json, kUtf8), table, cells, false);
  // OVRINDLE_FUZZ_SET_ASIDE_JSON=FOLDER keeps a campaign going past a JSON fault that is
  // known and open, saving each input that shows it; CI never sets it.
  static const char* set_aside = std::getenv("OVRINDLE_FUZZ_SET_ASIDE_JSON");
  // Only this check runs with broken invariants set aside. The ones above have finished by then,
  // so a fault in CSV, XML or UTF-8 JSON aborts even when a folder is set.
  SetAside(set_aside, data, size,
           [&] { CheckJson(bytes(ExportFormat::Json, kGbk), table, cells); });
  return 0;
}
