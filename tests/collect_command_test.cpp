// ovrindle-collect from the outside: exit statuses, messages and exports, against the
// demo affiliate site on loopback.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <thread>

#include "catalogue.h"
#include "collect/http_engine.h"
#include "demo_site.h"
#include "library/library.h"
#include "support/blocking_client.h"
#include "support/child_process.h"
#include "support/command_under_test.h"
#include "support/demo_paths.h"
#include "support/faulty_front.h"
#include "support/files.h"
#include "support/named_cases.h"
#include "support/qr_reader.h"
#include "text/gbk.h"
#include "text/identity.h"
#include "text/messages.h"

extern char** environ;

namespace ovrindle {
namespace {

using testing_support::PrintTo;

namespace fs = std::filesystem;

struct Result {
  int status = -1;
  std::string out;
  std::string err;
};

using testing_support::ReadFile;

using testing_support::CommandUnderTest;
using testing_support::WindowsCommand;

// Its messages as the Linux command writes them: a Windows console program ends its lines
// with CR LF, and Wine adds messages of its own ("wine: ...") to the program's.
std::string Lines(std::string text) {
  if (!WindowsCommand()) return text;
  std::string lines;
  for (size_t start = 0; start < text.size();) {
    size_t end = text.find('\n', start);
    end = end == std::string::npos ? text.size() : end + 1;
    std::string line = text.substr(start, end - start);
    start = end;
    if (line.rfind("wine: ", 0) == 0) continue;
    if (line.size() >= 2 && line.compare(line.size() - 2, 2, "\r\n") == 0)
      line.erase(line.size() - 2, 1);
    lines += line;
  }
  return lines;
}

// Whether an environment entry chooses the language of the command's messages: the tests
// run it in English (the messages they look for) unless they set one. Wine keeps its own
// locale settings, which also decide its code pages; only LANGUAGE, which the Windows
// command reads first, is taken from it.
bool LanguageSetting(const std::string& entry) {
  for (const char* name : {"LANGUAGE=", "LC_ALL=", "LC_MESSAGES=", "LANG="})
    if (entry.rfind(name, 0) == 0) return !WindowsCommand() || entry.rfind("LANGUAGE=", 0) == 0;
  return false;
}

// A whole path as the command under test writes it: under Wine, on the drive that holds
// the Unix root, with backslashes.
std::string SystemPath(const fs::path& path) {
  std::string text = path.string();
  if (!WindowsCommand()) return text;
  std::replace(text.begin(), text.end(), '/', '\\');
  return "Z:" + text;
}

class CollectCommandTest : public testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(site_.Start()) << site_.error(); }

  // Starts the command with the demo site's settings in the environment, its standard
  // output and error going to files in the test's folder. Returns its process id (0 when
  // it could not be started). Unlike RunChild, it returns while the command runs, so a
  // test can signal it and read its output on the way.
  pid_t Start(std::vector<std::string> args) {
    return Start(std::move(args), OutPath(), ErrPath());
  }
  // The same with its outputs going to the files given, in folder `cwd` when given.
  pid_t Start(std::vector<std::string> args, const fs::path& out, const fs::path& err,
              const fs::path& cwd = {}) {
    const Settings s = site_.settings();
    std::vector<std::string> env = {
        "OVRINDLE_AFFILIATE_HOST=" + s.AffiliateHost, "OVRINDLE_ITEM_HOST=" + s.ItemHost,
        "OVRINDLE_CLICK_HOST=" + s.ClickHost, "OVRINDLE_AUCTION_CODE_TOKEN=" + s.AuctionCodeToken};
    // Each test keeps its own product library.
    env.push_back("XDG_DATA_HOME=" + (dir_ / "data").string());
    // The Windows program under Wine takes its folders from the prefix, not from
    // XDG_DATA_HOME: it is given the same file by name.
    if (WindowsCommand())
      env.push_back("OVRINDLE_LIBRARY=" + (dir_ / "data" / "Ovrindle" / "library.sqlite").string());
    env.insert(env.end(), extra_env_.begin(), extra_env_.end());
    for (char** e = environ; *e; ++e) {
      const std::string entry = *e;
      // No display: a task's posters are drawn on Qt's offscreen platform, as a scheduler
      // runs the command.
      if (entry.rfind("OVRINDLE_", 0) != 0 && entry.rfind("XDG_DATA_HOME=", 0) != 0 &&
          !LanguageSetting(entry) && entry.rfind("DISPLAY=", 0) != 0 &&
          entry.rfind("WAYLAND_DISPLAY=", 0) != 0 && entry.rfind("QT_QPA_PLATFORM=", 0) != 0)
        env.push_back(entry);
    }
    args.insert(args.begin(), CommandUnderTest());
    std::vector<char*> argv, envp;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (!cwd.empty()) posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
    pid_t pid = 0;
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) pid = 0;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
  }

  // Waits for the command to end; a signal's end counts as 128 + the signal.
  Result Finish(pid_t pid) {
    Result r;
    if (pid > 0) r.status = testing_support::WaitForChild(pid);
    r.out = ReadFile(OutPath());
    r.err = Lines(ReadFile(ErrPath()));
    EXPECT_NE(r.status, -2) << "the command did not end and was killed; it had written:\n" << r.err;
    return r;
  }

  Result Run(std::vector<std::string> args) { return Finish(Start(std::move(args))); }

  fs::path OutPath() const { return dir_ / "stdout"; }
  fs::path ErrPath() const { return dir_ / "stderr"; }

  demo::DemoSite site_;
  std::vector<std::string> extra_env_;  // "NAME=value" set for the commands started
  testing_support::TempDir scratch_{"cmd"};
  const fs::path& dir_ = scratch_.path();
};

struct UsageCase {
  const char* name;
  std::vector<std::string> args;
  const char* named;  // what the message must name
};

class CollectUsageTest : public CollectCommandTest,
                         public testing::WithParamInterface<UsageCase> {};

TEST_P(CollectUsageTest, RefusedBeforeAnyRequest) {
  const UsageCase& c = GetParam();
  const Result r = Run(c.args);
  EXPECT_EQ(r.status, 2) << r.err;
  EXPECT_NE(r.err.find(c.named), std::string::npos) << r.err;
  EXPECT_TRUE(r.out.empty());
  EXPECT_TRUE(site_.Requests().empty());
}

INSTANTIATE_TEST_SUITE_P(
    BadValues, CollectUsageTest,
    testing::Values(
        UsageCase{"NoPid", {"--pages", "1"}, "--pid"},
        UsageCase{"PidNotDigits", {"--pid", "12a4"}, "--pid"},
        UsageCase{"PidEmpty", {"--pid="}, "--pid"},
        UsageCase{"CategoryTooBig", {"--pid", "1", "--category", "69"}, "--category"},
        UsageCase{"CategoryNotNumber", {"--pid", "1", "--category", "x"}, "--category"},
        UsageCase{"CreditBelowNone", {"--pid", "1", "--credit=-2:5"}, "--credit"},
        UsageCase{"CreditWithoutColon", {"--pid", "1", "--credit", "3"}, "--credit"},
        UsageCase{"CommissionTooBig", {"--pid", "1", "--commission", "0:51"}, "--commission"},
        UsageCase{"PriceFromTooBig", {"--pid", "1", "--price", "1000000:5"}, "--price"},
        UsageCase{"PriceToTooBig", {"--pid", "1", "--price", "0:1000000000"}, "--price"},
        UsageCase{"PromotionNegative", {"--pid", "1", "--promotion", "-1:5"}, "--promotion"},
        UsageCase{"LocationTooBig", {"--pid", "1", "--location", "62"}, "--location"},
        UsageCase{"PagesZero", {"--pid", "1", "--pages", "0"}, "--pages"},
        UsageCase{"PagesTooMany", {"--pid", "1", "--pages=101"}, "--pages"},
        UsageCase{"Format", {"--pid", "1", "--format", "pdf"}, "--format"},
        UsageCase{"Encoding", {"--pid", "1", "--encoding", "latin-1"}, "--encoding"},
        UsageCase{"KeywordNotUtf8", {"--pid", "1", "--keyword", "\xC3"}, "--keyword"},
        UsageCase{
            "HostWithScheme", {"--pid", "1", "--affiliate-host", "http://x"}, "AffiliateHost"},
        UsageCase{"ClickHostPort", {"--pid", "1", "--click-host=a.b:99999"}, "ClickHost"},
        UsageCase{"Token", {"--pid", "1", "--auction-code-token", "XYZ"}, "AuctionCodeToken"},
        UsageCase{"ParallelZero", {"--pid", "1", "--parallel", "0"}, "--parallel"},
        UsageCase{"ParallelSeventeen", {"--pid", "1", "--parallel=17"}, "--parallel"},
        UsageCase{"RetriesSix", {"--pid", "1", "--retries", "6"}, "--retries"},
        UsageCase{"RateZero", {"--pid", "1", "--rate", "0"}, "--rate"},
        UsageCase{"RateNotNumber", {"--pid", "1", "--rate", "fast"}, "--rate"},
        UsageCase{"RateNegative", {"--pid", "1", "--rate=-2"}, "--rate"},
        UsageCase{"RateBelowOneADay", {"--pid", "1", "--rate", "0.0000000001"}, "--rate"},
        UsageCase{"RateTooFast", {"--pid", "1", "--rate", "1001"}, "--rate"},
        UsageCase{"PidBackEndFormBroken", {"--pid", "mm_12_0"}, "--pid"},
        UsageCase{"UnknownShortOptionsAfterAValue",
                  {"--pid", "1", "--affiliate-host", "H", "-xy"},
                  "-x: unknown option"},
        UsageCase{"UnknownShortOptions", {"-ab", "--pid", "1"}, "-a: unknown option"},
        UsageCase{"OutputTakesAnOption",
                  {"--pid", "1", "--output", "--affiliate-host", "127.0.0.1:1"},
                  "--output: \"--affiliate-host\""},
        UsageCase{"UnknownOption", {"--pid", "1", "--colour"}, "--colour"},
        UsageCase{"MissingValue", {"--pid"}, "--pid"},
        UsageCase{"StrayArgument", {"--pid", "1", "extra"}, "extra"},
        // The option as written, not getopt's number for it as a byte.
        UsageCase{"FlagGivenAValue",
                  {"--pid", "1", "--mall=1"},
                  "ovrindle-collect: --mall: this option takes no value (see --help)\n"},
        UsageCase{"TwoModes",
                  {"--history", "--export-run", "1"},
                  "ovrindle-collect: --history and --export-run: give only one of them\n"},
        UsageCase{"ImpossibleDay",
                  {"--pid", "1", "--since", "2026-02-30"},
                  "--since: \"2026-02-30\" is not a day"},
        UsageCase{"ResumeWithCriteria", {"--resume", "--pages", "2"}, "--resume: only --output"}),
    testing_support::CaseName());

// Runs that do not go clean, one case each: the demo site's faults (by path, or for one
// list page by its toPage parameter) or a faulty front before it that answers chosen
// requests with bytes of its own. Each gives its exit status, the lines after the total
// (after the no-data text when nothing was collected) and the rows written.
struct FaultCase {
  const char* name;
  std::vector<std::string> args;  // besides --pid 42
  // Sets the site's faults; may read the site's pages first.
  void (*faults)(demo::DemoSite& site, demo::Faults& faults);
  // The faulty front: the request-line text it answers, and with what.
  const char* front_match;
  std::string front_reply;
  int status;
  // "{host}" stands for the affiliate host the command was given.
  std::vector<std::string> lines;
  size_t rows;
  // Tries of the faulty answer (the front's, or the site's second list page); -1: any.
  int tries = -1;
};

constexpr const char* kPage2 = "/spreader/auction_list.htm?toPage=2";

// The site's first list page with the price of its first product left out.
std::string PageWithoutFirstPrice(demo::DemoSite& site) {
  testing_support::BlockingClient client;
  std::string page;
  client.Get("http://" + site.address() + testing_support::kList + "?q=&toPage=1", page);
  const size_t price = page.find("class=\"preprice\"");
  if (price == std::string::npos) return page;
  const size_t start = page.rfind('\n', price) + 1;
  page.erase(start, page.find('\n', price) + 1 - start);
  return page;
}

class CollectFaultTest : public CollectCommandTest,
                         public testing::WithParamInterface<FaultCase> {};

TEST_P(CollectFaultTest, TellsWhatWasNotClean) {
  const FaultCase& c = GetParam();
  demo::Faults faults;
  if (c.faults) c.faults(site_, faults);
  site_.SetFaults(faults);
  std::optional<testing_support::FaultyFront> front;
  std::vector<std::string> args = {"--pid", "42"};
  std::string host = site_.address();
  if (c.front_match) {
    front.emplace(site_.port(), c.front_match, c.front_reply);
    host = front->address();
    args.insert(args.end(), {"--affiliate-host", host});
  }
  args.insert(args.end(), c.args.begin(), c.args.end());
  const Result r = Run(args);
  EXPECT_EQ(r.status, c.status) << r.err;

  const std::string after = c.status == 3 ? std::string(kNoDataText) : "总共获取 ";
  const size_t at = r.err.find(after);
  ASSERT_NE(at, std::string::npos) << r.err;
  std::vector<std::string> lines;
  std::istringstream rest(r.err.substr(r.err.find('\n', at) + 1));
  for (std::string line; std::getline(rest, line);) lines.push_back(line);
  std::vector<std::string> expected;
  for (std::string line : c.lines) {
    if (const size_t h = line.find("{host}"); h != std::string::npos) line.replace(h, 6, host);
    expected.push_back(line);
  }
  EXPECT_EQ(lines, expected) << r.err;

  size_t rows = 0;
  for (size_t p = 0; (p = r.out.find(",\r\n", p)) != std::string::npos; p += 3) ++rows;
  EXPECT_EQ(rows, c.rows);
  if (c.status != 3) {
    EXPECT_NE(r.err.find("总共获取 " + std::to_string(c.rows) + " 条数据\n"), std::string::npos)
        << r.err;
  }
  if (c.tries >= 0) {
    int tries = 0;
    if (front)
      tries = front->faulted();
    else
      for (const auto& request : site_.Requests())
        tries += request.target.find("toPage=2") != std::string::npos;
    EXPECT_EQ(tries, c.tries);
  }
}

const std::string kCutHeaders = "HTTP/1.1 200 OK\r\nContent-Ty";
const std::string kGarbage = "\x17\x03\x03\x01\x02garbage\xFF\xFE and more\r\n\r\n";
const std::string kHugeHeaders =
    "HTTP/1.1 200 OK\r\nX-Padding: " + std::string(1 << 20, 'a') + "\r\n\r\n";

INSTANTIATE_TEST_SUITE_P(
    Faults, CollectFaultTest,
    testing::Values(
        FaultCase{"Clean", {"--pages", "2", "--with-seller"}, nullptr, nullptr, "", 0, {}, 80},
        FaultCase{"ListPage2Status500",
                  {"--pages", "3"},
                  [](demo::DemoSite&, demo::Faults& f) { f.status[kPage2] = 500; },
                  nullptr,
                  "",
                  4,
                  {"第 2 页获取失败（HTTP 500），采集提前结束"},
                  40},
        FaultCase{"ListPage2CutBody",
                  {"--pages", "3"},
                  [](demo::DemoSite&, demo::Faults& f) { f.cut_body.insert(kPage2); },
                  nullptr,
                  "",
                  4,
                  {"第 2 页获取失败（连接中断），采集提前结束"},
                  40},
        FaultCase{"ListPage2CutBodyRetried",
                  {"--pages", "2", "--retries", "1"},
                  [](demo::DemoSite&, demo::Faults& f) { f.cut_body.insert(kPage2); },
                  nullptr,
                  "",
                  4,
                  {"第 2 页获取失败（连接中断），采集提前结束"},
                  40,
                  2},
        FaultCase{"ListPage2WithoutProducts",
                  {"--pages", "3"},
                  [](demo::DemoSite&, demo::Faults& f) { f.body[kPage2] = "<html></html>"; },
                  nullptr,
                  "",
                  0,
                  {"第 2 页没有商品，采集到第 1 页为止"},
                  40},
        FaultCase{"PromotionStatus500",
                  {"--pages", "2"},
                  [](demo::DemoSite&, demo::Faults& f) { f.status[testing_support::kPromo] = 500; },
                  nullptr,
                  "",
                  4,
                  {"推广链接：80 条未能获取（HTTP 500）"},
                  80},
        FaultCase{
            "SellerPageCut",
            {"--with-seller"},
            [](demo::DemoSite&, demo::Faults& f) { f.cut_body.insert(testing_support::kShop); },
            nullptr,
            "",
            4,
            {"卖家信息：40 条未能获取（连接中断）"},
            40},
        FaultCase{"ShopPromotionEmpty",
                  {"--with-seller", "--parallel", "4"},
                  [](demo::DemoSite&, demo::Faults& f) {
                    f.empty_body.insert(testing_support::kShopCode);
                  },
                  nullptr,
                  "",
                  4,
                  {"店铺推广链接：40 条未能获取（页面中没有链接）"},
                  40},
        // After three products' shop code pages failed both tries, the rest are tried once.
        FaultCase{
            "ShopCodeDownRetriesGivenUp",
            {"--with-seller", "--retries", "1"},
            [](demo::DemoSite&, demo::Faults& f) { f.status[testing_support::kShopCode] = 503; },
            nullptr,
            "",
            4,
            {"店铺推广链接：40 条未能获取（HTTP 503）",
             "店铺推广代码页：连续 3 个请求重试后仍失败，之后只试一次（37 个请求）"},
            40},
        FaultCase{"PricesOneShort",
                  {},
                  [](demo::DemoSite& site, demo::Faults& f) {
                    f.body[testing_support::kList] = PageWithoutFirstPrice(site);
                  },
                  nullptr,
                  "",
                  0,
                  {"第 1 页：标题 40、价格 39，价格可能错位"},
                  40},
        FaultCase{"ListPage2CutInsideHeaders",
                  {"--pages", "3"},
                  nullptr,
                  "toPage=2 ",
                  kCutHeaders,
                  4,
                  {"第 2 页获取失败（连接中断），采集提前结束"},
                  40,
                  1},
        FaultCase{"ListPage2CutInsideHeadersRetried",
                  {"--pages", "3", "--retries", "2"},
                  nullptr,
                  "toPage=2 ",
                  kCutHeaders,
                  4,
                  {"第 2 页获取失败（连接中断），采集提前结束"},
                  40,
                  3},
        FaultCase{"ListPage2Garbage",
                  {"--pages", "3"},
                  nullptr,
                  "toPage=2 ",
                  kGarbage,
                  4,
                  {"第 2 页获取失败（应答格式错误），采集提前结束"},
                  40},
        FaultCase{"ListPage2HugeHeaders",
                  {"--pages", "3"},
                  nullptr,
                  "toPage=2 ",
                  kHugeHeaders,
                  4,
                  {"第 2 页获取失败（应答过大），采集提前结束"},
                  40},
        FaultCase{"PromotionCutInsideHeaders",
                  {},
                  nullptr,
                  "gen_auction_code",
                  kCutHeaders,
                  4,
                  {"推广链接：40 条未能获取（连接中断）"},
                  40},
        FaultCase{"ListPage1CutInsideHeaders",
                  {},
                  nullptr,
                  "toPage=1 ",
                  kCutHeaders,
                  3,
                  {"{host}：连接中断"},
                  0}),
    testing_support::CaseName());

TEST_F(CollectCommandTest, CollectsToStandardOutputAsCsv) {
  const Result r = Run({"--pid", "555666777", "--pages", "2", "--credit=-1:5"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("总共获取 80 条数据"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("page 2 of 2"), std::string::npos) << r.err;
  size_t lines = 0;
  for (size_t at = 0; (at = r.out.find(",\r\n", at)) != std::string::npos; at += 3) ++lines;
  EXPECT_EQ(lines, 80u);
  EXPECT_NE(r.out.find("555666777"), std::string::npos);
}

TEST_F(CollectCommandTest, WritesTheChosenFormatToTheOutputFile) {
  const fs::path file = dir_ / "taoke.json";
  const Result r = Run({"--pid=42", "--keyword", "包邮", "--with-seller", "--format=json",
                        "--output", file.string()});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(r.out.empty());
  const std::string json = ReadFile(file);
  EXPECT_EQ(json.rfind("{\"rep\":{\"items\":{\"item\":[{\"title\":", 0), 0u) << json.substr(0, 80);
  EXPECT_NE(json.find("\"shop_click\":"), std::string::npos);
  EXPECT_NE(json.find("]},\"total\":40}}\r\n"), std::string::npos);
}

TEST_F(CollectCommandTest, EncodingAndWorkbookFollowTheOptions) {
  // The UTF-8 forms hold the GBK forms' text: JSON as is; CSV behind a byte-order mark and
  // the captions, each line without the comma after its last cell.
  for (const char* format : {"--format=csv", "--format=json"}) {
    const Result gbk = Run({"--pid=42", "--with-seller", format});
    const Result utf8 = Run({"--pid=42", "--with-seller", format, "--encoding", "utf-8"});
    ASSERT_EQ(gbk.status, 0) << gbk.err;
    ASSERT_EQ(utf8.status, 0) << utf8.err;
    std::string expected = GbkToUtf8(gbk.out);
    if (format == std::string("--format=csv")) {
      for (size_t at = 0; (at = expected.find(",\r\n", at)) != std::string::npos;)
        expected.erase(at, 1);
      expected = "\xEF\xBB\xBF标题,价格,图片,推广链接,卖家,信用,所在地,店铺链接\r\n" + expected;
    }
    EXPECT_EQ(utf8.out, expected) << format;
    EXPECT_NE(utf8.out, gbk.out);
  }
  const Result xml = Run({"--pid=42", "--format=xml", "--encoding=utf-8"});
  EXPECT_EQ(xml.out.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>", 0), 0u) << xml.out;
  EXPECT_EQ(Run({"--pid=42", "--format=xml", "--encoding=gbk"}).out,
            Run({"--pid=42", "--format=xml"}).out);

  // The workbook is UTF-8 inside whatever the encoding says.
  for (const char* encoding : {"gbk", "utf-8"}) {
    const fs::path file = dir_ / (std::string(encoding) + ".xlsx");
    const Result r =
        Run({"--pid=42", "--format", "xlsx", "--encoding", encoding, "--output", file.string()});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(ReadFile(file).substr(0, 4), "PK\x03\x04") << encoding;
  }
}

TEST_F(CollectCommandTest, NoDataExitsThreeAndWritesNothing) {
  demo::Faults faults;
  faults.status["/spreader/auction_list.htm"] = 500;
  site_.SetFaults(faults);
  const fs::path file = dir_ / "taoke.csv";
  const Result r = Run({"--pid", "1", "--output", file.string()});
  EXPECT_EQ(r.status, 3);
  EXPECT_NE(r.err.find("灰常抱歉，未能给你采集到数据，对此我表示深深的遗憾。杯具啊！！！"),
            std::string::npos)
      << r.err;
  EXPECT_FALSE(fs::exists(file));
}

TEST_F(CollectCommandTest, NoDataNamesWhatWentWrong) {
  demo::Faults faults;
  faults.status["/spreader/auction_list.htm"] = 404;
  site_.SetFaults(faults);
  Result r = Run({"--pid", "1"});
  EXPECT_EQ(r.status, 3);
  EXPECT_NE(r.err.find("遗憾。杯具啊！！！\n" + site_.address() + "：HTTP 404\n"),
            std::string::npos)
      << r.err;

  r = Run({"--pid", "1", "--affiliate-host", "127.0.0.1:9"});
  EXPECT_EQ(r.status, 3);
  EXPECT_NE(r.err.find("127.0.0.1:9：连接被拒绝"), std::string::npos) << r.err;

  // A page without products has nothing more to say.
  faults = {};
  faults.body["/spreader/auction_list.htm"] = "<html></html>";
  site_.SetFaults(faults);
  r = Run({"--pid", "1"});
  EXPECT_EQ(r.status, 3);
  EXPECT_EQ(r.err.substr(r.err.find("！！！\n") + std::string("！！！\n").size()), "") << r.err;
}

TEST_F(CollectCommandTest, SpeedOptionsKeepTheExport) {
  const std::vector<std::string> criteria = {"--pid",         "42",       "--pages", "2",
                                             "--with-seller", "--format", "xml"};
  const Result plain = Run(criteria);
  ASSERT_EQ(plain.status, 0) << plain.err;
  std::vector<std::string> fast = criteria;
  fast.insert(fast.end(),
              {"--parallel", "8", "--reuse-shops", "--retries", "2", "--rate", "500", "--dedupe"});
  const Result quick = Run(fast);
  EXPECT_EQ(quick.status, 0) << quick.err;
  EXPECT_EQ(quick.out, plain.out);
}

TEST_F(CollectCommandTest, UnwritableOutputExitsOneWithReason) {
  const Result r = Run({"--pid", "1", "--output", (dir_ / "missing" / "x.csv").string()});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("No such file or directory"), std::string::npos) << r.err;
  // Found before the run, not after it.
  EXPECT_TRUE(site_.Requests().empty());
  EXPECT_EQ(r.err.find("总共获取"), std::string::npos) << r.err;
}

TEST_F(CollectCommandTest, PidInTheBackEndForm) {
  // The form the back end shows (and the window's PID box takes): its first digits.
  const Result r = Run({"--pid", "mm_555666777_0_0"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("555666777"), std::string::npos);
  EXPECT_EQ(r.out, Run({"--pid", "555666777"}).out);
}

TEST_F(CollectCommandTest, TellsItsVersion) {
  const Result r = Run({"--version"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, std::string("ovrindle-collect ") + kApplicationVersion + "\n");
  EXPECT_TRUE(site_.Requests().empty());
}

TEST_F(CollectCommandTest, OptionsOverrideTheEnvironment) {
  // The environment points at this site; the option sends the run elsewhere (a closed port).
  const Result r = Run({"--pid", "1", "--affiliate-host", "127.0.0.1:9"});
  EXPECT_EQ(r.status, 3) << r.err;
  EXPECT_TRUE(site_.Requests().empty());
}

TEST_F(CollectCommandTest, ListsTheIndices) {
  const Result r = Run({"--list"});
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.out.find("36  手机"), std::string::npos);
  EXPECT_NE(r.out.find("19  ①心"), std::string::npos);
  EXPECT_NE(r.out.find(" 1  江浙沪"), std::string::npos);
}

// Ctrl-C during the run: what was collected is written, status 0, and a note says how far
// the run got.
TEST_F(CollectCommandTest, InterruptedRunExitsZeroWithANote) {
  if (WindowsCommand()) GTEST_SKIP() << "POSIX signals";
  demo::Faults faults;
  faults.delay = std::chrono::milliseconds(50);  // keeps the run going while it is signalled
  site_.SetFaults(faults);
  const pid_t pid = Start({"--pid", "1", "--pages", "3"});
  ASSERT_GT(pid, 0);
  for (int i = 0; i < 600 && site_.Requests().size() < 2; ++i) usleep(10'000);
  kill(pid, SIGINT);
  const Result r = Finish(pid);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find(" 条数据\n采集已按要求停止，读取了 1/3 页\n"), std::string::npos) << r.err;
}

// While the export blocks (a FIFO that nobody reads), a signal still ends the program; a
// first Ctrl-C during the run only stops it, and the export of the rows so far begins.
struct BlockedExportCase {
  const char* name;
  int during_run;     // 0: none
  int during_export;  // the signal that must end the program
};

class BlockedExportTest : public CollectCommandTest,
                          public testing::WithParamInterface<BlockedExportCase> {
 protected:
  // Polls for `done` without bounding how long the step may take in a passing run; the
  // bound only keeps a broken build from hanging the suite.
  template <typename Condition>
  static bool Eventually(Condition done) {
    for (int i = 0; i < 600; ++i) {
      if (done()) return true;
      usleep(100'000);
    }
    return done();
  }
};

TEST_P(BlockedExportTest, SignalEndsTheProgram) {
  // Windows has neither FIFOs nor these signals; scripts/test-windows.sh stops the Windows
  // command with Ctrl-C instead.
  if (WindowsCommand()) GTEST_SKIP() << "POSIX signals and FIFOs";
  const BlockedExportCase& c = GetParam();
  const fs::path fifo = dir_ / "taoke.csv";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  demo::Faults faults;
  faults.delay = std::chrono::milliseconds(50);  // keeps the run going while it is signalled
  site_.SetFaults(faults);
  const pid_t pid = Start({"--pid", "1", "--output", fifo.string()});
  ASSERT_GT(pid, 0);
  if (c.during_run != 0) {
    ASSERT_TRUE(Eventually([&] { return !site_.Requests().empty(); }));
    kill(pid, c.during_run);
  }
  const bool exporting =
      Eventually([&] { return ReadFile(ErrPath()).find("总共获取") != std::string::npos; });
  kill(pid, c.during_export);
  int status = 0;
  const bool ended = Eventually([&] { return waitpid(pid, &status, WNOHANG) == pid; });
  if (!ended) {  // unblock and end it, so that no process outlives the test
    const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    if (reader >= 0) close(reader);
  }
  const std::string err = ReadFile(ErrPath());
  ASSERT_TRUE(exporting) << err;
  ASSERT_TRUE(ended) << "still blocked in the export after the signal";
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.during_export) << status;
  if (c.during_run != 0) {  // stopped after the current row: fewer than the page's 40
    EXPECT_EQ(err.find("总共获取 40 条数据"), std::string::npos) << err;
  }
}

INSTANTIATE_TEST_SUITE_P(Signals, BlockedExportTest,
                         testing::Values(BlockedExportCase{"Terminate", 0, SIGTERM},
                                         BlockedExportCase{"Interrupt", 0, SIGINT},
                                         BlockedExportCase{"InterruptAfterStop", SIGINT, SIGINT},
                                         BlockedExportCase{"TerminateAfterStop", SIGINT, SIGTERM}),
                         testing_support::CaseName());

// The product library through the command: a killed run taken up again, damaged files,
// two commands at once, what is new, past runs.
class LibraryCommandTest : public CollectCommandTest {
 protected:
  fs::path LibraryFile() const { return dir_ / "data" / "Ovrindle" / "library.sqlite"; }

  // The export of an uninterrupted run with these options, made without the library.
  std::string Reference(std::vector<std::string> args) {
    const fs::path file = dir_ / "reference.csv";
    args.insert(args.end(), {"--no-library", "--output", file.string()});
    const Result r = Run(args);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_FALSE(fs::exists(LibraryFile()));
    return ReadFile(file);
  }
};

const std::vector<std::string> kThreePagesWithSeller = {"--pid", "42", "--pages", "3",
                                                        "--with-seller"};

struct KillCase {
  const char* name;
  size_t after_requests;  // of the run's 363
};
class KilledRunTest : public LibraryCommandTest, public testing::WithParamInterface<KillCase> {};

TEST_P(KilledRunTest, ResumesToTheSameBytes) {
  const std::string reference = Reference(kThreePagesWithSeller);
  demo::Faults slow;
  slow.delay = std::chrono::milliseconds(2);
  site_.SetFaults(slow);
  site_.ClearRequests();
  const fs::path out = dir_ / "taoke.csv";
  std::vector<std::string> args = kThreePagesWithSeller;
  args.insert(args.end(), {"--output", out.string()});
  const pid_t pid = Start(args);
  ASSERT_GT(pid, 0);
  while (site_.Requests().size() < GetParam().after_requests)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  kill(pid, SIGKILL);
  ASSERT_EQ(Finish(pid).status, 128 + SIGKILL);
  EXPECT_FALSE(fs::exists(out));  // the export is written only at the end

  site_.ClearRequests();
  const Result resumed = Run({"--resume"});
  ASSERT_EQ(resumed.status, 0) << resumed.err;
  EXPECT_TRUE(ReadFile(out) == reference);
  // The pages done before the kill are not asked for again.
  size_t first_pages = 0;
  for (const auto& r : site_.Requests())
    first_pages += r.path == testing_support::kList &&
                   r.target.find("toPage=1") != std::string::npos &&
                   r.target.find("toPage=1") + 8 == r.target.size();
  EXPECT_LE(first_pages, 1u);

  // Nothing is left to take up.
  const Result again = Run({"--resume"});
  EXPECT_EQ(again.status, 2) << again.err;
  EXPECT_NE(again.err.find("没有中断的采集"), std::string::npos) << again.err;
}

INSTANTIATE_TEST_SUITE_P(Moments, KilledRunTest,
                         testing::Values(KillCase{"AtTheFirstRequest", 1},
                                         KillCase{"InTheFirstPage", 40},
                                         KillCase{"AtThePageBoundary", 121},
                                         KillCase{"InTheSecondPage", 200},
                                         KillCase{"InTheLastPage", 330}),
                         testing_support::CaseName());

// --resume --output FILE: the whole export goes to FILE, the run's own file is left as the
// stop wrote it, and the history names FILE.
TEST_F(LibraryCommandTest, ResumedRunWrittenElsewhere) {
  const std::vector<std::string> args = {"--pid", "42", "--pages", "3"};
  const std::string reference = Reference(args);
  demo::Faults slow;
  slow.delay = std::chrono::milliseconds(5);
  site_.SetFaults(slow);
  site_.ClearRequests();
  const fs::path out = dir_ / "taoke.csv", elsewhere = dir_ / "elsewhere.csv";
  std::vector<std::string> run_args = args;
  run_args.insert(run_args.end(), {"--output", out.string()});
  const pid_t pid = Start(run_args);
  while (site_.Requests().size() < 60) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  kill(pid, SIGINT);
  ASSERT_EQ(Finish(pid).status, 0);
  const std::string stopped = ReadFile(out);

  const Result resumed = Run({"--resume", "--output", elsewhere.string()});
  ASSERT_EQ(resumed.status, 0) << resumed.err;
  EXPECT_TRUE(ReadFile(elsewhere) == reference);
  EXPECT_TRUE(ReadFile(out) == stopped);
  const Result history = Run({"--history"});
  EXPECT_NE(history.out.find("\t" + SystemPath(elsewhere) + "\n"), std::string::npos)
      << history.out;
}

// Control characters in a stored keyword are shown escaped: every line of the listing has
// the header's columns, and nothing reaches the terminal as a control sequence.
TEST_F(LibraryCommandTest, HistoryEscapesControlCharacters) {
  Run({"--pid", "42", "--keyword", "a\tb\x1b[31m\rc"});
  const Result history = Run({"--history"});
  ASSERT_EQ(history.status, 0) << history.err;
  std::istringstream lines(history.out);
  size_t rows = 0;
  for (std::string line; std::getline(lines, line); ++rows)
    EXPECT_EQ(std::count(line.begin(), line.end(), '\t'), 6) << line;
  EXPECT_EQ(rows, 2u) << history.out;
  EXPECT_NE(history.out.find("\ta\\tb\\x1b[31m\\rc\t"), std::string::npos) << history.out;
  EXPECT_EQ(history.out.find('\x1b'), std::string::npos);
}

TEST_F(LibraryCommandTest, StoppedRunResumesWithItsOwnOptions) {
  const std::vector<std::string> args = {"--pid", "42", "--pages", "3", "--format", "json"};
  const fs::path reference_file = dir_ / "reference.json";
  std::vector<std::string> reference_args = args;
  reference_args.insert(reference_args.end(),
                        {"--no-library", "--output", reference_file.string()});
  ASSERT_EQ(Run(reference_args).status, 0);
  demo::Faults slow;
  slow.delay = std::chrono::milliseconds(5);
  site_.SetFaults(slow);
  site_.ClearRequests();
  const fs::path out = dir_ / "taoke.json";
  std::vector<std::string> run_args = args;
  run_args.insert(run_args.end(), {"--output", out.string()});
  const pid_t pid = Start(run_args);
  while (site_.Requests().size() < 60) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  kill(pid, SIGINT);  // a stop: the rows so far are written
  const Result stopped = Finish(pid);
  ASSERT_EQ(stopped.status, 0) << stopped.err;
  EXPECT_TRUE(ReadFile(out) != ReadFile(reference_file));

  const Result resumed = Run({"--resume", "1"});
  ASSERT_EQ(resumed.status, 0) << resumed.err;
  EXPECT_TRUE(ReadFile(out) == ReadFile(reference_file));
}

struct DamageCase {
  const char* name;
  void (*damage)(const fs::path& file);
  const char* message;
  bool kept_aside;  // renamed and replaced; otherwise left as it is and not used
};
void Sql(const fs::path& file, const char* sql) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
  EXPECT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
  sqlite3_close(db);
}

class DamagedLibraryTest : public LibraryCommandTest,
                           public testing::WithParamInterface<DamageCase> {};

TEST_P(DamagedLibraryTest, GivesAMessageAndAWorkingRun) {
  const std::vector<std::string> args = {"--pid", "42", "--pages", "2"};
  const std::string reference = Reference(args);
  ASSERT_EQ(Run(args).status, 0);  // a library with a run in it
  ASSERT_TRUE(fs::exists(LibraryFile()));
  GetParam().damage(LibraryFile());
  const std::string damaged = ReadFile(LibraryFile());

  const fs::path out = dir_ / "taoke.csv";
  std::vector<std::string> run_args = args;
  run_args.insert(run_args.end(), {"--output", out.string()});
  const Result r = Run(run_args);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find(GetParam().message), std::string::npos) << r.err;
  EXPECT_EQ(ReadFile(out), reference);
  bool aside = false;
  for (const auto& entry : fs::directory_iterator(LibraryFile().parent_path())) {
    if (entry.path().filename().string().rfind("library.sqlite.damaged-", 0) == 0 &&
        entry.path().string().find("-wal") == std::string::npos &&
        entry.path().string().find("-shm") == std::string::npos) {
      aside = true;
      EXPECT_EQ(ReadFile(entry.path()), damaged);  // kept as it was
    }
  }
  EXPECT_EQ(aside, GetParam().kept_aside);
  if (GetParam().kept_aside) {
    // The new library holds the run.
    const Result history = Run({"--history"});
    EXPECT_EQ(history.status, 0) << history.err;
    EXPECT_NE(history.out.find("\t2/2\t80\t"), std::string::npos) << history.out;
  } else {
    EXPECT_EQ(ReadFile(LibraryFile()), damaged);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Files, DamagedLibraryTest,
    testing::Values(DamageCase{"RandomBytes",
                               [](const fs::path& f) {
                                 fs::remove(f.string() + "-wal");
                                 fs::remove(f.string() + "-shm");
                                 std::ofstream(f, std::ios::binary | std::ios::trunc)
                                     << std::string(9000, '\x5a') << "not a database";
                               },
                               "资料库已损坏，已另存为", true},
                    DamageCase{"Truncated",
                               [](const fs::path& f) {
                                 Sql(f, "PRAGMA wal_checkpoint(TRUNCATE)");
                                 fs::resize_file(f, fs::file_size(f) / 2);
                               },
                               "资料库已损坏，已另存为", true},
                    DamageCase{"NewerSchema",
                               [](const fs::path& f) { Sql(f, "PRAGMA user_version=99"); },
                               "资料库来自更新版本的程序", false},
                    DamageCase{"AnotherProgramsFile",
                               [](const fs::path& f) {
                                 fs::remove(f);
                                 fs::remove(f.string() + "-wal");
                                 fs::remove(f.string() + "-shm");
                                 Sql(f, "CREATE TABLE notes(text)");
                               },
                               "资料库文件属于别的程序", false}),
    testing_support::CaseName());

TEST_F(LibraryCommandTest, TwoCommandsAtOnceKeepBothRuns) {
  demo::Faults slow;
  slow.delay = std::chrono::milliseconds(1);
  site_.SetFaults(slow);
  const std::vector<std::string> args = {"--pid", "42", "--pages", "2", "--output"};
  std::vector<std::string> first = args, second = args;
  first.push_back((dir_ / "a.csv").string());
  second.push_back((dir_ / "b.csv").string());
  const pid_t a = Start(first);
  // The second one's output and error go to files of their own.
  const pid_t b_pid = Start(second, dir_ / "b.out", dir_ / "b.err");
  ASSERT_GT(b_pid, 0);
  const int b_status = testing_support::WaitForChild(b_pid);
  const Result first_result = Finish(a);
  EXPECT_EQ(first_result.status, 0) << first_result.err;
  EXPECT_EQ(b_status, 0);
  const std::string b_err = ReadFile(dir_ / "b.err");
  EXPECT_EQ(ReadFile(dir_ / "a.csv"), ReadFile(dir_ / "b.csv"));

  const Result history = Run({"--history"});
  ASSERT_EQ(history.status, 0) << history.err;
  size_t complete = 0;
  for (size_t at = 0; (at = history.out.find("\t完成\t2/2\t80\t", at)) != std::string::npos; ++at)
    ++complete;
  EXPECT_EQ(complete, 2u) << history.out << first_result.err << b_err;
}

TEST_F(LibraryCommandTest, OnlyNewWritesWhatNoEarlierRunCollected) {
  const fs::path first = dir_ / "first.csv", second = dir_ / "second.csv";
  ASSERT_EQ(Run({"--pid", "42", "--pages", "1", "--output", first.string()}).status, 0);
  const Result r = Run({"--pid", "42", "--pages", "2", "--only-new", "--output", second.string()});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("新商品 40 条"), std::string::npos) << r.err;
  // The second page's 40 products, numbered from 1.
  const std::string csv = ReadFile(second);
  size_t rows = 0;
  for (size_t p = 0; (p = csv.find(",\r\n", p)) != std::string::npos; p += 3) ++rows;
  EXPECT_EQ(rows, 40u);
  EXPECT_EQ(ReadFile(first).find(csv.substr(csv.find("\r\n") + 2, 60)), std::string::npos);

  // Seen only before a day after today: everything counts as new again.
  const Result since =
      Run({"--pid", "42", "--pages", "1", "--since", "2999-01-01", "--output", second.string()});
  ASSERT_EQ(since.status, 0) << since.err;
  EXPECT_NE(since.err.find("新商品 40 条"), std::string::npos) << since.err;
  const Result today =
      Run({"--pid", "42", "--pages", "1", "--since", "2000-01-01", "--output", second.string()});
  EXPECT_NE(today.err.find("新商品 0 条"), std::string::npos) << today.err;
}

// What got cheaper over the demo site's days 0, 1 and 2: the drops, the new-or-cheaper
// filter, the posts and the lowest prices, each set against the catalogue's own prices.
class DropsCommandTest : public LibraryCommandTest {
 protected:
  // A run against the demo site showing `day`'s prices.
  Result RunOnDay(int day, std::vector<std::string> args) {
    demo::DemoSiteConfig config;
    config.day = day;
    demo::DemoSite site(config);
    EXPECT_TRUE(site.Start()) << site.error();
    args.insert(args.end(), {"--pid", "42", "--affiliate-host", site.settings().AffiliateHost});
    return Run(args);
  }

  std::unique_ptr<Library> OpenTheLibrary() {
    std::string problem;
    auto library = Library::Open(LibraryFile().string(), &problem);
    EXPECT_TRUE(library) << problem;
    return library;
  }

  // The products of a run, by the ids the library kept.
  std::vector<const demo::Product*> ProductsOf(Library& library, int64_t run) {
    std::vector<const demo::Product*> products;
    for (const SavedRow& row : library.Rows(run).value_or(std::vector<SavedRow>{}))
      products.push_back(demo::Catalogue::Get().FindProduct(std::stoll(row.item_id)));
    return products;
  }
};

size_t CsvRows(const std::string& csv) {
  return static_cast<size_t>(std::count(csv.begin(), csv.end(), '\n'));  // no header line
}

TEST_F(DropsCommandTest, DropsLowsAndPostsOverThreeDays) {
  using demo::PriceOnDay;
  const fs::path day1_csv = dir_ / "day1.csv", day2_csv = dir_ / "day2.csv";
  const fs::path post = dir_ / "day1.txt";
  Result r = RunOnDay(0, {"--pages", "2", "--output", (dir_ / "day0.csv").string()});
  ASSERT_EQ(r.status, 0) << r.err;
  r = RunOnDay(1, {"--pages", "2", "--only-drops", "--template", "drops", "--post", post.string(),
                   "--output", day1_csv.string()});
  ASSERT_EQ(r.status, 0) << r.err;
  auto library = OpenTheLibrary();
  ASSERT_TRUE(library);
  const std::vector<const demo::Product*> first = ProductsOf(*library, 1);
  ASSERT_EQ(first.size(), 80u);
  size_t cheaper = 0;
  for (const demo::Product* p : first) cheaper += PriceOnDay(*p, 1) < PriceOnDay(*p, 0);
  ASSERT_GT(cheaper, 0u);
  const std::string n1 = std::to_string(cheaper);
  EXPECT_NE(r.err.find("降价商品 " + n1 + " 条\n"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("推广文案 " + n1 + " 条\n"), std::string::npos) << r.err;
  EXPECT_EQ(CsvRows(ReadFile(day1_csv)), cheaper);
  EXPECT_EQ(ReadFile(post), ReadFile(fs::path(OVRINDLE_FIXTURES) / "post_drops_day1.golden.txt"));

  // Day 2, a page further: its 40 products are new, and the first 80 cheaper than on day 1
  // count too.
  r = RunOnDay(2, {"--pages", "3", "--only-drops", "--only-new", "--output", day2_csv.string()});
  ASSERT_EQ(r.status, 0) << r.err;
  size_t kept = 40;
  for (const demo::Product* p : first) kept += PriceOnDay(*p, 2) < PriceOnDay(*p, 1);
  EXPECT_NE(r.err.find("新商品或降价 " + std::to_string(kept) + " 条\n"), std::string::npos)
      << r.err;
  EXPECT_EQ(CsvRows(ReadFile(day2_csv)), kept);

  // The third run's marks: each product's three prices decide its arrow and its low.
  const auto rows = library->Rows(3);
  ASSERT_TRUE(rows);
  ASSERT_EQ(rows->size(), 120u);
  size_t lows = 0;
  for (size_t i = 0; i < rows->size(); ++i) {
    const SavedRow& row = (*rows)[i];
    const RowMark mark = library->Mark(3, row.item_id, row.row.cell(Column::Price));
    SCOPED_TRACE(row.item_id);
    if (i >= 80) {
      EXPECT_TRUE(mark.is_new);
      continue;
    }
    const demo::Product& p = *first[i];
    const int64_t p0 = PriceOnDay(p, 0), p1 = PriceOnDay(p, 1), p2 = PriceOnDay(p, 2);
    EXPECT_EQ(mark.price, p2 < p1 ? PriceMove::Down : p2 > p1 ? PriceMove::Up : PriceMove::Same);
    EXPECT_EQ(mark.lowest_price, demo::Yuan(std::min({p0, p1, p2})));
    const int prices = 1 + (p1 != p0) + (p2 != p1);
    const bool low = p2 <= std::min(p0, p1) && prices >= 2;
    EXPECT_EQ(mark.lowest_ever, low);
    lows += low;
  }
  EXPECT_GT(lows, 0u);
}

TEST_F(DropsCommandTest, RowsWithoutALinkAreLeftOutOfThePostAndCounted) {
  site_.Stop();
  demo::DemoSiteConfig config;
  config.faults.empty_body.insert(testing_support::kPromo);
  demo::DemoSite site(config);
  ASSERT_TRUE(site.Start()) << site.error();
  const fs::path post = dir_ / "post.txt";
  const Result r = Run(
      {"--pid", "42", "--affiliate-host", site.settings().AffiliateHost, "--post", post.string()});
  EXPECT_EQ(r.status, 4) << r.err;
  EXPECT_NE(r.err.find("推广文案 0 条（40 条没有推广链接，未写入）\n"), std::string::npos) << r.err;
  EXPECT_TRUE(fs::exists(post));
  EXPECT_EQ(ReadFile(post), "");
  // With --post and no --output, the posts are the only file: nothing on standard output.
  EXPECT_EQ(r.out, "");
}

TEST_F(DropsCommandTest, PostTemplatesAndTheirRefusals) {
  const fs::path post = dir_ / "post.txt", tmpl = dir_ / "template.txt";
  std::ofstream(tmpl) << "{序号}|{价格}|{原价}|{最低价}\n";
  Result r = RunOnDay(0, {"--template-file", tmpl.string(), "--post", post.string()});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string text = ReadFile(post);
  const demo::Product* p = demo::Catalogue::Get().FindProduct(
      std::stoll(OpenTheLibrary()->Rows(1).value().front().item_id));
  const std::string price = demo::Yuan(PriceOnDay(*p, 0));
  EXPECT_EQ(text.substr(0, text.find('\n')), "1|" + price + "||" + price) << text;
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 2 * 40 - 1);
  EXPECT_EQ(RunOnDay(0, {"--template", "{标题}"}).status, 2);  // --post is needed
  EXPECT_EQ(RunOnDay(0, {"--template-file", (dir_ / "none.txt").string(), "--post", post.string()})
                .status,
            2);
  // (A Windows program is given its arguments as UTF-16: bytes that are not UTF-8 never
  // reach it.)
  if (!WindowsCommand()) {
    EXPECT_EQ(RunOnDay(0, {"--template", "\xff{标题}", "--post", post.string()}).status, 2);
  }
  EXPECT_EQ(RunOnDay(0, {"--no-library", "--only-drops"}).status, 2);
}

TEST_F(LibraryCommandTest, PastRunsListedAndExportedAgainWithoutTheNetwork) {
  const fs::path first = dir_ / "first.xml";
  ASSERT_EQ(
      Run({"--pid", "42", "--pages", "2", "--format", "xml", "--output", first.string()}).status,
      0);
  const Result history = Run({"--history"});
  ASSERT_EQ(history.status, 0) << history.err;
  EXPECT_NE(history.out.find("1\t"), std::string::npos) << history.out;
  EXPECT_NE(history.out.find("\t完成\t2/2\t80\t包邮\t" + SystemPath(first)), std::string::npos)
      << history.out;

  site_.Stop();
  const fs::path again = dir_ / "again.xml";
  const Result r = Run({"--export-run", "1", "--format", "xml", "--output", again.string()});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(ReadFile(again), ReadFile(first));
  EXPECT_EQ(Run({"--export-run", "7"}).status, 2);
  EXPECT_EQ(Run({"--resume", "--pid", "42"}).status, 2);
  EXPECT_EQ(Run({"--no-library", "--only-new", "--pid", "42"}).status, 2);
}

// Every way a run ends, as --history lists it: the state, and the pages whose rows are all
// in, agreeing with the command's own lines.
struct HistoryCase {
  const char* name;
  int pages;
  const char* failing_page;  // answered with HTTP 500; empty: none
  int signal;                // sent once the run is in its second page; 0: none
  int status;                // the command's exit status
  const char* line;          // in --history's line of the run
  const char* told;          // in the command's standard error
};

class HistoryStateTest : public LibraryCommandTest,
                         public testing::WithParamInterface<HistoryCase> {};

TEST_P(HistoryStateTest, HistoryTellsHowTheRunEnded) {
  const HistoryCase& c = GetParam();
  demo::Faults faults;
  faults.delay = std::chrono::milliseconds(5);  // keeps the run going while it is signalled
  if (*c.failing_page) faults.status[c.failing_page] = 500;
  site_.SetFaults(faults);
  const pid_t pid = Start({"--pid", "42", "--pages", std::to_string(c.pages), "--output",
                           (dir_ / "taoke.csv").string()});
  ASSERT_GT(pid, 0);
  if (c.signal != 0) {
    // Page 1 is a list page and 40 promotion codes; the 60th request is in page 2.
    while (site_.Requests().size() < 60) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    kill(pid, c.signal);
  }
  const Result r = Finish(pid);
  EXPECT_EQ(r.status, c.status) << r.err;
  EXPECT_NE(r.err.find(c.told), std::string::npos) << r.err;
  const Result history = Run({"--history"});
  ASSERT_EQ(history.status, 0) << history.err;
  EXPECT_NE(history.out.find(c.line), std::string::npos) << history.out;
}

constexpr const char* kThirdPage = "/spreader/auction_list.htm?toPage=3";
constexpr const char* kFirstPage = "/spreader/auction_list.htm?toPage=1";

INSTANTIATE_TEST_SUITE_P(
    Ends, HistoryStateTest,
    testing::Values(HistoryCase{"Finished", 2, "", 0, 0, "\t完成\t2/2\t80\t", "总共获取 80 条数据"},
                    HistoryCase{"StoppedInPage2", 3, "", SIGINT, 0, "\t已停止（第 2 页）\t1/3\t",
                                "采集已按要求停止，读取了 2/3 页"},
                    HistoryCase{"Killed", 3, "", SIGKILL, 128 + SIGKILL, "\t已中断\t1/3\t", ""},
                    HistoryCase{"FailedAtPage3", 3, kThirdPage, 0, 4,
                                "\t未完成（第 3 页获取失败：HTTP 500）\t2/3\t80\t",
                                "第 3 页获取失败（HTTP 500），采集提前结束"},
                    HistoryCase{"NoData", 1, kFirstPage, 0, 3, "\t没有数据\t0/1\t0\t",
                                kNoDataText}),
    testing_support::CaseName());

TEST_F(LibraryCommandTest, FailedRunResumesFromAnotherFolderToTheSameBytes) {
  const std::string reference = Reference({"--pid", "42", "--pages", "3"});
  // Begun with a relative output in one folder; its third list page fails.
  const fs::path begun = dir_ / "begun", elsewhere = dir_ / "elsewhere";
  fs::create_directories(begun);
  fs::create_directories(elsewhere);
  demo::Faults faults;
  faults.status[kThirdPage] = 500;
  site_.SetFaults(faults);
  const Result failed = Finish(
      Start({"--pid", "42", "--pages", "3", "--output", "taoke.csv"}, OutPath(), ErrPath(), begun));
  ASSERT_EQ(failed.status, 4) << failed.err;
  const fs::path file = begun / "taoke.csv";
  EXPECT_NE(ReadFile(file), reference);

  // Taken up from another folder once the page is back: the same file, whole.
  site_.SetFaults({});
  const Result resumed = Finish(Start({"--resume"}, OutPath(), ErrPath(), elsewhere));
  ASSERT_EQ(resumed.status, 0) << resumed.err;
  EXPECT_TRUE(ReadFile(file) == reference);
  EXPECT_FALSE(fs::exists(elsewhere / "taoke.csv"));
  const Result history = Run({"--history"});
  EXPECT_NE(history.out.find("\t完成\t3/3\t120\t包邮\t" + SystemPath(file) + "\n"),
            std::string::npos)
      << history.out;
}

TEST_F(LibraryCommandTest, ManyResumesAtOnceTakeTheRunUpOnce) {
  const std::string reference = Reference(kThreePagesWithSeller);
  const fs::path out = dir_ / "taoke.csv";
  constexpr int kTakers = 8;
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    fs::remove_all(dir_ / "data");
    fs::remove(out);
    demo::Faults slow;
    slow.delay = std::chrono::milliseconds(2);
    site_.SetFaults(slow);
    site_.ClearRequests();
    std::vector<std::string> args = kThreePagesWithSeller;
    args.insert(args.end(), {"--output", out.string()});
    const pid_t killed = Start(args);
    ASSERT_GT(killed, 0);
    while (site_.Requests().size() < 100u + 60u * size_t(round))
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    kill(killed, SIGKILL);
    ASSERT_EQ(Finish(killed).status, 128 + SIGKILL);

    site_.SetFaults({});
    std::vector<pid_t> takers;
    for (int i = 0; i < kTakers; ++i) {
      const std::string name = "taker" + std::to_string(i);
      takers.push_back(Start({"--resume"}, dir_ / (name + ".out"), dir_ / (name + ".err")));
      ASSERT_GT(takers.back(), 0);
    }
    int went_on = 0;
    for (int i = 0; i < kTakers; ++i) {
      const int status = testing_support::WaitForChild(takers[size_t(i)]);
      const std::string err = ReadFile(dir_ / ("taker" + std::to_string(i) + ".err"));
      if (status == 0) {
        ++went_on;
        continue;
      }
      // The others change nothing and say why: taken up elsewhere, or nothing left.
      EXPECT_EQ(status, 2) << "taker " << i << ": " << err;
      EXPECT_TRUE(err.find("正在别处继续，这次不再继续") != std::string::npos ||
                  err.find("没有中断") != std::string::npos)
          << err;
    }
    EXPECT_EQ(went_on, 1);
    EXPECT_TRUE(ReadFile(out) == reference);
    const Result history = Run({"--history"});
    EXPECT_NE(history.out.find("\t完成\t3/3\t120\t"), std::string::npos) << history.out;
    EXPECT_EQ(history.out.find("\n2\t"), std::string::npos) << history.out;  // one run only
  }
}

// --- Tasks ------------------------------------------------------------------------------

class CollectTaskTest : public CollectCommandTest {
 protected:
  // The command at that time of the tasks' clock.
  Result At(const std::string& now, std::vector<std::string> args) {
    extra_env_ = {"OVRINDLE_NOW=" + now};
    return Run(std::move(args));
  }
  // The runs the library holds, from --history (its lines after the captions).
  size_t Runs() {
    const Result history = Run({"--history"});
    return static_cast<size_t>(std::count(history.out.begin(), history.out.end(), '\n')) - 1;
  }
  void SaveEveryMorning() {
    const Result saved =
        At("2026-12-17 20:00", {"--save-task", "手机", "--pid", "42", "--keyword", "手机",
                                "--pages", "2", "--with-seller", "--format", "json", "--output",
                                (dir_ / "out" / "手机-{日期}.json").string(), "--at", "08:00"});
    ASSERT_EQ(saved.status, 0) << saved.err;
    fs::create_directories(dir_ / "out");
  }
};

TEST_F(CollectTaskTest, ADueTaskWritesWhatTheSameCriteriaByHandWrite) {
  SaveEveryMorning();
  const Result early = At("2026-12-18 07:59", {"--run-due"});
  EXPECT_EQ(early.status, 0) << early.err;
  EXPECT_EQ(Runs(), 0u);
  const Result due = At("2026-12-18 09:30", {"--run-due"});
  ASSERT_EQ(due.status, 0) << due.err;
  EXPECT_NE(due.err.find("任务“手机”"), std::string::npos) << due.err;
  const std::string by_task = ReadFile(dir_ / "out" / "手机-2026-12-18.json");
  ASSERT_FALSE(by_task.empty());
  const Result by_hand = Run(
      {"--pid", "42", "--keyword", "手机", "--pages", "2", "--with-seller", "--format", "json"});
  EXPECT_EQ(by_task, by_hand.out);
  // Its post beside the export, through the default template as --post writes it.
  const Result post_by_hand = Run({"--pid", "42", "--keyword", "手机", "--pages", "2",
                                   "--with-seller", "--post", (dir_ / "hand.txt").string()});
  ASSERT_EQ(post_by_hand.status, 0) << post_by_hand.err;
  EXPECT_EQ(ReadFile(dir_ / "out" / "手机-2026-12-18.txt"), ReadFile(dir_ / "hand.txt"));
  EXPECT_NE(ReadFile(dir_ / "hand.txt").find("http://s.click.taobao.com/"), std::string::npos);
  // Its slot is taken: a later call the same morning runs nothing.
  EXPECT_EQ(At("2026-12-18 09:45", {"--run-due"}).status, 0);
  EXPECT_EQ(Runs(), 3u);
  const Result tasks = Run({"--tasks"});
  // The folder as a whole path in the system's own form (under Wine: a drive and
  // backslashes).
  const std::string folder = SystemPath(dir_ / "out");
  const std::string separator = WindowsCommand() ? "\\" : "/";
  EXPECT_NE(tasks.out.find("手机\t每天 08:00\t全部\t" + folder + separator +
                           "手机-{日期}.json\t2026-12-18 09:30\n"),
            std::string::npos)
      << tasks.out;
}

TEST_F(CollectTaskTest, DaysMissedRunOnceAndOptionsBesideATaskChangeOnlyThatRun) {
  SaveEveryMorning();
  // The machine was off three mornings: one run at the next call, none at the one after.
  EXPECT_EQ(At("2026-12-21 10:00", {"--run-due"}).status, 0);
  EXPECT_EQ(At("2026-12-21 10:15", {"--run-due"}).status, 0);
  EXPECT_EQ(Runs(), 1u);
  EXPECT_TRUE(fs::exists(dir_ / "out" / "手机-2026-12-21.json"));
  EXPECT_FALSE(fs::exists(dir_ / "out" / "手机-2026-12-19.json"));
  const Result one_page = At(
      "2026-12-21 11:00", {"--task", "手机", "--pages", "1", "--format", "csv", "--output", "-"});
  ASSERT_EQ(one_page.status, 0) << one_page.err;
  EXPECT_EQ(one_page.out, Run({"--pid", "42", "--keyword", "手机", "--with-seller"}).out);
  EXPECT_EQ(Run({"--task", "电脑"}).status, 2);
  EXPECT_EQ(Run({"--delete-task", "手机"}).status, 0);
  EXPECT_EQ(Run({"--tasks"}).out, "名称\t定时\t保留\t导出到\t上次运行\n");
}

TEST_F(CollectTaskTest, AKilledTaskRunIsTakenUpAsTheTaskRuns) {
  if (WindowsCommand()) GTEST_SKIP() << "POSIX signals";
  SaveEveryMorning();
  const Result by_hand = Run({"--pid", "42", "--keyword", "手机", "--pages", "3", "--with-seller",
                              "--format", "json", "--no-library"});
  ASSERT_EQ(by_hand.status, 0) << by_hand.err;
  demo::Faults slow;
  slow.delay = std::chrono::milliseconds(2);
  site_.SetFaults(slow);
  site_.ClearRequests();
  // An option given beside the task, killed in its second page.
  extra_env_ = {"OVRINDLE_NOW=2026-12-18 09:30"};
  const pid_t pid = Start({"--task", "手机", "--pages", "3"});
  ASSERT_GT(pid, 0);
  while (site_.Requests().size() < 150) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  kill(pid, SIGKILL);
  ASSERT_EQ(Finish(pid).status, 128 + SIGKILL);
  // Taken up the next morning: the day's file of the run it was, with all three pages.
  const Result resumed = At("2026-12-19 07:00", {"--resume"});
  ASSERT_EQ(resumed.status, 0) << resumed.err;
  EXPECT_EQ(ReadFile(dir_ / "out" / "手机-2026-12-18.json"), by_hand.out);
  EXPECT_FALSE(fs::exists(dir_ / "out" / "手机-2026-12-19.json"));
  const Result history = Run({"--history"});
  EXPECT_NE(history.out.find("手机"), std::string::npos) << history.out;
}

// A task with its own posters folder leaves the day's posters there, one per kept row whose
// QR code reads the row's link (the rows told by the task's post of "{序号} {推广链接}");
// --posters beside --task sends one run's posters elsewhere.
TEST_F(CollectTaskTest, ATasksPostersGoIntoTheDaysFolder) {
  const Result saved =
      At("2026-12-17 20:00",
         {"--save-task", "海报", "--pid", "42", "--pages", "1", "--template", "{序号} {推广链接}",
          "--output", (dir_ / "out" / "海报-{日期}.csv").string(), "--posters",
          (dir_ / "posters-{日期}").string(), "--at", "08:00"});
  ASSERT_EQ(saved.status, 0) << saved.err;
  EXPECT_NE(saved.out.find("，海报放在 "), std::string::npos) << saved.out;
  EXPECT_NE(saved.out.find("posters-{日期}\n"), std::string::npos) << saved.out;
  fs::create_directories(dir_ / "out");
  const Result due = At("2026-12-18 09:30", {"--run-due"});
  ASSERT_EQ(due.status, 0) << due.err;
  EXPECT_NE(due.err.find("海报 40 张"), std::string::npos) << due.err;
  const fs::path folder = dir_ / "posters-2026-12-18";
  std::map<std::string, fs::path> files;  // "0001" -> the poster
  for (const auto& entry : fs::directory_iterator(folder))
    files[entry.path().filename().string().substr(0, 4)] = entry.path();
  EXPECT_EQ(files.size(), 40u);
  std::istringstream lines(ReadFile(dir_ / "out" / "海报-2026-12-18.txt"));
  size_t rows = 0;
  for (std::string line; std::getline(lines, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty()) continue;
    const size_t space = line.find(' ');
    ASSERT_NE(space, std::string::npos) << line;
    char number[8];
    std::snprintf(number, sizeof number, "%04d", std::stoi(line.substr(0, space)));
    ASSERT_TRUE(files.count(number)) << "no poster for row " << number;
    EXPECT_EQ(testing_support::ReadQrCode(files[number]), line.substr(space + 1)) << number;
    ++rows;
  }
  EXPECT_EQ(rows, 40u);
  // The export is written as without posters.
  EXPECT_EQ(ReadFile(dir_ / "out" / "海报-2026-12-18.csv"),
            Run({"--pid", "42", "--pages", "1"}).out);

  const fs::path elsewhere = dir_ / "elsewhere";
  const Result by_hand =
      At("2026-12-19 10:00", {"--task", "海报", "--posters", elsewhere.string()});
  ASSERT_EQ(by_hand.status, 0) << by_hand.err;
  EXPECT_FALSE(fs::exists(dir_ / "posters-2026-12-19"));
  EXPECT_EQ(std::distance(fs::directory_iterator(elsewhere), fs::directory_iterator()), 40);
}

TEST_F(CollectTaskTest, TwoCallsAtOnceRunATaskOnce) {
  SaveEveryMorning();
  extra_env_ = {"OVRINDLE_NOW=2026-12-18 08:00"};
  const pid_t first = Start({"--run-due"}, dir_ / "out1", dir_ / "err1");
  const pid_t second = Start({"--run-due"}, dir_ / "out2", dir_ / "err2");
  ASSERT_GT(first, 0);
  ASSERT_GT(second, 0);
  EXPECT_EQ(testing_support::WaitForChild(first), 0);
  EXPECT_EQ(testing_support::WaitForChild(second), 0);
  EXPECT_EQ(Runs(), 1u);
  const std::string told = ReadFile(dir_ / "err1") + ReadFile(dir_ / "err2");
  EXPECT_EQ(told.find("任务“手机”"), told.rfind("任务“手机”")) << told;
}

// --- The user's language --------------------------------------------------------------

// The command under a language setting, and whether its messages come out in Chinese: each
// family of them (the help, a usage error, the progress, an error of a run, the refusal of
// a mode's option, the history's listing) in the language the setting names, and the
// program's own Chinese texts (the total, the history's captions) as they are in any.
struct LanguageCase {
  const char* name;
  std::vector<std::string> env;
  bool chinese;
  // Whether it also runs with the Windows command under Wine, given only its LANGUAGE.
  bool windows;
};

class CommandLanguageTest : public CollectCommandTest,
                            public testing::WithParamInterface<LanguageCase> {};

TEST_P(CommandLanguageTest, EveryMessageFamilyInTheLanguageChosen) {
  const LanguageCase& c = GetParam();
  if (WindowsCommand() && !c.windows) GTEST_SKIP() << "a locale of the Linux side";
  // (Under Wine only LANGUAGE: the Windows command reads it first, and the locale settings
  // would change Wine's own.)
  for (const std::string& entry : c.env)
    if (!WindowsCommand() || entry.rfind("LANGUAGE=", 0) == 0) extra_env_.push_back(entry);
  // Either language's text, as the case expects.
  auto expect = [&](const std::string& text, const char* english, const char* chinese) {
    EXPECT_NE(text.find(c.chinese ? chinese : english), std::string::npos) << text;
    EXPECT_EQ(text.find(c.chinese ? english : chinese), std::string::npos) << text;
  };

  const Result help = Run({"--help"});
  EXPECT_EQ(help.status, 0);
  expect(help.out, "Usage: ovrindle-collect --pid DIGITS [options]\n",
         "用法：ovrindle-collect --pid DIGITS [选项]\n");
  // Every option's help in the same column, whatever its language.
  expect(help.out, "  --pages N                  list pages to collect, 1..100 (default 1)\n",
         "  --pages N                  采集的列表页数，1..100（默认 1）\n");

  const Result usage = Run({"--pid", "1", "--category", "99"});
  EXPECT_EQ(usage.status, 2);
  expect(usage.err, "ovrindle-collect: --category: \"99\" is not a whole number from 0 to 68\n",
         "ovrindle-collect: --category：“99”不是 0 到 68 之间的整数\n");
  const Result several = Run({"--export-run", "1", "--pid", "1"});
  expect(several.err, "only --format, --encoding and --output go with it",
         "只有 --format、--encoding 和 --output 能与它同用");

  // A run whose export cannot be written: the progress, the total and the error.
  const pid_t run = Start({"--pid", "42", "--no-library"}, "/dev/full", ErrPath());
  const Result full = Finish(run);
  EXPECT_EQ(full.status, 1);
  expect(full.err, "page 1 of 1, 0 rows so far\n", "第 1/1 页，已采集 0 条\n");
  EXPECT_NE(full.err.find("总共获取 40 条数据\n"), std::string::npos) << full.err;
  expect(full.err, "ovrindle-collect: cannot write the export to standard output: ",
         "ovrindle-collect: 无法把导出写到标准输出: ");

  const Result resume = Run({"--resume", "--pages", "2"});
  expect(resume.err,
         "--resume: only --output goes with it; the run is taken up with its own options\n",
         "--resume：只有 --output 能与它同用；采集按它原来的选项继续\n");
  const Result history = Run({"--history"});
  EXPECT_EQ(history.status, 0) << history.err;
  EXPECT_EQ(history.out.substr(0, history.out.find('\n') + 1),
            "编号\t开始时间\t状态\t页数\t条数\t关键词\t导出到\n");
}

INSTANTIATE_TEST_SUITE_P(
    Settings, CommandLanguageTest,
    testing::Values(
        LanguageCase{"ChineseLocale", {"LANG=zh_CN.UTF-8"}, true, false},
        LanguageCase{"ChineseMessagesInAnEnglishLocale",
                     {"LANG=en_US.UTF-8", "LC_MESSAGES=zh_CN.UTF-8"},
                     true,
                     false},
        LanguageCase{"CLocale", {"LANG=C"}, false, false}, LanguageCase{"NoneSet", {}, false, true},
        LanguageCase{"EnglishFirst", {"LANGUAGE=en", "LANG=en_US.UTF-8"}, false, true},
        LanguageCase{"EnglishLocale", {"LANG=en_US.UTF-8"}, false, false},
        // A language without a catalogue is passed over for the next.
        LanguageCase{"ChineseAfterFrench", {"LANGUAGE=fr:zh_CN", "LANG=en_US.UTF-8"}, true, true},
        LanguageCase{"ChineseFirst", {"LANGUAGE=zh_CN:en", "LANG=en_US.UTF-8"}, true, true}),
    testing_support::CaseName());

}  // namespace
}  // namespace ovrindle
