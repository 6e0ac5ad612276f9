#include "export/export.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>

#include "support/files.h"
#include "support/named_cases.h"
#include "support/pages.h"
#include "text/escape.h"
#include "text/gbk.h"

namespace ovrindle {
namespace {

using testing_support::PrintTo;

namespace fs = std::filesystem;
using enum SellerColumns;
using testing_support::ReadFile;
using testing_support::TempDir;

// The seven forms the program writes.
constexpr ExportChoice kXml{ExportFormat::Xml, ExportEncoding::Gbk};
constexpr ExportChoice kCsv{ExportFormat::Csv, ExportEncoding::Gbk};
constexpr ExportChoice kJson{ExportFormat::Json, ExportEncoding::Gbk};
constexpr ExportChoice kXlsx{ExportFormat::Xlsx, ExportEncoding::Utf8};
constexpr ExportChoice kCsvUtf8{ExportFormat::Csv, ExportEncoding::Utf8};
constexpr ExportChoice kJsonUtf8{ExportFormat::Json, ExportEncoding::Utf8};
constexpr ExportChoice kXmlUtf8{ExportFormat::Xml, ExportEncoding::Utf8};

std::string Bytes(const ResultTable& table, SellerColumns seller, ExportChoice format) {
  const ExportedBytes made = ExportBytes(table, seller, format);
  EXPECT_FALSE(made.error) << *made.error;
  return made.bytes;
}

void AppendRow(ResultTable& t, const std::array<std::string, kResultCells>& cells) {
  const size_t r = t.Append();
  t[r].Cells = cells;
  t[r].Sequence = std::to_string(r + 1);
}

// The table behind the golden files in fixtures/export.
ResultTable ThreeRows() {
  ResultTable t;
  AppendRow(t, {Gbk("Nokia 手机, 正品"), "12.50", "http://img.example/i1/a.jpg",
                "http://s.click.example/t?e=1&pid=mm_123", Gbk("小店"), "12", Gbk("浙江 杭州"),
                "http://s.click.example/s?pid=123"});
  AppendRow(t, {"=SUM(A1)", "say \"hi\"", " ", " ", " ", " ", " ", " "});
  AppendRow(t, {Gbk("乗") + "\\\t" + Gbk("镕"), "-1", "@x", "\x01", " ", " ", " ", " "});
  return t;
}

struct GoldenCase {
  const char* name;
  ExportChoice format;
  SellerColumns seller;
  const char* file;
};

class GoldenTest : public testing::TestWithParam<GoldenCase> {};

TEST_P(GoldenTest, WritesExactBytes) {
  const GoldenCase& c = GetParam();
  const TempDir dir("golden");
  ASSERT_FALSE(ExportFile(ThreeRows(), c.seller, c.format, (dir / c.file).string()));
  EXPECT_EQ(ReadFile(dir / c.file), pages::ReadFixture(std::string("export/") + c.file));
}

INSTANTIATE_TEST_SUITE_P(
    Files, GoldenTest,
    testing::Values(GoldenCase{"Xml", kXml, Without, "three_rows.xml"},
                    GoldenCase{"XmlSeller", kXml, With, "three_rows_seller.xml"},
                    GoldenCase{"Csv", kCsv, Without, "three_rows.csv"},
                    GoldenCase{"CsvSeller", kCsv, With, "three_rows_seller.csv"},
                    GoldenCase{"CsvUtf8", kCsvUtf8, Without, "three_rows_utf8.csv"},
                    GoldenCase{"CsvUtf8Seller", kCsvUtf8, With, "three_rows_seller_utf8.csv"},
                    GoldenCase{"Json", kJson, Without, "three_rows.json"},
                    GoldenCase{"JsonSeller", kJson, With, "three_rows_seller.json"}),
    testing_support::CaseName());

TEST(Export, JsonOfOneRowIsTheDocumentedLine) {
  ResultTable t;
  AppendRow(t, {"A", "9.90", "B", "C", " ", " ", " ", " "});
  EXPECT_EQ(Bytes(t, Without, kJson),
            "{\"rep\":{\"items\":{\"item\":[{\"title\":\"A\",\"price\":\"9.90\",\"pic_url\":\"B\","
            "\"click\":\"C\"}]},\"total\":1}}\r\n");
}

TEST(Export, SellerCellsOfARunWithoutSellerAreSingleSpaces) {
  ResultTable t;
  t.Append();  // a row as the run leaves it when seller details were off
  EXPECT_EQ(Bytes(t, With, kCsv), " , , , , , , , ,\r\n");
  EXPECT_NE(Bytes(t, With, kXml)
                .find("<nick> </nick><credit> </credit><location> </location>"
                      "<shop_click> </shop_click>"),
            std::string::npos);
  EXPECT_NE(
      Bytes(t, With, kJson).find(R"("nick":" ","credit":" ","location":" ","shop_click":" ")"),
      std::string::npos);
}

TEST(Export, StrayLeadByteAndControlBytesKeepXmlWellFormed) {
  ResultTable t;
  t.Append();
  t[0].Cells[0] = Gbk("标题") + "\xCA";  // a title cut inside a double-byte character
  t[0].Cells[1] = std::string(
      "1\x00"
      "2\x1f"
      "3",
      5);
  const std::string xml = Bytes(t, Without, kXml);
  EXPECT_NE(xml.find("<title>" + Gbk("标题") + "&#65533;</title>"), std::string::npos) << xml;
  EXPECT_NE(xml.find("<price>123</price>"), std::string::npos) << xml;
}

// A GBK JSON string value: the cell split into characters as a GBK decoder splits it, so a
// quotation mark or reverse solidus is escaped exactly when the decoder sees one.
struct JsonCellCase {
  const char* name;
  std::string cell;
  std::string value;  // between the quotation marks
};

class JsonCellTest : public testing::TestWithParam<JsonCellCase> {};

TEST_P(JsonCellTest, EscapesByTheDecodersCharacters) {
  const JsonCellCase& c = GetParam();
  ResultTable t;
  AppendRow(t, {c.cell, "1", " ", " ", " ", " ", " ", " "});
  const std::string json = Bytes(t, Without, kJson);
  EXPECT_NE(json.find("{\"title\":\"" + c.value + "\",\"price\""), std::string::npos) << json;
  // Whole characters only, so every GBK reader sees the same JSON text.
  EXPECT_TRUE(IsValidGbk(json)) << json;
}

// Windows' code page 936 has AC D2 (a user-defined character), so there C2 5C is the next
// pair and no reverse solidus is left to escape; glibc's GBK has no AC D2.
#ifdef _WIN32
const std::string kMisalignedPairJson = "\xac\xd2\xc2\x5c";
#else
const std::string kMisalignedPairJson = "\\ufffd" + Gbk("衣") + "\\\\";
#endif

INSTANTIATE_TEST_SUITE_P(
    Cells, JsonCellTest,
    testing::Values(JsonCellCase{"LoneLeadByteBeforeQuotationMark", "\x81\"", "\\ufffd\\\""},
                    JsonCellCase{"MisalignedPairEndingInReverseSolidus", "\xac\xd2\xc2\x5c",
                                 kMisalignedPairJson},
                    JsonCellCase{"LeadByteAtTheEnd", Gbk("标题") + "\xCA", Gbk("标题") + "\\ufffd"},
                    JsonCellCase{"ByteFF", "a\xff", "a\\ufffd"},
                    JsonCellCase{"PairWhoseSecondByteIsReverseSolidus", Gbk("乗") + "\\",
                                 Gbk("乗") + "\\\\"},
                    JsonCellCase{"SingleByteEuroBeforeQuotationMark", "\x80\"", "\x80\\\""},
                    JsonCellCase{"ControlCharacters", "\x01\b\n", "\\u0001\\b\\n"}),
    testing_support::CaseName());

struct Utf8FormCase {
  const char* name;
  ExportChoice format;
  std::string start;  // what the file begins with
  std::string cell;   // how the cell 坏\xff字 comes out
};

class Utf8FormTest : public testing::TestWithParam<Utf8FormCase> {};

TEST_P(Utf8FormTest, WritesCharactersAsThemselvesAndStrayBytesAsReplacement) {
  const Utf8FormCase& c = GetParam();
  ResultTable t = ThreeRows();
  AppendRow(t, {Gbk("坏") + "\xff" + Gbk("字"), "1", " ", " ", " ", " ", " ", " "});
  const std::string bytes = Bytes(t, With, c.format);
  EXPECT_EQ(bytes.rfind(c.start, 0), 0u) << bytes.substr(0, 60);
  EXPECT_NE(bytes.find(c.cell), std::string::npos) << bytes;
  // 乗 and 镕 are outside GB2312, which the GBK XML declares; here they are plain UTF-8.
  EXPECT_NE(bytes.find("乗\\"), std::string::npos) << bytes;
  EXPECT_NE(bytes.find("镕"), std::string::npos) << bytes;
  EXPECT_EQ(bytes.find("&#"), std::string::npos) << bytes;
  EXPECT_EQ(bytes.find("\xEF\xBB\xBF", 1), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(
    Forms, Utf8FormTest,
    testing::Values(
        Utf8FormCase{
            "Csv", kCsvUtf8,
            "\xEF\xBB\xBF标题,价格,图片,推广链接,卖家,信用,所在地,店铺链接\r\n\"Nokia 手机",
            "\r\n坏\xEF\xBF\xBD字,1,"},
        Utf8FormCase{"Json", kJsonUtf8, "{\"rep\":{\"items\":{\"item\":[{\"title\":\"Nokia 手机",
                     "\"title\":\"坏\xEF\xBF\xBD字\""},
        Utf8FormCase{"Xml", kXmlUtf8, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<rep><total>4<",
                     "<title>坏\xEF\xBF\xBD字</title>"}),
    testing_support::CaseName());

// The UTF-8 CSV a GBK CSV of whole characters and no line break inside a cell becomes: the
// byte-order mark and the caption row, then each line re-encoded without its last comma.
std::string Utf8CsvOf(const std::string& gbk_csv, const std::string& captions) {
  std::string utf8 = "\xEF\xBB\xBF" + captions + "\r\n";
  for (size_t start = 0, end; (end = gbk_csv.find(",\r\n", start)) != std::string::npos;
       start = end + 3)
    utf8 += GbkToUtf8(gbk_csv.substr(start, end - start)) + "\r\n";
  return utf8;
}

TEST(Export, Utf8FormsHoldTheGbkFormsText) {
  // Tables of whole GBK characters: the UTF-8 CSV and JSON hold the GBK ones' text.
  const ResultTable t = ThreeRows();
  for (SellerColumns seller : {Without, With}) {
    const std::string captions = seller == With
                                     ? "标题,价格,图片,推广链接,卖家,信用,所在地,店铺链接"
                                     : "标题,价格,图片,推广链接";
    EXPECT_EQ(Bytes(t, seller, kCsvUtf8), Utf8CsvOf(Bytes(t, seller, kCsv), captions));
    EXPECT_EQ(Bytes(t, seller, kJsonUtf8), GbkToUtf8(Bytes(t, seller, kJson)));
  }
}

struct CsvShapeCase {
  const char* name;
  ExportChoice format;
  SellerColumns seller;
  std::string bytes;  // of a table of one row, and of none
  std::string empty;
};

class CsvShapeTest : public testing::TestWithParam<CsvShapeCase> {};

// The GBK CSV keeps its own shape (no captions, a comma after every cell); the UTF-8 CSV
// has the captions of the columns written first, also over no rows, and no comma at a
// line's end.
TEST_P(CsvShapeTest, CaptionsAndCommas) {
  const CsvShapeCase& c = GetParam();
  ResultTable t;
  AppendRow(t, {"A", "9.90", "B", "C", Gbk("卖家"), "5", " ", "D"});
  EXPECT_EQ(Bytes(t, c.seller, c.format), c.bytes);
  EXPECT_EQ(Bytes(ResultTable(), c.seller, c.format), c.empty);
}

INSTANTIATE_TEST_SUITE_P(
    Forms, CsvShapeTest,
    testing::Values(
        CsvShapeCase{"Gbk", kCsv, Without, "A,9.90,B,C,\r\n", ""},
        CsvShapeCase{"GbkSeller", kCsv, With, "A,9.90,B,C," + Gbk("卖家") + ",5, ,D,\r\n", ""},
        CsvShapeCase{"Utf8", kCsvUtf8, Without,
                     "\xEF\xBB\xBF标题,价格,图片,推广链接\r\nA,9.90,B,C\r\n",
                     "\xEF\xBB\xBF标题,价格,图片,推广链接\r\n"},
        CsvShapeCase{"Utf8Seller", kCsvUtf8, With,
                     "\xEF\xBB\xBF标题,价格,图片,推广链接,卖家,信用,所在地,店铺链接\r\n"
                     "A,9.90,B,C,卖家,5, ,D\r\n",
                     "\xEF\xBB\xBF标题,价格,图片,推广链接,卖家,信用,所在地,店铺链接\r\n"}),
    testing_support::CaseName());

TEST(Export, FailureLeavesOldFileAndNamesReason) {
  const TempDir dir("fail");
  const fs::path target = dir / "taoke.csv";
  std::ofstream(target) << "old";
  const ResultTable t = ThreeRows();

  // A folder that does not exist.
  auto error = ExportFile(t, Without, kCsv, (dir / "missing" / "x.csv").string());
  ASSERT_TRUE(error);
  EXPECT_NE(error->find("No such file or directory"), std::string::npos) << *error;

  // The target is a folder: nothing is written and no temporary file is left behind.
  fs::create_directories(dir / "sub.csv");
  error = ExportFile(t, Without, kXlsx, (dir / "sub.csv").string());
  ASSERT_TRUE(error);
  EXPECT_NE(error->find("Is a directory"), std::string::npos) << *error;
  size_t entries = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir.path())) ++entries;
  EXPECT_EQ(entries, 2u);  // taoke.csv and sub.csv only
  EXPECT_EQ(ReadFile(target), "old");

  // Success replaces the old content whole.
  ASSERT_FALSE(ExportFile(t, Without, kCsv, target.string()));
  EXPECT_EQ(ReadFile(target), Bytes(t, Without, kCsv));
}

// The table the read-back scripts check: the golden rows and a row of stray bytes.
// The last row's location holds what a workbook would read as escapes ("_x0041_" as "A"):
// every reader must show it as it was.
ResultTable ReadBackRows() {
  ResultTable t = ThreeRows();
  AppendRow(t, {Gbk("坏") + "\x81\"" + Gbk("字"), "\xac\xd2\xc2\x5c", "", "https://a.example/x",
                Gbk("卖家"), "\xca", Gbk("上海") + "_x0041__X00e9_",
                "http://s.click.example/s?pid=1&a=[2]"});
  return t;
}

// The read-back scripts are the system's Python; the Windows build's tests run under Wine
// and only write the files.
#ifdef _WIN32
#define SKIP_WITHOUT_PYTHON() GTEST_SKIP() << "the read-back scripts run on the Linux side"
#else
#define SKIP_WITHOUT_PYTHON() static_cast<void>(0)
#endif

// Writes the seven forms as taoke.{xml,csv,json}, taoke-utf8.{csv,json,xml} and
// taoke.xlsx.
void WriteAllForms(const ResultTable& t, const fs::path& dir) {
  const std::pair<ExportChoice, const char*> forms[] = {
      {kXml, "taoke.xml"},          {kCsv, "taoke.csv"},          {kJson, "taoke.json"},
      {kXlsx, "taoke.xlsx"},        {kCsvUtf8, "taoke-utf8.csv"}, {kJsonUtf8, "taoke-utf8.json"},
      {kXmlUtf8, "taoke-utf8.xml"},
  };
  for (const auto& [format, name] : forms)
    ASSERT_FALSE(ExportFile(t, With, format, (dir / name).string())) << name;
  EXPECT_EQ(ReadFile(dir / "taoke.xlsx").substr(0, 4), "PK\x03\x04");  // a zip archive
}

TEST(Export, ReadBackByRealParsers) {
  const TempDir dir("readback");
  WriteAllForms(ReadBackRows(), dir.path());
  SKIP_WITHOUT_PYTHON();
  const std::string command =
      OVRINDLE_PYTHON " " OVRINDLE_TESTS_DIR "/export_readback.py " + dir.path().string();
  EXPECT_EQ(std::system(command.c_str()), 0);
}

// A title that holds what a workbook reader takes for an escape, "_xHHHH_", reads back as
// it was, also when the escape libxlsxwriter writes for a control character that follows
// ("_x000D_" for a carriage return) would complete the pattern.
struct UnderscoreCase {
  const char* name;
  const char* title;
};

class WorkbookUnderscoreTest : public testing::TestWithParam<UnderscoreCase> {};

TEST_P(WorkbookUnderscoreTest, ReadsBackAsWritten) {
  const TempDir dir("underscore");
  ResultTable t;
  AppendRow(t, {GetParam().title, "1.00", "", "", "", "", "", ""});
  const fs::path book = dir / "taoke.xlsx";
  ASSERT_FALSE(ExportFile(t, Without, kXlsx, book.string()));
  SKIP_WITHOUT_PYTHON();
  std::string hex;
  for (const char c : std::string(GetParam().title))
    AppendHex(hex, static_cast<unsigned char>(c), HexDigits::kLower);
  const std::string command =
      OVRINDLE_PYTHON " " OVRINDLE_TESTS_DIR "/xlsx_cell.py " + book.string() + " " + hex;
  EXPECT_EQ(std::system(command.c_str()), 0) << GetParam().title;
}

INSTANTIATE_TEST_SUITE_P(
    Titles, WorkbookUnderscoreTest,
    testing::Values(UnderscoreCase{"EscapeLike", "_x0041_"},
                    UnderscoreCase{"EscapeLikeTwiceInARow", "_x0041_x0042_"},
                    UnderscoreCase{"EscapeLikeUpperCase", "_X00e9_"},
                    UnderscoreCase{"HexRunBeforeCarriageReturn", "_xA999\r"},
                    UnderscoreCase{"UpperCaseHexRunBeforeCarriageReturn", "a _XA999\rb"},
                    UnderscoreCase{"HexRunBeforeTwoCarriageReturns", "_x0041\r\r"},
                    UnderscoreCase{"EscapeLikeBeforeCarriageReturn", "_x0041_\r"},
                    UnderscoreCase{"CarriageReturnBeforeHexTail", "\rx0041_"},
                    UnderscoreCase{"ShortHexRunBeforeCarriageReturn", "_xA99\r"},
                    UnderscoreCase{"HexRunBeforeLineFeed", "_xA999\n"},
                    UnderscoreCase{"HexRunBeforeTab", "_xA999\t"},
                    UnderscoreCase{"HexRunAtTheEnd", "_xA999"}),
    testing_support::CaseName());

// Cells of random bytes, rich in quotation marks, reverse solidi, lead bytes and control
// characters: every JSON and XML form still parses, and all agree.
TEST(Export, RandomBytesAlwaysParse) {
  static const char kAlphabet[] = "\"\\\x81\xac\xd2\xc2\x5c\xff\x80\xb0\xa1\x7f\x40\x01\n\r\t<&a ";
  std::mt19937 random(20240601);
  ResultTable t;
  for (int r = 0; r < 300; ++r) {
    std::array<std::string, kResultCells> cells;
    for (std::string& cell : cells)
      for (size_t n = random() % 12; n > 0; --n)
        cell += kAlphabet[random() % (sizeof kAlphabet - 1)];
    AppendRow(t, cells);
  }
  const TempDir dir("random");
  for (const auto& [format, name] : {std::pair{kJson, "taoke.json"},
                                     {kJsonUtf8, "taoke-utf8.json"},
                                     {kXml, "taoke.xml"},
                                     {kXmlUtf8, "taoke-utf8.xml"}})
    ASSERT_FALSE(ExportFile(t, With, format, (dir / name).string())) << name;
  SKIP_WITHOUT_PYTHON();
  const std::string command =
      OVRINDLE_PYTHON " " OVRINDLE_TESTS_DIR "/export_parse.py " + dir.path().string();
  EXPECT_EQ(std::system(command.c_str()), 0);
}

// LibreOffice opens the UTF-8 CSV and the workbook with their Chinese intact (it reads the
// GBK CSV as Latin-1 unless told otherwise).
TEST(Export, OpensInLibreOffice) {
  const TempDir dir("office");
  WriteAllForms(ReadBackRows(), dir.path());
  SKIP_WITHOUT_PYTHON();
  const std::string command =
      OVRINDLE_PYTHON " " OVRINDLE_TESTS_DIR "/export_office.py " + dir.path().string();
  EXPECT_EQ(std::system(command.c_str()), 0);
}

}  // namespace
}  // namespace ovrindle
