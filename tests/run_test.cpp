// The collection run end to end against the demo affiliate site on loopback.

#include "collect/run.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <thread>

#include "catalogue.h"
#include "collect/http_client.h"
#include "demo_site.h"
#include "text/gbk.h"

namespace ovrindle {
namespace {

using namespace std::chrono_literals;

// Records every report in order and applies it to a table, as the window does.
class RecordingObserver : public TableObserver {
 public:
  explicit RecordingObserver(ResultTable& table) : TableObserver(table) {}

  void SetCaption(const std::string& caption) override { Log("caption " + caption); }
  void SetInputsEnabled(bool enabled) override { Log(enabled ? "inputs on" : "inputs off"); }
  void ClearTable() override {
    Log("clear");
    TableObserver::ClearTable();
  }
  void AppendRow() override {
    TableObserver::AppendRow();
    const size_t row = appended++;
    if (on_append) on_append(row);
  }
  void Post(int message) override {
    TableObserver::Post(message);
    Log(message == WM_COLLECTED ? "WM_COLLECTED" : message == WM_NODATA ? "WM_NODATA" : "?");
  }
  void PageStarted(int page, int pages) override {
    if (on_page) on_page(page, pages);
  }
  void Finished() override { Log("finished"); }

  std::vector<std::string> log;
  std::atomic<size_t> appended{0};
  std::function<void(size_t)> on_append;
  std::function<void(int, int)> on_page;

 private:
  void Log(std::string entry) { log.push_back(std::move(entry)); }
};

const std::vector<std::string> kStart = {"inputs off", std::string("caption ") + kRunningCaption,
                                         "clear"};

std::vector<std::string> Ending(const char* message) {
  std::vector<std::string> end;
  if (message) end.push_back(message);
  end.insert(end.end(), {std::string("caption ") + kWindowTitle, "inputs on", "finished"});
  return end;
}

// The report log without the row reports, which are checked through the table.
void ExpectFrame(const std::vector<std::string>& log, const char* message) {
  std::vector<std::string> want = kStart;
  for (const auto& e : Ending(message)) want.push_back(e);
  EXPECT_EQ(log, want);
}

class RunTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(site_.Start()) << site_.error();
    criteria_.Pid = "1234567890123";
  }

  // The run on this thread, with the criteria cleaned as Start does.
  void Run() {
    Collector collector(site_.settings());
    collector.CollectData(NormalizeCriteria(criteria_), control_, observer_);
  }

  // The products the demo site lists for the default search (包邮, all categories).
  static std::vector<const demo::Product*> FreeShippingProducts() {
    demo::ListQuery query;
    query.words = {Gbk("包邮")};
    return demo::Catalogue::Get().Search(query);
  }

  void ExpectNumberedRows(size_t count) {
    ASSERT_EQ(table_.size(), count);
    for (size_t i = 0; i < count; ++i) EXPECT_EQ(table_[i].Sequence, std::to_string(i + 1));
  }

  demo::DemoSite site_;
  SearchCriteria criteria_;
  RunControl control_;
  ResultTable table_;
  RecordingObserver observer_{table_};
};

TEST_F(RunTest, ThreeFullPagesGiveOneHundredTwentyRows) {
  criteria_.Pages = 3;
  Run();
  ExpectFrame(observer_.log, "WM_COLLECTED");
  ExpectNumberedRows(120);
  const auto products = FreeShippingProducts();
  ASSERT_GE(products.size(), 120u);
  for (size_t i = 0; i < 120; ++i) {
    const auto& cells = table_[i].Cells;
    EXPECT_EQ(cells[0], products[i]->title) << i;
    EXPECT_EQ(cells[1], demo::Yuan(products[i]->price_cents)) << i;
    EXPECT_NE(cells[2].find(products[i]->picture.substr(0, products[i]->picture.rfind('.'))),
              std::string::npos)
        << cells[2];
    EXPECT_NE(cells[3].find(criteria_.Pid), std::string::npos) << cells[3];
    EXPECT_EQ(cells[3].find("26417937"), std::string::npos) << cells[3];
    for (size_t c = 4; c < 8; ++c) EXPECT_EQ(cells[c], " ");  // seller details off
  }
}

TEST_F(RunTest, SellerDetailsFillCellsFourToSeven) {
  criteria_.WithSeller = true;
  Run();
  ExpectNumberedRows(40);
  const auto products = FreeShippingProducts();
  const auto& catalogue = demo::Catalogue::Get();
  for (size_t i = 0; i < 40; ++i) {
    const demo::Seller& seller = catalogue.SellerOf(*products[i]);
    const auto& cells = table_[i].Cells;
    EXPECT_EQ(cells[4], seller.nick) << i;
    EXPECT_EQ(cells[5], std::to_string(seller.credit_score)) << i;
    EXPECT_EQ(cells[6], demo::LocationText(seller)) << i;
    EXPECT_NE(cells[7].find(criteria_.Pid), std::string::npos) << cells[7];
  }
}

TEST_F(RunTest, FirstPageFailurePostsNoData) {
  demo::Faults faults;
  faults.status["/spreader/auction_list.htm"] = 500;
  site_.SetFaults(faults);
  criteria_.Pages = 3;
  Run();
  ExpectFrame(observer_.log, "WM_NODATA");
  EXPECT_TRUE(table_.empty());
}

TEST_F(RunTest, SecondPageFailureKeepsFirstPage) {
  criteria_.Pages = 3;
  observer_.on_page = [this](int page, int) {
    if (page != 2) return;
    demo::Faults faults;
    faults.status["/spreader/auction_list.htm"] = 404;
    site_.SetFaults(faults);
  };
  Run();
  ExpectFrame(observer_.log, "WM_COLLECTED");
  ExpectNumberedRows(40);
}

TEST_F(RunTest, PageWithoutItemLinePostsNoData) {
  demo::Faults faults;
  faults.body["/spreader/auction_list.htm"] =
      "<html><body>" + Gbk("没有找到商品") + "</body></html>";
  site_.SetFaults(faults);
  Run();
  ExpectFrame(observer_.log, "WM_NODATA");
  EXPECT_TRUE(table_.empty());
}

TEST_F(RunTest, ShortPageThenFullPageNumberedWithoutGaps) {
  // Page 1 is the last page of a search with 25 products on it; page 2 a full one.
  const auto products = FreeShippingProducts();
  const int last_page = static_cast<int>(products.size() / 40) + 1;
  const size_t on_last = products.size() % 40;
  ASSERT_GT(on_last, 0u);
  ASSERT_LT(on_last, 40u);
  criteria_.Pages = 2;
  // The run asks for pages 1 and 2; the site answers page 1 with its last page's body.
  std::string short_page;
  HttpClient fetch;
  ASSERT_TRUE(fetch.Get("http://" + site_.address() + "/spreader/auction_list.htm?q=" +
                            Gbk("包邮") + "&cat=0&loc=&toPage=" + std::to_string(last_page),
                        short_page));
  observer_.on_page = [&](int page, int) {
    demo::Faults faults;
    if (page == 1) faults.body["/spreader/auction_list.htm"] = short_page;
    site_.SetFaults(faults);
  };
  Run();
  ExpectFrame(observer_.log, "WM_COLLECTED");
  ExpectNumberedRows(on_last + 40);
  EXPECT_EQ(table_[on_last].Cells[0], products[40]->title);  // the site's own page 2
}

TEST_F(RunTest, StopDuringSellerLookupFinishesThatRow) {
  criteria_.WithSeller = true;
  criteria_.Pages = 2;
  demo::Faults faults;
  faults.delay = 100ms;
  site_.SetFaults(faults);
  // Stop once the site has received the second row's shop page request.
  std::thread stopper([this] {
    for (;;) {
      size_t shop_pages = 0;
      for (const auto& r : site_.Requests())
        if (r.path == "/spreader/adShopHotList.htm") ++shop_pages;
      if (shop_pages >= 2) break;
      std::this_thread::sleep_for(5ms);
    }
    control_.RequestStop();
  });
  Run();
  stopper.join();
  ExpectFrame(observer_.log, "WM_COLLECTED");
  ExpectNumberedRows(2);
  for (size_t c = 0; c < 8; ++c) EXPECT_NE(table_[1].Cells[c], " ") << c;  // row 2 completed
  size_t list_pages = 0;
  for (const auto& r : site_.Requests())
    if (r.path == "/spreader/auction_list.htm") ++list_pages;
  EXPECT_EQ(list_pages, 1u);
}

TEST_F(RunTest, PauseHoldsAndResumeContinues) {
  observer_.on_append = [this](size_t row) {
    if (row == 4) control_.Pause();
  };
  std::thread run([this] { Run(); });
  // The run holds at its next hold point: before the fifth row's promotion request.
  size_t before = 0;
  for (int i = 0; i < 400 && !control_.Paused(); ++i) std::this_thread::sleep_for(5ms);
  for (;;) {
    const size_t now = site_.Requests().size();
    std::this_thread::sleep_for(100ms);
    if (site_.Requests().size() == now) {
      before = now;
      break;
    }
  }
  EXPECT_EQ(observer_.appended, 5u);
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(site_.Requests().size(), before);  // nothing moves while paused
  control_.Resume();
  run.join();
  ExpectFrame(observer_.log, "WM_COLLECTED");
  ExpectNumberedRows(40);
}

TEST_F(RunTest, AbortEndsASilentRequestAtOnce) {
  demo::Faults faults;
  faults.silent.insert("*");
  site_.SetFaults(faults);
  std::thread aborter([this] {
    while (site_.Requests().empty()) std::this_thread::sleep_for(5ms);
    control_.Abort();
  });
  Run();  // would wait out the 60 s stall limit without the abort
  aborter.join();
  ExpectFrame(observer_.log, "WM_NODATA");
}

}  // namespace
}  // namespace ovrindle
