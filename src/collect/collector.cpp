#include "collect/collector.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <deque>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "collect/lookups.h"
#include "collect/page_parser.h"
#include "collect/scraper.h"

namespace ovrindle {

struct Collector::Impl {
  Impl(Settings settings, HttpLimits limits)
      : scraper(std::move(settings)), m_http(limits), m_http2(limits), limits(limits) {}

  Scraper scraper;
  HttpClient m_http;   // ListClient: list pages and promotion code pages
  HttpClient m_http2;  // SellerClient: seller pages and shop promotion pages
  HttpLimits limits;
  HttpEngine engine;  // runs both clients' requests; keeps their connections between runs
};

namespace {

using Clock = HttpEngine::Clock;

// Why a lookup failed: its fetch failed, or the page came without the value it was read
// for (`found` empty). Empty when it did not fail.
std::string LookupReason(LookupKind kind, bool ok, const FetchFailure& failure,
                         const std::string& found) {
  if (!ok) return failure.Reason();
  if (!found.empty()) return {};
  return kind == LookupKind::SellerPage ? "页面中没有卖家信息" : "页面中没有链接";
}

// Waits on the engine until `done` is set, ending every request at once when the run is
// aborted.
void RunUntil(HttpEngine& engine, RunControl& control, const bool& done) {
  bool ended = false;
  while (!done) {
    if (control.Aborted() && !ended) {
      engine.EndAllAt(Clock::now());
      ended = true;
    }
    engine.RunOnce();
  }
}

// One run. Products are looked up as small chains of requests (promotion code page, then
// with seller details the shop hot-list page and the shop promotion code page) that the
// engine runs up to `parallel` at a time; rows are reported in page order as their
// products complete. With one at a time this is the plain loop over pages and rows: the
// list page, then for each product its row and its requests, then the next page.
class Run {
 public:
  Run(Scraper& scraper, HttpClient& m_http, HttpClient& m_http2, const HttpLimits& limits,
      HttpEngine& engine, const SearchCriteria& criteria, RunControl& control,
      RunObserver& observer, const RunOptions& options)
      : s_(scraper),
        m_http_(m_http),
        m_http2_(m_http2),
        limits_(limits),
        engine_(engine),
        criteria_(criteria),
        control_(control),
        observer_(observer),
        options_(options),
        parallel_(std::clamp(options.parallel, 1, 8)) {}

  RunResult Go() {
    started_before_ = engine_.Started();
    engine_.SetRetries(std::clamp(options_.retries, 0, 5));
    engine_.SetRate(options_.rate);
    engine_.SetHold([this] { return Held(); });
    control_.SetListener([this] { engine_.Wake(); });

    observer_.SetInputsEnabled(false);
    observer_.SetCaption(kRunningCaption);
    base_ = BuildListAddress(criteria_, s_.settings);
    observer_.ClearTable();

    for (;;) {
      ApplyControl();
      Advance();
      if (ended_ && !page_open_) break;
      engine_.RunOnce();
    }

    // A page asked for ahead and dropped by a stop may still be on its way.
    engine_.Discard();
    result_.requests = engine_.Started() - started_before_;
    result_.pages_asked = criteria_.Pages;
    result_.pages_read = pages_done_;
    result_.stopped = Stopped() && result_.ended_page == 0;
    for (size_t kind = 0; kind < kLookupKinds; ++kind)
      result_.lookups[kind] = failures_[kind].Tally();
    control_.Hold();
    result_.outcome = pages_done_ > 0 ? RunOutcome::Collected : RunOutcome::NoData;
    if (pages_done_ > 0) observer_.Post(WM_COLLECTED);
    observer_.SetCaption(kWindowTitle);
    observer_.SetInputsEnabled(true);
    control_.SetListener(nullptr);
    observer_.Finished();
    return result_;
  }

 private:
  enum class Stage { Promotion, ShopPage, ShopCode, WaitingForShop, Done };

  // A product of the current page, by its page-table row.
  struct Product {
    Stage stage = Stage::Done;
    bool appended = false;
    size_t row = 0;  // its result row, once appended
    // Why each lookup failed; empty for those that did not.
    std::array<std::string, kLookupKinds> failed;
  };

  // The list page being fetched or fetched ahead of its turn.
  struct PageFetch {
    int page = 0;
    bool ahead = false;  // asked for while the page before was still being worked on
    bool done = false;
    bool ok = false;
    std::string body;
    std::string failure;  // host and reason
    std::string reason;
    bool cancelled = false;
  };

  // A shop hot-list page already read: its four seller cells.
  struct ShopCells {
    std::string nick, credit, location, shop_link;
    std::string shop_link_failed;  // why the shop promotion link could not be read
  };

  bool Held() const { return control_.Paused() && !control_.Terminated(); }
  bool Stopped() const { return control_.Terminated(); }
  PageRow& Row(int k) { return s_.table[static_cast<size_t>(k)]; }

  void ApplyControl() {
    if (control_.Aborted()) {
      if (!aborted_) engine_.EndAllAt(Clock::now());
      aborted_ = true;
    } else if (Stopped() && !stop_seen_) {
      stop_seen_ = true;
      engine_.EndAllAt(Clock::now() + limits_.stop_grace);
    }
  }

  // Everything that can move without waiting for the network, in the order of the plain
  // loop: finished rows, new products, the end of a page, the next page.
  void Advance() {
    for (;;) {
      if (Held()) return;
      Report();
      if (Held()) return;
      if (page_open_) {
        StartProducts();
        if (next_k_ >= kPageRows - 1 && order_.empty()) {
          ClearPageTable(s_.table);
          page_open_ = false;
        }
      }
      if (page_open_ || ended_) break;
      if (fetch_ && fetch_->ahead && Stopped()) {
        ended_ = true;  // a page asked for ahead is dropped by a stop
        break;
      }
      if (!fetch_) {
        if (Stopped() || next_page_ > criteria_.Pages)
          ended_ = true;
        else
          FetchPage(next_page_, false);
        break;
      }
      if (!fetch_->done) break;
      OpenPage();
    }
    // Once every product of the page has started, the next page is asked for ahead of its
    // turn, over a list connection that no promotion code request holds. One at a time it
    // waits for the page's last row, as the plain loop does.
    if (parallel_ > 1 && page_open_ && next_k_ >= kPageRows - 1 && !fetch_ && !Stopped() &&
        next_page_ <= criteria_.Pages && InStage(Stage::Promotion) < parallel_)
      FetchPage(next_page_, true);
  }

  void FetchPage(int page, bool ahead) {
    if (!ahead) observer_.PageStarted(page, criteria_.Pages);
    fetch_ = PageFetch{page, ahead, false, false, {}, {}, {}, false};
    engine_.Fetch(m_http_, ListPageAddress(base_, page),
                  [this](bool ok, std::string& body, const FetchFailure& failure) {
                    fetch_->done = true;
                    fetch_->ok = ok;
                    if (ok)
                      fetch_->body.swap(body);
                    else {
                      fetch_->failure = failure.Text();
                      fetch_->reason = failure.Reason();
                      fetch_->cancelled = failure.error == FetchError::Cancelled;
                    }
                  });
  }

  // The fetched page becomes the current one: parsed, or the end of the run.
  void OpenPage() {
    PageFetch fetch = std::move(*fetch_);
    fetch_.reset();
    if (fetch.ahead) observer_.PageStarted(fetch.page, criteria_.Pages);
    PageCounts counts;
    if (!fetch.ok || !ParsePage(s_, std::move(fetch.body), counts)) {
      if (fetch.page == 1) {
        observer_.Post(WM_NODATA);
        result_.failure = fetch.failure;
      } else if (!fetch.cancelled) {
        result_.ended_page = fetch.page;
        result_.ended_reason = fetch.ok ? std::string() : fetch.reason;
      }
      ClearPageTable(s_.table);
      ended_ = true;
      return;
    }
    if (counts.Differ())
      result_.mismatches.push_back(
          {fetch.page, counts.titles, counts.pictures, counts.prices, counts.shops});
    ++pages_done_;
    next_page_ = fetch.page + 1;
    page_open_ = true;
    first_of_page_ = true;
    next_k_ = 0;
  }

  int InStage(Stage stage) const {
    int n = 0;
    for (int k : order_)
      if (products_[static_cast<size_t>(k)].stage == stage) ++n;
    return n;
  }

  int InFlight() const {
    int n = fetch_ && !fetch_->done ? 1 : 0;
    for (int k : order_)
      if (products_[static_cast<size_t>(k)].stage != Stage::Done) ++n;
    return n;
  }

  void StartProducts() {
    while (next_k_ < kPageRows - 1 && !Held()) {
      // A stop lets the page fetched before it start its first product, as the row
      // loop did, and no other.
      if (Stopped() && !first_of_page_) {
        next_k_ = kPageRows - 1;
        break;
      }
      const int k = next_k_;
      const PageRow& row = Row(k);
      if (row.ItemId.empty() || (options_.dedupe && seen_ids_.count(row.ItemId))) {
        ++next_k_;
        continue;
      }
      if (InFlight() >= parallel_) break;
      ++next_k_;
      if (options_.dedupe) seen_ids_.insert(row.ItemId);
      first_of_page_ = false;
      products_[static_cast<size_t>(k)] = Product{Stage::Promotion, false, 0, {}};
      order_.push_back(k);
      Report();  // the row appears before its lookups when it is the first unreported one
      engine_.Fetch(m_http_, PromotionCodeAddress(s_, k),
                    [this, k](bool ok, std::string& body, const FetchFailure& failure) {
                      if (ok) ReadPromotionLink(s_, k, std::move(body), criteria_.Pid);
                      Failed(k, LookupKind::Promotion, ok, failure, Row(k).PromotionUrl);
                      if (criteria_.WithSeller)
                        SellerDetails(k);
                      else
                        Done(k);
                    });
    }
  }

  void SellerDetails(int k) {
    Product& product = products_[static_cast<size_t>(k)];
    const std::string& shop = Row(k).ShopPageUrl;
    if (options_.reuse_shops && !shop.empty()) {
      if (const auto it = shops_.find(shop); it != shops_.end()) {
        PageRow& row = Row(k);
        row.SellerNick = it->second.nick;
        row.SellerCredit = it->second.credit;
        row.SellerLocation = it->second.location;
        row.ShopPromotionUrl = it->second.shop_link;
        product.failed[static_cast<size_t>(LookupKind::ShopPromotion)] =
            it->second.shop_link_failed;
        Done(k);
        return;
      }
      if (!reading_.insert(shop).second) {  // another product is reading it
        product.stage = Stage::WaitingForShop;
        return;
      }
    }
    product.stage = Stage::ShopPage;
    engine_.Fetch(
        m_http2_, shop, [this, k](bool ok, std::string& body, const FetchFailure& failure) {
          if (!ok) {
            Failed(k, LookupKind::SellerPage, ok, failure, {});
            ShopRead(k, false);
            return;
          }
          const std::string shop_code = ReadSellerPage(s_, k, std::move(body));
          Failed(k, LookupKind::SellerPage, ok, failure, Row(k).SellerNick);
          if (shop_code.empty()) {
            ShopRead(k, true);
            return;
          }
          products_[static_cast<size_t>(k)].stage = Stage::ShopCode;
          engine_.Fetch(
              m_http2_, shop_code,
              [this, k](bool code_ok, std::string& code_body, const FetchFailure& code_failure) {
                if (code_ok) ReadShopPromotionLink(s_, k, std::move(code_body), criteria_.Pid);
                Failed(k, LookupKind::ShopPromotion, code_ok, code_failure,
                       Row(k).ShopPromotionUrl);
                ShopRead(k, true);
              });
        });
  }

  // The shop hot-list page of row k was read (or could not be fetched): kept for the
  // products of the same shop, which go on.
  void ShopRead(int k, bool read) {
    Done(k);
    const std::string shop = Row(k).ShopPageUrl;
    if (!options_.reuse_shops || shop.empty()) return;
    reading_.erase(shop);
    if (read) {
      const PageRow& row = Row(k);
      shops_[shop] = {
          row.SellerNick, row.SellerCredit, row.SellerLocation, row.ShopPromotionUrl,
          products_[static_cast<size_t>(k)].failed[static_cast<size_t>(LookupKind::ShopPromotion)]};
    }
    for (int other : order_) {
      if (products_[static_cast<size_t>(other)].stage == Stage::WaitingForShop &&
          Row(other).ShopPageUrl == shop)
        SellerDetails(other);  // copies the cells, or reads the page itself after a failure
    }
  }

  void Done(int k) { products_[static_cast<size_t>(k)].stage = Stage::Done; }

  // Notes why a lookup of row k failed: its fetch failed, or the page came without the
  // value it was read for (`found` empty).
  void Failed(int k, LookupKind kind, bool ok, const FetchFailure& failure,
              const std::string& found) {
    products_[static_cast<size_t>(k)].failed[static_cast<size_t>(kind)] =
        LookupReason(kind, ok, failure, found);
  }

  // Rows in page order, each appended, filled and numbered before the next is appended.
  void Report() {
    while (!order_.empty() && !Held()) {
      const int k = order_.front();
      Product& product = products_[static_cast<size_t>(k)];
      if (!product.appended) {
        product.appended = true;
        product.row = rows_++;
        observer_.AppendRow();
        observer_.SetItemId(product.row, Row(k).ItemId);
        if (criteria_.WithSeller) observer_.SetShopPage(product.row, Row(k).ShopPageUrl);
      }
      if (product.stage != Stage::Done) return;
      const PageRow& row = Row(k);
      for (size_t kind = 0; kind < kLookupKinds; ++kind) {
        const std::string& reason = product.failed[kind];
        if (reason.empty()) continue;
        observer_.LookupFailed(product.row, static_cast<LookupKind>(kind), reason);
        // A request given up by a stop is the user's doing, not a failure of the site.
        if (reason != FetchErrorText(FetchError::Cancelled)) failures_[kind].Add(reason);
      }
      if (criteria_.WithSeller)
        observer_.SetCells(
            product.row, 4,
            {row.SellerNick, row.SellerCredit, row.SellerLocation, row.ShopPromotionUrl});
      observer_.SetCells(product.row, 0, {row.Title, row.Price, row.PictureUrl, row.PromotionUrl});
      observer_.SetSequence(product.row, std::to_string(product.row + 1));
      order_.pop_front();
    }
  }

  Scraper& s_;
  HttpClient& m_http_;
  HttpClient& m_http2_;
  const HttpLimits& limits_;
  HttpEngine& engine_;
  const SearchCriteria& criteria_;
  RunControl& control_;
  RunObserver& observer_;
  const RunOptions& options_;
  const int parallel_;

  size_t started_before_ = 0;
  std::string base_;
  int next_page_ = 1;
  int pages_done_ = 0;  // pages that went through their rows
  bool page_open_ = false;
  bool first_of_page_ = false;
  bool ended_ = false;
  bool stop_seen_ = false;
  bool aborted_ = false;
  int next_k_ = 0;
  std::optional<PageFetch> fetch_;
  std::array<Product, kPageRows> products_{};
  std::deque<int> order_;  // products started and not yet reported, in page order
  size_t rows_ = 0;
  std::set<std::string> seen_ids_;
  std::map<std::string, ShopCells> shops_;
  std::set<std::string> reading_;
  std::array<ReasonCounter, kLookupKinds> failures_;
  RunResult result_;
};

}  // namespace

RunResult Collector::RetryLookups(const std::vector<LookupRetry>& rows, const std::string& pid,
                                  RunControl& control, RunObserver& observer) {
  Impl& parts = *impl_;
  Scraper& s = parts.scraper;
  HttpEngine& engine = parts.engine;
  std::array<ReasonCounter, kLookupKinds> failures;
  RunResult result;
  const size_t started_before = engine.Started();
  engine.SetHold([&control] { return control.Paused() && !control.Terminated(); });
  control.SetListener([&engine] { engine.Wake(); });
  observer.SetInputsEnabled(false);
  observer.SetCaption(kRunningCaption);

  // Fetches one page and waits for it.
  auto fetch = [&](HttpClient& client, const std::string& address, std::string& body,
                   FetchFailure& failure) {
    bool done = false, ok = false;
    engine.Fetch(client, address, [&](bool success, std::string& got, const FetchFailure& why) {
      done = true;
      ok = success;
      if (ok) body.swap(got);
      failure = why;
    });
    RunUntil(engine, control, done);
    return ok;
  };
  auto failed = [&](size_t row, LookupKind kind, const std::string& reason) {
    if (reason.empty()) return;
    observer.LookupFailed(row, kind, reason);
    if (reason != FetchErrorText(FetchError::Cancelled))
      failures[static_cast<size_t>(kind)].Add(reason);
  };

  for (const LookupRetry& retry : rows) {
    control.Hold();
    if (control.Terminated()) break;
    ClearPageTable(s.table);
    PageRow& row = s.table[0];
    row.ItemId = retry.item_id;
    row.ShopPageUrl = retry.shop_page;
    std::string body;
    FetchFailure failure;
    if (retry.promotion) {
      const bool ok = fetch(parts.m_http, PromotionCodeAddress(s, 0), body, failure);
      if (ok) ReadPromotionLink(s, 0, std::move(body), pid);
      failed(retry.row, LookupKind::Promotion,
             LookupReason(LookupKind::Promotion, ok, failure, row.PromotionUrl));
      observer.SetCells(retry.row, 3, {row.PromotionUrl});
    }
    if (retry.seller) {
      // The shop promotion code page's address is on the hot-list page: both are read.
      bool ok = fetch(parts.m_http2, retry.shop_page, body, failure);
      if (!ok) {
        failed(retry.row, LookupKind::SellerPage,
               LookupReason(LookupKind::SellerPage, ok, failure, {}));
      } else {
        const std::string shop_code = ReadSellerPage(s, 0, std::move(body));
        failed(retry.row, LookupKind::SellerPage,
               LookupReason(LookupKind::SellerPage, ok, failure, row.SellerNick));
        if (!shop_code.empty()) {
          ok = fetch(parts.m_http2, shop_code, body, failure);
          if (ok) ReadShopPromotionLink(s, 0, std::move(body), pid);
          failed(retry.row, LookupKind::ShopPromotion,
                 LookupReason(LookupKind::ShopPromotion, ok, failure, row.ShopPromotionUrl));
        }
      }
      observer.SetCells(
          retry.row, 4,
          {row.SellerNick, row.SellerCredit, row.SellerLocation, row.ShopPromotionUrl});
    }
  }
  ClearPageTable(s.table);
  engine.Discard();
  result.outcome = RunOutcome::Collected;
  result.requests = engine.Started() - started_before;
  result.stopped = control.Terminated();
  for (size_t kind = 0; kind < kLookupKinds; ++kind) result.lookups[kind] = failures[kind].Tally();
  control.Hold();
  observer.SetCaption(kWindowTitle);
  observer.SetInputsEnabled(true);
  control.SetListener(nullptr);
  observer.Finished();
  return result;
}

Collector::Collector(Settings settings, HttpLimits limits)
    : impl_(std::make_unique<Impl>(std::move(settings), limits)) {}

Collector::~Collector() = default;

RunResult Collector::CollectData(const SearchCriteria& criteria, RunControl& control,
                                 RunObserver& observer, const RunOptions& options) {
  Impl& parts = *impl_;
  return Run(parts.scraper, parts.m_http, parts.m_http2, parts.limits, parts.engine, criteria,
             control, observer, options)
      .Go();
}

}  // namespace ovrindle
