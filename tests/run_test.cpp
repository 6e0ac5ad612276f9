// The collection run end to end against the demo affiliate site on loopback.

#include "collect/run.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <regex>
#include <set>
#include <thread>

#include "catalogue.h"
#include "collect/http_engine.h"
#include "demo_site.h"
#include "export/export.h"
#include "support/blocking_client.h"
#include "support/demo_paths.h"
#include "support/named_cases.h"
#include "text/gbk.h"

namespace ovrindle {
namespace {

using namespace std::chrono_literals;
using namespace testing_support;
using testing_support::PrintTo;
using Clock = std::chrono::steady_clock;

// Records every event in order and keeps the rows in a table, as the window does.
class RecordingObserver : public TableObserver {
 public:
  explicit RecordingObserver(ResultTable& table) : TableObserver(table) {}

  void RowStarted(const StartedRow& row) override {
    TableObserver::RowStarted(row);
    rows.push_back("start " + std::to_string(row.row) + " " + row.item_id);
    ids[row.row] = row.item_id;
    shops[row.row] = row.shop_page;
    ++appended;
    if (on_append) on_append(row.row);
  }
  void RowCompleted(const CompletedRow& row) override {
    std::string entry = "row " + std::to_string(row.row) + " " + row.values.Sequence;
    for (const auto& cell : row.values.Cells) entry += "|" + cell;
    rows.push_back(entry);
    for (size_t kind = 0; kind < kLookupKinds; ++kind)
      if (!row.failed[kind].empty()) Failed(row.row, kind, row.failed[kind]);
    TableObserver::RowCompleted(row);
    ++completed;
  }
  void RowRetried(const RetriedRow& row) override {
    for (size_t kind = 0; kind < kLookupKinds; ++kind)
      if (!row.failed[kind].empty()) Failed(row.row, kind, row.failed[kind]);
    TableObserver::RowRetried(row);
  }
  void PageStarted(int page, int pages) override {
    if (on_page) on_page(page, pages);
  }
  void Finished(const RunResult& result) override {
    log.push_back(result.first_page_empty                   ? "finished: first page empty"
                  : result.outcome == RunOutcome::Collected ? "finished: collected"
                                                            : "finished: no data");
  }

  std::map<size_t, std::string> ids;
  std::map<size_t, std::string> shops;
  std::vector<std::string> failed;  // "row kind reason", in order
  std::vector<std::string> log;     // the events besides the rows
  std::vector<std::string> rows;    // the row events, in order
  std::atomic<size_t> appended{0};
  std::atomic<size_t> completed{0};
  std::function<void(size_t)> on_append;
  std::function<void(int, int)> on_page;

 private:
  void Failed(size_t row, size_t kind, const std::string& reason) {
    failed.push_back(std::to_string(row) + " " + std::to_string(kind) + " " + reason);
  }
};

// The events besides the rows: the run's end, once, with how it went.
void ExpectEnd(const std::vector<std::string>& log, const char* how) {
  EXPECT_EQ(log, std::vector<std::string>{std::string("finished: ") + how});
}

class RunTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(site_.Start()) << site_.error();
    criteria_.Pid = "1234567890123";
  }

  // The run on this thread, with the criteria cleaned as Start does.
  RunResult Run(const RunOptions& options = {}, HttpLimits limits = {}) {
    table_.Clear();  // as the window does at Start
    Collector collector(site_.settings(), limits);
    return collector.CollectData(NormalizeCriteria(criteria_), control_, observer_, options);
  }

  size_t RequestsTo(const std::string& path) const {
    size_t n = 0;
    for (const auto& r : site_.Requests())
      if (r.path == path) ++n;
    return n;
  }

  // Waits until the site has received `count` requests to `path`.
  void AwaitRequests(const std::string& path, size_t count) const {
    while (RequestsTo(path) < count) std::this_thread::sleep_for(2ms);
  }

  // The first list page with every product in the shop of the first.
  std::string OneShopPage() {
    const std::string page = FirstListPage();
    std::smatch first;
    const std::regex shop("oid=[0-9]+");
    EXPECT_TRUE(std::regex_search(page, first, shop));
    return std::regex_replace(page, shop, first.str());
  }

  // The first list page of the criteria, as the site serves it.
  std::string FirstListPage() {
    std::string page;
    BlockingClient fetch;
    EXPECT_TRUE(fetch.Get(
        ListPageAddress(BuildListAddress(NormalizeCriteria(criteria_), site_.settings()), 1),
        page));
    return page;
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
  ExpectEnd(observer_.log, "collected");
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

// With no option set, one request at a time in the order the run has always made them:
// the list page, then for each product its promotion code page, its shop's hot-list page
// and the shop's promotion code page, then the next list page.
TEST_F(RunTest, DefaultRunAsksInTheSameOrder) {
  criteria_.WithSeller = true;
  criteria_.Pages = 2;
  Run();
  const auto products = FreeShippingProducts();
  const auto& catalogue = demo::Catalogue::Get();
  std::vector<std::string> want = {"list"};
  for (size_t i = 0; i < products.size() && i < 80; ++i) {
    if (i == 40) want.push_back("list");
    want.push_back("promo " + std::to_string(products[i]->id));
    want.push_back("shop " + std::to_string(catalogue.SellerOf(*products[i]).oid));
    want.push_back("shop promo");
  }
  std::vector<std::string> got;
  for (const auto& r : site_.Requests()) {
    const auto after = [&](const std::string& key) {
      return r.target.substr(r.target.find(key) + key.size());
    };
    if (r.path == "/spreader/auction_list.htm")
      got.push_back("list");
    else if (r.path == "/spreader/gen_auction_code.htm")
      got.push_back("promo " + after("auction_id="));
    else if (r.path == "/spreader/adShopHotList.htm")
      got.push_back("shop " + after("oid="));
    else if (r.path == "/spreader/gen_shop_prom_code.htm")
      got.push_back("shop promo");
    else
      got.push_back(r.target);
  }
  EXPECT_EQ(got, want);
}

TEST_F(RunTest, FirstPageFailurePostsNoData) {
  demo::Faults faults;
  faults.status["/spreader/auction_list.htm"] = 500;
  site_.SetFaults(faults);
  criteria_.Pages = 3;
  Run();
  ExpectEnd(observer_.log, "first page empty");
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
  ExpectEnd(observer_.log, "collected");
  ExpectNumberedRows(40);
}

TEST_F(RunTest, PageWithoutItemLinePostsNoData) {
  demo::Faults faults;
  faults.body["/spreader/auction_list.htm"] =
      "<html><body>" + Gbk("没有找到商品") + "</body></html>";
  site_.SetFaults(faults);
  Run();
  ExpectEnd(observer_.log, "first page empty");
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
  BlockingClient fetch;
  ASSERT_TRUE(fetch.Get("http://" + site_.address() + "/spreader/auction_list.htm?q=" +
                            Gbk("包邮") + "&cat=0&loc=&toPage=" + std::to_string(last_page),
                        short_page));
  observer_.on_page = [&](int page, int) {
    demo::Faults faults;
    if (page == 1) faults.body["/spreader/auction_list.htm"] = short_page;
    site_.SetFaults(faults);
  };
  Run();
  ExpectEnd(observer_.log, "collected");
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
  const RunResult result = Run();
  stopper.join();
  ExpectEnd(observer_.log, "collected");
  ExpectNumberedRows(2);
  EXPECT_TRUE(result.stopped);
  EXPECT_EQ(result.pages_read, 1);
  EXPECT_EQ(result.ended_page, 0);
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
  ExpectEnd(observer_.log, "collected");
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
  ExpectEnd(observer_.log, "first page empty");
}

// ---- Several products at once -------------------------------------------------------

// Everything a run leaves behind that must not depend on how many products it looks up at
// once: its reports, its table in every export format, and the requests the site saw with
// the cookies they carried (the session number, new for each collector, left out).
struct RunTrace {
  RunResult result;
  std::vector<std::string> log;
  std::vector<std::string> rows;
  std::vector<std::string> exports;
  std::vector<std::string> requests;  // sorted
  std::set<int> ports;
};

struct CriteriaCase {
  const char* name;
  const char* keyword;  // UTF-8
  int category;
  int location;
  bool mall;
  int pages;
  bool with_seller;
};
class ParallelRunTest : public RunTest, public testing::WithParamInterface<CriteriaCase> {
 protected:
  RunTrace Trace(const RunOptions& options) {
    const CriteriaCase& c = GetParam();
    criteria_.Keyword = Gbk(c.keyword);
    criteria_.CategoryIndex = c.category;
    criteria_.LocationIndex = c.location;
    criteria_.MallOnly = c.mall;
    criteria_.Pages = c.pages;
    criteria_.WithSeller = c.with_seller;
    site_.ClearRequests();
    ResultTable table;
    RecordingObserver observer(table);
    Collector collector(site_.settings());
    RunTrace trace;
    trace.result = collector.CollectData(NormalizeCriteria(criteria_), control_, observer, options);
    trace.log = observer.log;
    trace.rows = observer.rows;
    // Every form but the workbook, which records the time it was made.
    for (auto format : {ExportFormat::Xml, ExportFormat::Csv, ExportFormat::Json})
      for (auto encoding : {ExportEncoding::Gbk, ExportEncoding::Utf8})
        trace.exports.push_back(
            ExportBytes(table, c.with_seller ? SellerColumns::With : SellerColumns::Without,
                        {format, encoding})
                .bytes);
    const std::regex session("ovr_session=S[0-9]+");
    for (const auto& r : site_.Requests()) {
      trace.requests.push_back(r.target + "\t" +
                               std::regex_replace(r.cookie, session, "ovr_session=S"));
      trace.ports.insert(r.remote_port);
    }
    std::sort(trace.requests.begin(), trace.requests.end());
    return trace;
  }
};

TEST_P(ParallelRunTest, SeveralAtOnceGiveTheSameRowsRequestsAndCookies) {
  const RunTrace one = Trace({});
  ASSERT_GT(one.rows.size(), 0u);
  for (int parallel : {2, 8, 16}) {
    RunOptions many_at_once;
    many_at_once.parallel = parallel;
    const RunTrace many = Trace(many_at_once);
    EXPECT_EQ(many.result.outcome, one.result.outcome) << parallel;
    EXPECT_EQ(many.result.pages_read, one.result.pages_read) << parallel;
    EXPECT_EQ(many.result.ended_page, one.result.ended_page) << parallel;
    EXPECT_EQ(many.log, one.log) << parallel;
    EXPECT_EQ(many.rows, one.rows) << parallel;  // appended, filled and numbered in turn
    EXPECT_EQ(many.exports, one.exports) << parallel;
    EXPECT_EQ(many.requests, one.requests) << parallel;
    EXPECT_EQ(many.result.requests, one.requests.size()) << parallel;
    // At most K connections for each client: K requests at once, list pages included.
    EXPECT_LE(many.ports.size(), 2u * static_cast<size_t>(parallel)) << parallel;
    if (parallel == 2) continue;

    // Seller details read once per shop come out the same, with fewer requests.
    many_at_once.reuse_shops = true;
    const RunTrace reused = Trace(many_at_once);
    EXPECT_EQ(reused.rows, one.rows) << parallel;
    EXPECT_EQ(reused.exports, one.exports) << parallel;
    if (GetParam().with_seller) {
      EXPECT_LT(reused.requests.size(), one.requests.size()) << parallel;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Criteria, ParallelRunTest,
    testing::Values(CriteriaCase{"FreeShipping", "", 0, 0, false, 2, false},
                    CriteriaCase{"FreeShippingWithSeller", "", 0, 0, false, 2, true},
                    CriteriaCase{"PhonesWithSeller", "手机", 36, 0, false, 2, true},
                    // Fewer products than pages: the run ends on a page without items.
                    CriteriaCase{"MallInJiangZheHuWithSeller", "", 0, 1, true, 100, true}),
    testing_support::CaseName());

TEST_F(RunTest, PauseWithEightInFlightLetsThemFinishAndStartsNothing) {
  demo::Faults faults;
  faults.delay = 200ms;
  site_.SetFaults(faults);
  RunOptions options;
  options.parallel = 8;
  std::thread run([&] { Run(options); });
  AwaitRequests(kPromo, 8);
  control_.Pause();
  std::this_thread::sleep_for(500ms);  // the eight answers arrive
  const size_t requests = site_.Requests().size();
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(site_.Requests().size(), requests);
  EXPECT_EQ(requests, 9u);            // the list page and the eight in flight
  EXPECT_EQ(observer_.appended, 1u);  // the table does not move while paused
  EXPECT_EQ(observer_.completed, 0u);
  control_.Resume();
  run.join();
  ExpectEnd(observer_.log, "collected");
  ExpectNumberedRows(40);
}

TEST_F(RunTest, StopWithEightInFlightFinishesTheirRowsOnly) {
  criteria_.WithSeller = true;
  criteria_.Pages = 2;
  demo::Faults faults;
  faults.delay = 100ms;
  site_.SetFaults(faults);
  RunOptions options;
  options.parallel = 8;
  std::thread stopper([this] {
    AwaitRequests(kPromo, 8);
    control_.RequestStop();
  });
  Run(options);
  stopper.join();
  ExpectEnd(observer_.log, "collected");
  ExpectNumberedRows(8);
  for (size_t r = 0; r < 8; ++r)
    for (size_t c = 0; c < 8; ++c) EXPECT_NE(table_[r].Cells[c], " ") << r << " " << c;
  EXPECT_EQ(RequestsTo(kList), 1u);
  EXPECT_EQ(RequestsTo(kPromo), 8u);
  EXPECT_EQ(RequestsTo(kShop), 8u);
  EXPECT_EQ(RequestsTo(kShopCode), 8u);
}

// Waits at most `limit` for `count` requests to `path`; whether they came.
bool RequestsCame(const demo::DemoSite& site, const std::string& path, size_t count,
                  std::chrono::seconds limit) {
  const auto until = Clock::now() + limit;
  for (;;) {
    size_t n = 0;
    for (const auto& r : site.Requests()) n += r.path == path;
    if (n >= count) return true;
    if (Clock::now() > until) return false;
    std::this_thread::sleep_for(5ms);
  }
}

TEST_F(RunTest, LookupsFlowIntoTheNextPageWhileARowOfThisOneWaits) {
  criteria_.Pages = 2;
  const auto products = FreeShippingProducts();
  demo::Faults faults;
  faults.silent.insert(kPromo + std::string("?auction_id=") + std::to_string(products[5]->id));
  site_.SetFaults(faults);
  RunOptions options;
  options.parallel = 8;
  HttpLimits patient;
  patient.stall_timeout = 120s;
  bool flowed = false;
  std::thread stopper([&] {
    // Every product of both pages is asked for while the sixth row is still waiting.
    flowed = RequestsCame(site_, kPromo, 80, 60s);
    control_.RequestStop();
  });
  Run(options, patient);
  stopper.join();
  EXPECT_TRUE(flowed);
  EXPECT_EQ(RequestsTo(kList), 2u);
  EXPECT_EQ(RequestsTo(kPromo), 80u);
  // Both pages' rows, in page order; the waiting one given up by the stop.
  ExpectNumberedRows(80);
  for (size_t r = 0; r < 80; ++r) {
    EXPECT_EQ(table_[r].Cells[0], products[r]->title) << r;
    EXPECT_EQ(table_[r].Cells[3].empty(), r == 5) << r;
  }
  ASSERT_EQ(observer_.failed.size(), 1u);
  EXPECT_EQ(observer_.failed[0], "5 0 请求已取消");
}

TEST_F(RunTest, ProductsWaitingForTheirShopHoldNoSlot) {
  criteria_.WithSeller = true;
  demo::Faults faults;
  faults.body[kList] = OneShopPage();
  faults.silent.insert(kShop);  // the one shop page never answers
  site_.SetFaults(faults);
  RunOptions options;
  options.parallel = 8;
  options.reuse_shops = true;
  HttpLimits patient;
  patient.stall_timeout = 120s;
  bool all_started = false;
  std::thread stopper([&] {
    // One product reads the shop page; the others wait for it without holding a slot.
    all_started = RequestsCame(site_, kPromo, 40, 60s);
    control_.RequestStop();
  });
  Run(options, patient);
  stopper.join();
  EXPECT_TRUE(all_started);
  EXPECT_EQ(RequestsTo(kPromo), 40u);
  EXPECT_EQ(RequestsTo(kShop), 1u);
  ExpectNumberedRows(40);
}

TEST_F(RunTest, AbortWithEightInFlightEndsThemAtOnce) {
  demo::Faults faults;
  faults.silent.insert(kPromo);
  site_.SetFaults(faults);
  RunOptions options;
  options.parallel = 8;
  HttpLimits patient;
  patient.stall_timeout = 20s;
  std::thread aborter([this] {
    AwaitRequests(kPromo, 8);
    control_.Abort();
  });
  const auto start = Clock::now();
  Run(options, patient);
  aborter.join();
  EXPECT_LT(Clock::now() - start, 10s);  // the limits did not end them
  ExpectEnd(observer_.log, "collected");
  ExpectNumberedRows(8);
  for (size_t r = 0; r < 8; ++r) {
    EXPECT_EQ(table_[r].Cells[3], "") << r;  // the promotion link never came
    EXPECT_NE(table_[r].Cells[0], " ") << r;
  }
  EXPECT_EQ(RequestsTo(kPromo), 8u);
}

TEST_F(RunTest, StopGivesUpASilentLookupAfterTheGrace) {
  criteria_.WithSeller = true;
  demo::Faults faults;
  faults.silent.insert(kShop);
  site_.SetFaults(faults);
  HttpLimits limits;
  limits.stall_timeout = 20s;
  limits.stop_grace = 300ms;
  Clock::time_point stopped;
  std::thread stopper([&] {
    AwaitRequests(kShop, 1);
    stopped = Clock::now();
    control_.RequestStop();
  });
  Run({}, limits);
  const auto after_stop = Clock::now() - stopped;
  stopper.join();
  EXPECT_GE(after_stop, 300ms);
  EXPECT_LT(after_stop, 10s);  // not the stall limit
  ExpectEnd(observer_.log, "collected");
  ExpectNumberedRows(1);
  EXPECT_NE(table_[0].Cells[3], " ");  // the promotion link came before the stop
  for (size_t c = 4; c < 8; ++c) EXPECT_EQ(table_[0].Cells[c], "") << c;
}

// A stop while sixteen lookups wait for pages that never answer: the rows tell why their
// cells are empty, and the outcome counts the lookups the stop cut, apart from those that
// failed, on a line of their own per kind.
struct StopCutCase {
  const char* name;
  bool with_seller;
  const char* silent;  // the page that never answers
  std::array<size_t, kLookupKinds> cut;
  std::vector<std::string> lines;
};
class StopCutTest : public RunTest, public testing::WithParamInterface<StopCutCase> {};

TEST_P(StopCutTest, CountsTheLookupsTheStopCut) {
  const StopCutCase& c = GetParam();
  criteria_.WithSeller = c.with_seller;
  demo::Faults faults;
  faults.silent.insert(c.silent);
  site_.SetFaults(faults);
  RunOptions options;
  options.parallel = 16;
  HttpLimits limits;
  limits.stall_timeout = 120s;
  limits.stop_grace = 200ms;
  std::thread stopper([&] {
    AwaitRequests(c.silent, 16);
    control_.RequestStop();
  });
  const RunResult result = Run(options, limits);
  stopper.join();
  ExpectNumberedRows(16);
  EXPECT_TRUE(result.stopped);
  EXPECT_EQ(result.cut_by_stop, c.cut);
  for (const LookupTally& tally : result.lookups) EXPECT_EQ(tally.failed, 0u);
  EXPECT_EQ(OutcomeLines(result), c.lines);
  size_t cut = 0;
  for (size_t kind = 0; kind < kLookupKinds; ++kind) cut += c.cut[kind];
  EXPECT_EQ(observer_.failed.size(), cut);
  for (const std::string& failed : observer_.failed)
    EXPECT_NE(failed.find(" 请求已取消"), std::string::npos) << failed;
}

INSTANTIATE_TEST_SUITE_P(
    Silent, StopCutTest,
    testing::Values(
        StopCutCase{"PromotionPage",
                    false,
                    kPromo,
                    {16, 0, 0},
                    {"采集已按要求停止，读取了 1/1 页", "推广链接：16 条因停止未能获取"}},
        StopCutCase{"PromotionPageWithSeller",
                    true,
                    kPromo,
                    {16, 16, 0},
                    {"采集已按要求停止，读取了 1/1 页", "推广链接：16 条因停止未能获取",
                     "卖家信息：16 条因停止未能获取"}},
        StopCutCase{"ShopPage",
                    true,
                    kShop,
                    {0, 16, 0},
                    {"采集已按要求停止，读取了 1/1 页", "卖家信息：16 条因停止未能获取"}}),
    testing_support::CaseName());

struct RetryRunCase {
  const char* name;
  void (*fault)(demo::Faults&);
  // For 40 products, one at a time: the first three that fail both tries give the tries
  // again up, and the other 37 are tried once.
  size_t promo_requests;
  bool promotion_links;
  RetriesGivenUp given_up;
};
class RetryRunTest : public RunTest, public testing::WithParamInterface<RetryRunCase> {};

TEST_P(RetryRunTest, CountsTheTries) {
  demo::Faults faults;
  GetParam().fault(faults);
  site_.SetFaults(faults);
  RunOptions options;
  options.retries = 1;
  // A page that hangs fails at the stall limit, soon enough for forty of them. (Only there:
  // on a busy machine an answer can stall that long too, and would be tried again.)
  HttpLimits limits;
  if (!faults.silent.empty()) limits.stall_timeout = 300ms;
  const RunResult result = Run(options, limits);
  EXPECT_EQ(result.outcome, RunOutcome::Collected);
  ExpectNumberedRows(40);
  EXPECT_EQ(RequestsTo(kList), 1u);
  EXPECT_EQ(RequestsTo(kPromo), GetParam().promo_requests);
  EXPECT_EQ(result.requests, site_.Requests().size());
  for (size_t r = 0; r < 40; ++r)
    EXPECT_EQ(table_[r].Cells[3].empty(), !GetParam().promotion_links) << r;
  const RetriesGivenUp& given_up = result.retries_given_up[1];
  EXPECT_EQ(given_up.times, GetParam().given_up.times);
  EXPECT_EQ(given_up.tried_once, GetParam().given_up.tried_once);
}

INSTANTIATE_TEST_SUITE_P(
    Faults, RetryRunTest,
    testing::Values(RetryRunCase{"ServerErrorGivenUpAfterThree",
                                 [](demo::Faults& f) { f.status[kPromo] = 502; },
                                 43,
                                 false,
                                 {1, 37}},
                    RetryRunCase{"CutBodyGivenUpAfterThree",
                                 [](demo::Faults& f) { f.cut_body.insert(kPromo); },
                                 43,
                                 false,
                                 {1, 37}},
                    RetryRunCase{"HangGivenUpAfterThree",
                                 [](demo::Faults& f) { f.silent.insert(kPromo); },
                                 43,
                                 false,
                                 {1, 37}},
                    RetryRunCase{"ForbiddenTriedOnce",
                                 [](demo::Faults& f) { f.status[kPromo] = 403; },
                                 40,
                                 false,
                                 {0, 0}},
                    RetryRunCase{"AnswersTriedOnce", [](demo::Faults&) {}, 40, true, {0, 0}}),
    testing_support::CaseName());

// The retry budget by the products whose promotion code pages answer 503, one at a time
// with one try again: three in a row that fail both tries give the tries again up, and an
// answer gives them back.
struct RetryBudgetCase {
  const char* name;
  std::vector<int> failing;  // the products (0..39 of the first page) that get 503
  size_t promo_requests;
  RetriesGivenUp given_up;
};
class RetryBudgetTest : public RunTest, public testing::WithParamInterface<RetryBudgetCase> {};

TEST_P(RetryBudgetTest, GivenUpAfterThreeInARowBackAfterAnAnswer) {
  const auto products = FreeShippingProducts();
  demo::Faults faults;
  for (int k : GetParam().failing)
    faults.status[kPromo + std::string("?auction_id=") +
                  std::to_string(products[static_cast<size_t>(k)]->id)] = 503;
  site_.SetFaults(faults);
  RunOptions options;
  options.retries = 1;
  const RunResult result = Run(options);
  ExpectNumberedRows(40);
  EXPECT_EQ(RequestsTo(kPromo), GetParam().promo_requests);
  EXPECT_EQ(result.lookups[0].failed, GetParam().failing.size());
  EXPECT_EQ(result.retries_given_up[1].times, GetParam().given_up.times);
  EXPECT_EQ(result.retries_given_up[1].tried_once, GetParam().given_up.tried_once);
  for (size_t kind : {size_t{0}, size_t{2}, size_t{3}})
    EXPECT_EQ(result.retries_given_up[kind].times, 0) << kind;
}

INSTANTIATE_TEST_SUITE_P(
    Products, RetryBudgetTest,
    testing::Values(RetryBudgetCase{"TwoInARowKeepTheBudget", {0, 1, 3, 4}, 44, {0, 0}},
                    RetryBudgetCase{"ThreeInARowSpendIt", {0, 1, 2, 3, 4}, 43, {1, 2}},
                    RetryBudgetCase{"AnAnswerGivesItBack", {0, 1, 2, 4, 5}, 45, {1, 0}},
                    RetryBudgetCase{"SpentTwice", {0, 1, 2, 4, 5, 6, 7}, 46, {2, 1}}),
    testing_support::CaseName());

TEST_F(RunTest, ReuseReadsAShopOnceForAllItsProducts) {
  criteria_.WithSeller = true;
  demo::Faults faults;
  faults.body[kList] = OneShopPage();
  site_.SetFaults(faults);
  Run();
  const std::vector<ResultRow> each = table_.rows();
  EXPECT_EQ(RequestsTo(kShop), 40u);
  EXPECT_NE(each[0].Cells[7], "");

  for (int parallel : {1, 8}) {
    site_.ClearRequests();
    RunOptions options;
    options.parallel = parallel;
    options.reuse_shops = true;
    Run(options);
    EXPECT_EQ(table_.rows(), each) << parallel;
    EXPECT_EQ(RequestsTo(kShop), 1u) << parallel;
    EXPECT_EQ(RequestsTo(kShopCode), 1u) << parallel;
    EXPECT_EQ(RequestsTo(kPromo), 40u) << parallel;
  }
}

TEST_F(RunTest, ReuseKeepsOnlyShopPagesThatWereRead) {
  criteria_.WithSeller = true;
  demo::Faults faults;
  faults.body[kList] = OneShopPage();
  faults.status[kShop] = 500;
  site_.SetFaults(faults);
  RunOptions options;
  options.parallel = 8;
  options.reuse_shops = true;
  Run(options);
  ExpectNumberedRows(40);
  EXPECT_EQ(RequestsTo(kShop), 40u);  // each product tries the page itself
  for (size_t r = 0; r < 40; ++r) EXPECT_EQ(table_[r].Cells[4], "") << r;
}

TEST_F(RunTest, ReuseAcrossPagesMatchesReadingEveryShop) {
  criteria_.WithSeller = true;
  criteria_.Pages = 3;
  Run();
  const std::vector<ResultRow> each = table_.rows();
  std::set<std::string> shops;
  for (const auto& r : site_.Requests())
    if (r.path == kShop) shops.insert(r.target);
  ASSERT_LT(shops.size(), 120u);  // the pages repeat some shops
  site_.ClearRequests();
  RunOptions options;
  options.reuse_shops = true;
  Run(options);
  EXPECT_EQ(table_.rows(), each);
  EXPECT_EQ(RequestsTo(kShop), shops.size());
}

TEST_F(RunTest, DedupeSkipsProductsAlreadyCollected) {
  criteria_.Pages = 3;
  demo::Faults faults;
  faults.body[kList] = FirstListPage();  // every page lists the same products
  site_.SetFaults(faults);
  Run();
  ExpectNumberedRows(120);
  const std::vector<ResultRow> all = table_.rows();
  for (int parallel : {1, 8}) {
    site_.ClearRequests();
    RunOptions options;
    options.parallel = parallel;
    options.dedupe = true;
    const RunResult result = Run(options);
    EXPECT_EQ(result.outcome, RunOutcome::Collected);
    ExpectNumberedRows(40);
    EXPECT_EQ(table_.rows(), std::vector<ResultRow>(all.begin(), all.begin() + 40));
    EXPECT_EQ(RequestsTo(kList), 3u) << parallel;
    EXPECT_EQ(RequestsTo(kPromo), 40u) << parallel;
  }
}

struct FailureCase {
  const char* name;
  void (*fault)(demo::Faults&);
  const char* failure;  // after "host:port："; empty for none
};
class FirstPageFailureTest : public RunTest, public testing::WithParamInterface<FailureCase> {};

TEST_P(FirstPageFailureTest, SaysWhyNothingCame) {
  demo::Faults faults;
  GetParam().fault(faults);
  site_.SetFaults(faults);
  const RunResult result = Run({}, ShortLimits());
  EXPECT_EQ(result.outcome, RunOutcome::NoData);
  const std::string want =
      *GetParam().failure ? site_.address() + "：" + GetParam().failure : std::string();
  EXPECT_EQ(result.failure, want);
  ExpectEnd(observer_.log, "first page empty");
}

INSTANTIATE_TEST_SUITE_P(
    Faults, FirstPageFailureTest,
    testing::Values(
        FailureCase{"NotFound", [](demo::Faults& f) { f.status[kList] = 404; }, "HTTP 404"},
        FailureCase{"Silent", [](demo::Faults& f) { f.silent.insert(kList); }, "请求超时"},
        FailureCase{"Cut", [](demo::Faults& f) { f.cut_body.insert(kList); }, "连接中断"},
        FailureCase{"NoProduct", [](demo::Faults& f) { f.body[kList] = "<html></html>"; }, ""}),
    testing_support::CaseName());

TEST_F(RunTest, RefusedFirstPageNamesTheHost) {
  int port = 0;
  {
    demo::DemoSite closed;
    ASSERT_TRUE(closed.Start());
    port = closed.port();
  }
  Settings settings = site_.settings();
  settings.AffiliateHost = "127.0.0.1:" + std::to_string(port);
  Collector collector(settings);
  const RunResult result = collector.CollectData(NormalizeCriteria(criteria_), control_, observer_);
  EXPECT_EQ(result.outcome, RunOutcome::NoData);
  EXPECT_EQ(result.failure, settings.AffiliateHost + "：连接被拒绝");
}

TEST_F(RunTest, CollectedRunHasNoFailure) {
  const RunResult result = Run();
  EXPECT_EQ(result.outcome, RunOutcome::Collected);
  EXPECT_EQ(result.failure, "");
  EXPECT_EQ(result.requests, 41u);
  EXPECT_TRUE(result.Clean());
  EXPECT_EQ(result.pages_asked, 1);
  EXPECT_EQ(result.pages_read, 1);
  EXPECT_TRUE(OutcomeLines(result).empty());
  EXPECT_TRUE(observer_.failed.empty());
}

// Failed lookups are reported by row and kind, and tried again later with the run's
// clients: only the failed rows' pages are asked for, and their cells filled in place.
TEST_F(RunTest, FailedLookupsAreTriedAgainByRow) {
  criteria_.WithSeller = true;
  demo::Faults faults;
  faults.status[kPromo] = 500;
  faults.cut_body.insert(kShop);
  site_.SetFaults(faults);
  Collector collector(site_.settings());
  RunResult result =
      collector.CollectData(NormalizeCriteria(criteria_), control_, observer_, RunOptions{});
  ASSERT_EQ(table_.size(), 40u);
  EXPECT_EQ(result.lookups[0].failed, 40u);
  EXPECT_EQ(result.lookups[0].reason, "HTTP 500");
  EXPECT_EQ(result.lookups[1].failed, 40u);
  EXPECT_EQ(result.lookups[1].reason, "连接中断");
  EXPECT_EQ(result.lookups[2].failed, 0u);  // never asked for: its address is on the shop page
  EXPECT_TRUE(result.Incomplete());
  ASSERT_EQ(observer_.failed.size(), 80u);
  EXPECT_EQ(observer_.failed[0], "0 0 HTTP 500");
  EXPECT_EQ(observer_.failed[1], "0 1 连接中断");

  site_.SetFaults({});
  site_.ClearRequests();
  observer_.failed.clear();
  observer_.log.clear();
  std::vector<LookupRetry> retries;
  for (size_t row : {size_t{2}, size_t{5}})
    retries.push_back({row, observer_.ids[row], observer_.shops[row], true, true});
  const ResultRow before = table_[3];
  result = collector.RetryLookups(retries, criteria_.Pid, control_, observer_);
  EXPECT_TRUE(result.Clean());
  EXPECT_TRUE(observer_.failed.empty());
  EXPECT_EQ(site_.Requests().size(), 6u);  // per row: promotion, shop page, shop promotion
  EXPECT_EQ(RequestsTo(kPromo), 2u);
  for (size_t row : {size_t{2}, size_t{5}}) {
    EXPECT_NE(table_[row].Cells[3].find(criteria_.Pid), std::string::npos) << row;
    for (size_t cell = 4; cell < 8; ++cell)
      EXPECT_FALSE(table_[row].Cells[cell].empty()) << row << " " << cell;
    EXPECT_EQ(table_[row].Sequence, std::to_string(row + 1));
  }
  EXPECT_EQ(table_[3].Cells, before.Cells);
  ExpectEnd(observer_.log, "collected");
}

// The lines that tell what was not clean, by the facts of a run.
struct OutcomeCase {
  const char* name;
  void (*facts)(RunResult& result);
  std::vector<std::string> lines;
};
class OutcomeLinesTest : public testing::TestWithParam<OutcomeCase> {};

TEST_P(OutcomeLinesTest, OneLinePerFact) {
  RunResult result;
  result.outcome = RunOutcome::Collected;
  result.pages_asked = 5;
  result.pages_read = 2;
  GetParam().facts(result);
  EXPECT_EQ(OutcomeLines(result), GetParam().lines);
  EXPECT_EQ(result.Clean(), GetParam().lines.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Facts, OutcomeLinesTest,
    testing::Values(
        OutcomeCase{"Clean", [](RunResult& r) { r.pages_read = 5; }, {}},
        OutcomeCase{"PageFailed",
                    [](RunResult& r) {
                      r.ended_page = 3;
                      r.ended_reason = "请求超时";
                    },
                    {"第 3 页获取失败（请求超时），采集提前结束"}},
        OutcomeCase{"ListingRanOut",
                    [](RunResult& r) { r.ended_page = 3; },
                    {"第 3 页没有商品，采集到第 2 页为止"}},
        OutcomeCase{
            "Stopped", [](RunResult& r) { r.stopped = true; }, {"采集已按要求停止，读取了 2/5 页"}},
        OutcomeCase{"LookupsInKindOrder",
                    [](RunResult& r) {
                      r.pages_read = 5;
                      r.lookups[2] = {3, "页面中没有链接"};
                      r.lookups[0] = {12, "HTTP 500"};
                    },
                    {"推广链接：12 条未能获取（HTTP 500）",
                     "店铺推广链接：3 条未能获取（页面中没有链接）"}},
        OutcomeCase{"RetriesGivenUp",
                    [](RunResult& r) {
                      r.pages_read = 5;
                      r.lookups[2] = {40, "HTTP 503"};
                      r.retries_given_up[3] = {1, 37};
                    },
                    {"店铺推广链接：40 条未能获取（HTTP 503）",
                     "店铺推广代码页：连续 3 个请求重试后仍失败，之后只试一次（37 个请求）"}},
        OutcomeCase{"CountsDiffer",
                    [](RunResult& r) {
                      r.pages_read = 5;
                      r.mismatches = {{3, 40, 40, 39, 40}, {4, 40, 38, 40, 37}};
                    },
                    {"第 3 页：标题 40、价格 39，价格可能错位",
                     "第 4 页：标题 40、图片 38、店铺 37，图片、店铺可能错位"}},
        OutcomeCase{
            "AllAtOnce",
            [](RunResult& r) {
              r.ended_page = 3;
              r.ended_reason = "连接中断";
              r.lookups[1] = {1, "HTTP 404"};
              r.mismatches = {{2, 40, 39, 40, 40}};
            },
            {"第 3 页获取失败（连接中断），采集提前结束", "卖家信息：1 条未能获取（HTTP 404）",
             "第 2 页：标题 40、图片 39，图片可能错位"}}),
    testing_support::CaseName());

TEST(ReasonCounterTest, CommonestReasonAndTheEarliestOfATie) {
  ReasonCounter counter;
  EXPECT_EQ(counter.Tally().failed, 0u);
  EXPECT_EQ(counter.Tally().reason, "");
  for (const char* reason : {"HTTP 500", "连接中断", "连接中断", "HTTP 500", "请求超时"})
    counter.Add(reason);
  EXPECT_EQ(counter.Tally().failed, 5u);
  EXPECT_EQ(counter.Tally().reason, "HTTP 500");
  counter.Add("连接中断");
  EXPECT_EQ(counter.Tally().reason, "连接中断");
}

}  // namespace
}  // namespace ovrindle
