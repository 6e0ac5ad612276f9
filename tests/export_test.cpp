#include "export/export.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "text/gbk.h"

namespace ovrindle {
namespace {

namespace fs = std::filesystem;

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// The table behind the golden files in fixtures/export.
ResultTable ThreeRows() {
  ResultTable t;
  const std::string rows[3][8] = {
      {Gbk("Nokia 手机, 正品"), "12.50", "http://img.example/i1/a.jpg",
       "http://s.click.example/t?e=1&pid=mm_123", Gbk("小店"), "12", Gbk("浙江 杭州"),
       "http://s.click.example/s?pid=123"},
      {"=SUM(A1)", "say \"hi\"", " ", " ", " ", " ", " ", " "},
      {Gbk("乗") + "\\\t" + Gbk("镕"), "-1", "@x", "\x01", " ", " ", " ", " "},
  };
  for (const auto& cells : rows) {
    const size_t r = t.Append();
    for (size_t i = 0; i < 8; ++i) t[r].Cells[i] = cells[i];
    t[r].Sequence = std::to_string(r + 1);
  }
  return t;
}

struct GoldenCase {
  const char* name;
  ExportFormat format;
  bool with_seller;
  const char* file;
};

void PrintTo(const GoldenCase& c, std::ostream* os) {
  *os << c.name;
}

class GoldenTest : public testing::TestWithParam<GoldenCase> {};

TEST_P(GoldenTest, WritesExactBytes) {
  const GoldenCase& c = GetParam();
  const fs::path dir = fs::temp_directory_path() / ("ovrindle_golden_" + std::to_string(getpid()));
  fs::create_directories(dir);
  const fs::path out = dir / c.file;
  ASSERT_FALSE(ExportFile(ThreeRows(), c.with_seller, c.format, out.string()));
  EXPECT_EQ(ReadFile(out), ReadFile(fs::path(OVRINDLE_FIXTURES) / "export" / c.file));
  fs::remove_all(dir);
}

INSTANTIATE_TEST_SUITE_P(
    Files, GoldenTest,
    testing::Values(GoldenCase{"Xml", ExportFormat::Xml, false, "three_rows.xml"},
                    GoldenCase{"XmlSeller", ExportFormat::Xml, true, "three_rows_seller.xml"},
                    GoldenCase{"Csv", ExportFormat::Csv, false, "three_rows.csv"},
                    GoldenCase{"CsvSeller", ExportFormat::Csv, true, "three_rows_seller.csv"},
                    GoldenCase{"Json", ExportFormat::Json, false, "three_rows.json"},
                    GoldenCase{"JsonSeller", ExportFormat::Json, true, "three_rows_seller.json"}),
    [](const auto& info) { return info.param.name; });

TEST(Export, JsonOfOneRowIsTheDocumentedLine) {
  ResultTable t;
  t.Append();
  t[0].Cells[0] = "A";
  t[0].Cells[1] = "9.90";
  t[0].Cells[2] = "B";
  t[0].Cells[3] = "C";
  EXPECT_EQ(ExportJsonBytes(t, false),
            "{\"rep\":{\"items\":{\"item\":[{\"title\":\"A\",\"price\":\"9.90\",\"pic_url\":\"B\","
            "\"click\":\"C\"}]},\"total\":1}}\r\n");
}

TEST(Export, SellerCellsOfARunWithoutSellerAreSingleSpaces) {
  ResultTable t;
  t.Append();  // a row as the run leaves it when seller details were off
  EXPECT_EQ(ExportCsvBytes(t, true), " , , , , , , , ,\r\n");
  EXPECT_NE(ExportXmlBytes(t, true).find("<nick> </nick><credit> </credit><location> </location>"
                                         "<shop_click> </shop_click>"),
            std::string::npos);
  EXPECT_NE(
      ExportJsonBytes(t, true).find(R"("nick":" ","credit":" ","location":" ","shop_click":" ")"),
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
  const std::string xml = ExportXmlBytes(t, false);
  EXPECT_NE(xml.find("<title>" + Gbk("标题") + "&#65533;</title>"), std::string::npos) << xml;
  EXPECT_NE(xml.find("<price>123</price>"), std::string::npos) << xml;
}

TEST(Export, FailureLeavesOldFileAndNamesReason) {
  const fs::path dir = fs::temp_directory_path() / ("ovrindle_fail_" + std::to_string(getpid()));
  fs::create_directories(dir);
  const fs::path target = dir / "taoke.csv";
  std::ofstream(target) << "old";
  ResultTable t = ThreeRows();

  // A folder that does not exist.
  auto error = ExportCsv(t, false, (dir / "missing" / "x.csv").string());
  ASSERT_TRUE(error);
  EXPECT_NE(error->find("No such file or directory"), std::string::npos) << *error;

  // A read-only folder (root ignores permissions, so only check when they apply).
  chmod(dir.string().c_str(), 0555);
  if (access(dir.string().c_str(), W_OK) != 0) {
    error = ExportCsv(t, false, target.string());
    ASSERT_TRUE(error);
    EXPECT_NE(error->find("Permission denied"), std::string::npos) << *error;
    EXPECT_EQ(ReadFile(target), "old");
  }
  chmod(dir.string().c_str(), 0755);

  // The target is a folder: nothing is written and no temporary file is left behind.
  fs::create_directories(dir / "sub.csv");
  error = ExportCsv(t, false, (dir / "sub.csv").string());
  ASSERT_TRUE(error);
  EXPECT_NE(error->find("Is a directory"), std::string::npos) << *error;
  size_t entries = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir)) ++entries;
  EXPECT_EQ(entries, 2u);  // taoke.csv and sub.csv only

  // Success replaces the old content whole.
  ASSERT_FALSE(ExportCsv(t, false, target.string()));
  EXPECT_EQ(ReadFile(target), ExportCsvBytes(t, false));
  fs::remove_all(dir);
}

#ifndef _WIN32
TEST(Export, PipesAndLinksAreWrittenThroughNotReplaced) {
  const fs::path dir = fs::temp_directory_path() / ("ovrindle_special_" + std::to_string(getpid()));
  fs::create_directories(dir);
  const ResultTable t = ThreeRows();

  // A FIFO (as /dev/stdout or a process substitution would be) keeps being a FIFO.
  const fs::path fifo = dir / "pipe.csv";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  std::string received;
  std::thread reader([&] { received = ReadFile(fifo); });
  EXPECT_FALSE(ExportCsv(t, false, fifo.string()));
  reader.join();
  EXPECT_EQ(received, ExportCsvBytes(t, false));
  EXPECT_TRUE(fs::is_fifo(fifo));

  // A symbolic link stays a link; the file it names gets the export.
  const fs::path real = dir / "real.csv", link = dir / "link.csv";
  std::ofstream(real) << "old";
  fs::create_symlink(real, link);
  EXPECT_FALSE(ExportCsv(t, false, link.string()));
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(ReadFile(real), ExportCsvBytes(t, false));
  fs::remove_all(dir);
}

TEST(Export, ReadBackByRealParsers) {
  const fs::path dir =
      fs::temp_directory_path() / ("ovrindle_readback_" + std::to_string(getpid()));
  fs::create_directories(dir);
  ResultTable t = ThreeRows();
  ASSERT_FALSE(ExportXml(t, true, (dir / "taoke.xml").string()));
  ASSERT_FALSE(ExportCsv(t, true, (dir / "taoke.csv").string()));
  ASSERT_FALSE(ExportJson(t, true, (dir / "taoke.json").string()));
  const std::string command = "python3 " OVRINDLE_TESTS_DIR "/export_readback.py " + dir.string();
  EXPECT_EQ(std::system(command.c_str()), 0);
  fs::remove_all(dir);
}
#else
// Windows replaces the target with MoveFileEx. A target another program holds open without
// sharing deletion cannot be replaced: the export fails with the reason, the old content
// stays, and no temporary file is left behind.
TEST(Export, TargetHeldOpenElsewhereKeepsItsContent) {
  const fs::path dir = fs::temp_directory_path() / ("ovrindle_held_" + std::to_string(getpid()));
  fs::create_directories(dir);
  const fs::path target = dir / "taoke.csv";
  std::ofstream(target, std::ios::binary) << "old";
  {
    std::ifstream holder(target, std::ios::binary);  // shares reading and writing only
    ASSERT_TRUE(holder.is_open());
    const auto error = ExportCsv(ThreeRows(), false, target.string());
    ASSERT_TRUE(error);
    EXPECT_NE(error->find("Permission denied"), std::string::npos) << *error;
  }
  EXPECT_EQ(ReadFile(target), "old");
  size_t entries = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir)) ++entries;
  EXPECT_EQ(entries, 1u);
  ASSERT_FALSE(ExportCsv(ThreeRows(), false, target.string()));
  EXPECT_EQ(ReadFile(target), ExportCsvBytes(ThreeRows(), false));
  fs::remove_all(dir);
}

// A device is written in place, never replaced.
TEST(Export, DeviceIsWrittenInPlace) {
  EXPECT_FALSE(ExportCsv(ThreeRows(), false, "NUL"));
}

// Paths are UTF-8: a Chinese folder and file name reach the system as themselves.
TEST(Export, ChinesePathIsUtf8) {
  const fs::path dir = fs::temp_directory_path() / ("ovrindle_utf8_" + std::to_string(getpid()));
  fs::create_directories(dir);
  const std::string name = "淘宝客.csv";
  ASSERT_FALSE(ExportCsv(ThreeRows(), false, dir.string() + "\\" + name));
  const fs::path written = dir / fs::u8path(name);
  EXPECT_EQ(ReadFile(written), ExportCsvBytes(ThreeRows(), false));
  fs::remove_all(dir);
}
#endif

}  // namespace
}  // namespace ovrindle
