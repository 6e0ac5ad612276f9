// ovrindle-collect --posters from the outside, against the demo site on loopback and with
// no display: a poster per kept row whose QR code reads back to the row's link, a picture
// the site fails drawn as the placeholder and counted, a folder that cannot be made found
// before the first request. OVRINDLE_COLLECT_COMMAND (with OVRINDLE_COLLECT_COMMAND_WINDOWS=1)
// runs the same checks on the Windows build's command under Wine.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "catalogue.h"
#include "demo_site.h"
#include "support/child_process.h"
#include "support/command_under_test.h"
#include "support/files.h"
#include "support/qr_reader.h"
#include "text/gbk.h"

extern char** environ;

namespace ovrindle {
namespace {

namespace fs = std::filesystem;
using testing_support::ChildResult;
using testing_support::CommandUnderTest;
using testing_support::ReadFile;
using testing_support::ReadQrCode;
using testing_support::WindowsCommand;

// The picture of the second product of the first list page (the default search, 包邮),
// which the site answers with 404.
std::string FailingPicture() {
  demo::ListQuery query;
  query.words = {Gbk("包邮")};
  return "/bao/uploaded/" + demo::Catalogue::Get().Search(query).at(1)->picture;
}

class CollectPostersTest : public testing::Test {
 protected:
  void SetUp() override {
    demo::DemoSiteConfig config;
    config.faults.status[FailingPicture()] = 404;
    site_ = std::make_unique<demo::DemoSite>(config);
    ASSERT_TRUE(site_->Start()) << site_->error();
  }

  ChildResult Run(std::vector<std::string> args) {
    const Settings s = site_->settings();
    std::vector<std::string> env = {
        "OVRINDLE_AFFILIATE_HOST=" + s.AffiliateHost, "OVRINDLE_ITEM_HOST=" + s.ItemHost,
        "OVRINDLE_CLICK_HOST=" + s.ClickHost, "OVRINDLE_AUCTION_CODE_TOKEN=" + s.AuctionCodeToken,
        "XDG_DATA_HOME=" + (dir_.path() / "data").string()};
    if (WindowsCommand())
      env.push_back("OVRINDLE_LIBRARY=" +
                    (dir_.path() / "data" / "Ovrindle" / "library.sqlite").string());
    // No display: the command draws on Qt's offscreen platform by itself.
    for (char** e = environ; *e; ++e) {
      const std::string entry = *e;
      if (entry.rfind("OVRINDLE_", 0) != 0 && entry.rfind("XDG_DATA_HOME=", 0) != 0 &&
          entry.rfind("DISPLAY=", 0) != 0 && entry.rfind("WAYLAND_DISPLAY=", 0) != 0 &&
          entry.rfind("QT_QPA_PLATFORM=", 0) != 0)
        env.push_back(entry);
    }
    args.insert(args.begin(), CommandUnderTest());
    return testing_support::RunChild(args, env);
  }

  std::unique_ptr<demo::DemoSite> site_;
  testing_support::TempDir dir_{"posters-cmd"};
};

// Each poster's QR code against the row's link, the rows told by a post of "{序号} {推广链接}".
TEST_F(CollectPostersTest, PosterPerRowWhoseCodeReadsTheRowsLink) {
  const fs::path folder = dir_.path() / "海报";
  const fs::path post = dir_.path() / "links.txt";
  const ChildResult r =
      Run({"--pid", "42", "--pages", "1", "--parallel", "4", "--posters", folder.string(), "--post",
           post.string(), "--template", "{序号} {推广链接}"});
  ASSERT_EQ(r.status, 0) << r.err << r.error;
  EXPECT_EQ(r.out, "");  // no export without --output
  EXPECT_NE(r.err.find("海报 40 张（1 张图片未能获取：HTTP 404，用了占位图）"), std::string::npos)
      << r.err;

  std::map<std::string, std::string> files;  // "0001" -> the file's name
  for (const auto& entry : fs::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    files[name.substr(0, 4)] = name;
  }
  std::istringstream lines(ReadFile(post));
  std::string line;
  size_t rows = 0;
  while (std::getline(lines, line)) {
    if (line.empty() || line == "\r") continue;
    if (line.back() == '\r') line.pop_back();
    const size_t space = line.find(' ');
    ASSERT_NE(space, std::string::npos) << line;
    char number[8];
    std::snprintf(number, sizeof number, "%04d", std::stoi(line.substr(0, space)));
    ASSERT_TRUE(files.count(number)) << "no poster for row " << number;
    EXPECT_EQ(ReadQrCode(folder / files[number]), line.substr(space + 1)) << files[number];
    ++rows;
  }
  EXPECT_EQ(rows, 40u);
  EXPECT_EQ(files.size(), 40u);
}

TEST_F(CollectPostersTest, FolderThatCannotBeMadeStopsBeforeAnyRequest) {
  const fs::path file = dir_.path() / "a-file";
  std::ofstream(file) << "x";
  const ChildResult r =
      Run({"--pid", "42", "--posters", (file / "posters").string(), "--no-library"});
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_NE(r.err.find("posters"), std::string::npos) << r.err;
  EXPECT_TRUE(site_->Requests().empty());
}

}  // namespace
}  // namespace ovrindle
