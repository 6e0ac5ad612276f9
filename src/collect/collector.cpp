// The collection run's page pipeline: list pages fetched and parsed in turn (the next one
// read ahead with several requests at once), each product's lookups started as a chain
// (collect/product_lookups.h) within the requests allowed at once, the retry budget of each
// kind of request, and the rows reported in page order. Also the retry of failed lookups,
// the same chains one row after another.

#include "collect/collector.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "collect/lookups.h"
#include "collect/page_parser.h"
#include "collect/product_lookups.h"
#include "collect/scraper.h"

namespace ovrindle {

struct Collector::Impl {
  Impl(Settings settings, HttpLimits limits)
      : scraper(std::move(settings)), list_client(limits), seller_client(limits), limits(limits) {}

  Scraper scraper;
  HttpClient list_client;    // list pages and promotion code pages
  HttpClient seller_client;  // seller pages and shop promotion pages
  HttpLimits limits;
  HttpEngine engine;  // runs both clients' requests; keeps their connections between runs
};

namespace {

using Clock = HttpEngine::Clock;

// A product's row as it goes into the table, numbered `number` + 1; the seller cells keep
// kUnfilledCell unless seller details were read.
ResultRow RowValues(const ListItem& item, const std::string& promotion_link,
                    const SellerCells& seller, bool with_seller, size_t number) {
  ResultRow values;
  values.Sequence = std::to_string(number + 1);
  values.cell(Column::Title) = item.title;
  values.cell(Column::Price) = item.price;
  values.cell(Column::Picture) = item.picture;
  values.cell(Column::PromotionLink) = promotion_link;
  if (with_seller) PutSellerCells(seller, values);
  return values;
}

// Counts the failed lookups of a row by kind and reason; those a stop cut are the user's
// doing, not failures of the site, and are counted apart.
void Tally(const ProductLookup& lookup, std::array<ReasonCounter, kLookupKinds>& failures,
           RunResult& result) {
  for (size_t kind = 0; kind < kLookupKinds; ++kind) {
    if (lookup.cut_by_stop[kind])
      ++result.cut_by_stop[kind];
    else if (!lookup.failed[kind].empty())
      failures[kind].Add(lookup.failed[kind]);
  }
}

// The pipeline of one run. Products are looked up as small chains of requests (promotion code page,
// then with seller details the shop hot-list page and the shop promotion code page) that the engine
// runs up to `parallel` at a time; rows are reported in page order as their products complete. With
// one at a time this is the plain loop over pages and rows: the list page, then for each product
// its row and its requests, then the next page. With more, the products flow across page
// boundaries: the next list page is fetched while the current one's last products start, parsed as
// soon as it comes, and its products take the slots that free up while the current page's rows are
// still finishing; what finishes early waits for its turn.
class PagePipeline {
 public:
  PagePipeline(Scraper& scraper, HttpClient& list_client, HttpClient& seller_client,
               const HttpLimits& limits, HttpEngine& engine, const SearchCriteria& criteria,
               RunControl& control, RunObserver& observer, const RunOptions& options,
               const RunStart& start)
      : scraper_(scraper),
        limits_(limits),
        engine_(engine),
        criteria_(criteria),
        control_(control),
        observer_(observer),
        options_(options),
        parallel_(std::clamp(options.parallel, 1, kMostParallel)),
        retries_(std::clamp(options.retries, 0, kMostRetries)),
        start_(start),
        next_page_(std::max(1, start.first_page)),
        rows_(start.first_row),
        seen_ids_(start.seen_ids.begin(), start.seen_ids.end()),
        list_client_(list_client),
        lookups_(scraper, list_client, seller_client, criteria.Pid, options.reuse_shops,
                 [this](RequestKind kind, HttpClient& client, std::string address,
                        HttpEngine::Done done) {
                   Fetch(kind, client, std::move(address), std::move(done));
                 }) {}

  RunResult Collect() {
    started_before_ = engine_.Started();
    engine_.SetRetries(retries_);
    engine_.SetRate(options_.rate);
    engine_.SetHold([this] { return Held(); });
    control_.SetListener([this] { engine_.Wake(); });

    base_ = BuildListAddress(criteria_, scraper_.settings);

    for (;;) {
      ApplyControl();
      Advance();
      if (ended_ && pages_.empty()) break;
      engine_.Step();
    }

    // A page asked for ahead and dropped by a stop may still be on its way.
    engine_.Discard();
    result_.requests = engine_.Started() - started_before_;
    result_.pages_asked = criteria_.Pages;
    result_.pages_read = pages_done_ + (next_page_first_ - 1);
    result_.stopped = Stopped() && result_.ended_page == 0;
    for (size_t kind = 0; kind < kLookupKinds; ++kind)
      result_.lookups[kind] = failures_[kind].Tally();
    control_.Hold();
    result_.outcome = pages_done_ > 0 ? RunOutcome::Collected : RunOutcome::NoData;
    control_.SetListener(nullptr);
    observer_.Finished(result_);
    return result_;
  }

 private:
  // The most list pages parsed and not yet reported whole: enough for the lookups to flow
  // over a page boundary, few enough that a stop drops little.
  static constexpr size_t kOpenPages = 3;

  // A product of a page, by its place on that page: what the list page gave and its
  // lookups.
  struct Product {
    ListItem item;
    ProductLookup lookup;
    bool appended = false;
    size_t row = 0;  // its result row, once appended
  };

  // A list page parsed, with its products and their lookups.
  struct Page {
    int number = 0;
    bool ahead = false;    // fetched while an earlier page was being worked on
    bool reached = false;  // its turn came: announced and counted as read
    bool started_any = false;
    int next_place = 0;  // the next product to start
    std::array<Product, kListPieces> products{};
    std::optional<PageMismatch> mismatch;

    // The products of its rows are started; the piece read beyond them never is.
    bool AllStarted() const { return next_place >= kListRows; }
  };

  // A product by its page and its place on it.
  struct ProductRef {
    Page* page = nullptr;
    int place = 0;
  };

  // The list page being fetched, or fetched and not opened yet.
  struct PageFetch {
    int page = 0;
    bool ahead = false;  // asked for while an earlier page was still being worked on
    bool done = false;
    bool ok = false;
    std::string body;
    std::string failure;  // host and reason
    std::string reason;
    bool cancelled = false;
  };

  // Requests of one kind that failed every try, in a row: past kGiveUpAfter, later ones
  // are tried once only until one succeeds.
  struct RetryBudget {
    int failed_in_a_row = 0;
    bool spent = false;
  };

  bool Held() const { return control_.Paused() && !control_.Terminated(); }
  bool Stopped() const { return control_.Terminated(); }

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
      if (Stopped()) DropPagesAhead();
      if (fetch_ && fetch_->done && !pages_.empty()) Arrived();  // parsed ahead of its turn
      FetchAhead();
      StartProducts();
      if (!pages_.empty()) {
        Page& front = *pages_.front();
        if (front.AllStarted() && (order_.empty() || order_.front().page != &front)) {
          RetireFront();
          continue;
        }
        break;
      }
      if (ended_) break;
      if (end_) {
        // A failed page known ahead of its turn; a stop drops it as it drops the page.
        PageFetch failed = std::move(*end_);
        end_.reset();
        if (!(failed.ahead && Stopped())) End(failed);
        ended_ = true;
        break;
      }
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
      Arrived();
    }
  }

  void FetchPage(int page, bool ahead) {
    if (!ahead) observer_.PageStarted(page, criteria_.Pages);
    next_page_ = page + 1;
    fetch_ = PageFetch{page, ahead, false, false, {}, {}, {}, false};
    Fetch(RequestKind::ListPage, list_client_, ListPageAddress(base_, page),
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

  // With several at once, the next list page is asked for while the last page's last
  // products start, ahead of any product that waits for a slot.
  void FetchAhead() {
    if (parallel_ == 1 || pages_.empty() || fetch_ || end_ || ended_ || Stopped() ||
        next_page_ > criteria_.Pages || pages_.size() >= kOpenPages || InFlight() >= parallel_)
      return;
    const Page& last = *pages_.back();
    if (kListRows - last.next_place > parallel_) return;
    FetchPage(next_page_, true);
  }

  // The fetched page is parsed: a page to work on, or where the run ends.
  void Arrived() {
    PageFetch fetch = std::move(*fetch_);
    fetch_.reset();
    if (fetch.ahead && Stopped()) {
      ended_ = true;  // dropped by the stop
      return;
    }
    std::optional<ListPage> read;
    if (fetch.ok) read = ParseListPage(scraper_, fetch.body);
    if (!read) {
      if (pages_.empty()) {
        End(fetch);
        ended_ = true;
      } else {
        end_ = std::move(fetch);  // once the pages before it are done
      }
      return;
    }
    auto page = std::make_unique<Page>();
    page->number = fetch.page;
    page->ahead = fetch.ahead;
    for (size_t place = 0; place < read->items.size(); ++place) {
      Product& product = page->products[place];
      product.item = std::move(read->items[place]);
      product.lookup.item_id = product.item.id;
      product.lookup.shop_page = product.item.shop_page;
      product.lookup.promotion = true;
      product.lookup.seller = criteria_.WithSeller;
    }
    const PageCounts& counts = read->counts;
    if (counts.Differ())
      page->mismatch =
          PageMismatch{fetch.page, counts.titles, counts.pictures, counts.prices, counts.shops};
    pages_.push_back(std::move(page));
    if (pages_.size() == 1) Reach(*pages_.front());
  }

  // The run ends at a page that could not be fetched or held no product.
  void End(const PageFetch& fetch) {
    if (fetch.ahead) observer_.PageStarted(fetch.page, criteria_.Pages);
    if (fetch.page == 1) {
      result_.first_page_empty = true;
      result_.failure = fetch.failure;
    } else if (!fetch.cancelled) {
      result_.ended_page = fetch.page;
      result_.ended_reason = fetch.ok ? std::string() : fetch.reason;
    }
  }

  // A page's turn comes: the pages before it are reported whole.
  void Reach(Page& page) {
    if (page.reached) return;
    page.reached = true;
    if (page.ahead) observer_.PageStarted(page.number, criteria_.Pages);
    if (page.mismatch) result_.mismatches.push_back(*page.mismatch);
    ++pages_done_;
  }

  void RetireFront() {
    pages_.pop_front();
    if (!pages_.empty()) Reach(*pages_.front());
  }

  // A stop drops the pages read ahead whose products have not started.
  void DropPagesAhead() {
    while (pages_.size() > 1 && !pages_.back()->reached && !pages_.back()->started_any)
      pages_.pop_back();
  }

  int InFlight() const {
    int n = fetch_ && !fetch_->done ? 1 : 0;
    for (const ProductRef& ref : order_)
      if (ProductOf(ref).lookup.Busy()) ++n;
    return n;
  }

  void StartProducts() {
    for (const auto& owned : pages_) {
      Page& page = *owned;
      while (!page.AllStarted() && !Held()) {
        // A stop lets the page fetched before it start its first product, as the row
        // loop did, and no other.
        if (Stopped() && (page.started_any || !page.reached)) {
          page.next_place = kListRows;
          break;
        }
        const int place = page.next_place;
        Product& product = page.products[static_cast<size_t>(place)];
        const std::string& id = product.item.id;
        if (id.empty() || (options_.dedupe && seen_ids_.count(id))) {
          ++page.next_place;
          continue;
        }
        if (InFlight() >= parallel_) return;
        ++page.next_place;
        if (options_.dedupe) seen_ids_.insert(id);
        page.started_any = true;
        product.lookup.done = false;
        order_.push_back(ProductRef{&page, place});
        Report();  // the row appears before its lookups when it is the first unreported one
        lookups_.Start(product.lookup);
      }
      if (!page.AllStarted()) return;
    }
  }

  static Product& ProductOf(const ProductRef& ref) {
    return ref.page->products[static_cast<size_t>(ref.place)];
  }

  // A request of the run, with the retry budget of its kind.
  void Fetch(RequestKind kind, HttpClient& client, std::string address, HttpEngine::Done done) {
    std::function<bool()> may_retry;
    if (retries_ > 0) may_retry = [this, kind] { return !Budget(kind).spent; };
    engine_.Fetch(
        client, std::move(address),
        [this, kind, done = std::move(done)](bool ok, std::string& body,
                                             const FetchFailure& failure) {
          Spend(kind, ok, failure);
          done(ok, body, failure);
        },
        std::move(may_retry));
  }

  RetryBudget& Budget(RequestKind kind) { return budget_[static_cast<size_t>(kind)]; }

  // Keeps the retry budget of a kind of request as its requests end: a success restores
  // it; the kGiveUpAfter-th request in a row to fail every try spends it.
  void Spend(RequestKind kind, bool ok, const FetchFailure& failure) {
    if (retries_ == 0) return;
    RetryBudget& budget = Budget(kind);
    RetriesGivenUp& told = result_.retries_given_up[static_cast<size_t>(kind)];
    if (ok) {
      budget = {};
      return;
    }
    if (!failure.retryable || failure.error == FetchError::Cancelled) return;
    if (failure.tries > retries_) {
      if (++budget.failed_in_a_row >= kGiveUpAfter && !budget.spent) {
        budget.spent = true;
        ++told.times;
      }
    } else if (budget.spent) {
      ++told.tried_once;
    }
  }

  // Rows in page order, each appended, filled and numbered before the next is appended.
  void Report() {
    while (!order_.empty() && !Held()) {
      const ProductRef ref = order_.front();
      // Its page's turn: the pages before it are done.
      while (!pages_.empty() && pages_.front().get() != ref.page) RetireFront();
      Product& product = ProductOf(ref);
      const ListItem& item = product.item;
      if (!product.appended) {
        product.appended = true;
        product.row = rows_++;
        observer_.RowStarted(StartedRow{product.row, item.id,
                                        criteria_.WithSeller ? item.shop_page : std::string()});
      }
      const ProductLookup& lookup = product.lookup;
      if (!lookup.done) return;
      CompletedRow done{product.row, item.id, criteria_.WithSeller ? item.shop_page : std::string(),
                        RowValues(item, lookup.promotion_link, lookup.seller_cells,
                                  criteria_.WithSeller, product.row),
                        lookup.failed};
      Tally(lookup, failures_, result_);
      observer_.RowCompleted(done);
      order_.pop_front();
    }
  }

  Scraper& scraper_;
  const HttpLimits& limits_;
  HttpEngine& engine_;
  const SearchCriteria& criteria_;
  RunControl& control_;
  RunObserver& observer_;
  const RunOptions& options_;
  const int parallel_;
  const int retries_;
  const RunStart& start_;
  const int next_page_first_ = std::max(1, start_.first_page);

  size_t started_before_ = 0;
  std::string base_;
  int next_page_;       // the next list page to ask for
  int pages_done_ = 0;  // pages whose turn came
  bool ended_ = false;
  bool stop_seen_ = false;
  bool aborted_ = false;
  std::optional<PageFetch> fetch_;
  std::optional<PageFetch> end_;             // a page that failed ahead of its turn
  std::deque<std::unique_ptr<Page>> pages_;  // parsed and not yet reported whole, in order
  std::deque<ProductRef> order_;             // products started and not yet reported, in page order
  size_t rows_;
  std::set<std::string> seen_ids_;
  std::array<ReasonCounter, kLookupKinds> failures_;
  std::array<RetryBudget, kRequestKinds> budget_{};
  RunResult result_;
  HttpClient& list_client_;
  ProductLookups lookups_;  // last: its requests go through Fetch
};

}  // namespace

RunResult Collector::RetryLookups(const std::vector<LookupRetry>& rows, const std::string& pid,
                                  RunControl& control, RunObserver& observer) {
  Impl& parts = *impl_;
  Scraper& scraper = parts.scraper;
  HttpEngine& engine = parts.engine;
  std::array<ReasonCounter, kLookupKinds> failures;
  RunResult result;
  const size_t started_before = engine.Started();
  engine.SetHold([&control] { return control.Paused() && !control.Terminated(); });
  control.SetListener([&engine] { engine.Wake(); });

  // No retry budget and no shops kept: each row's lookups are tried once more.
  ProductLookups lookups(
      scraper, parts.list_client, parts.seller_client, pid, false,
      [&engine](RequestKind, HttpClient& client, std::string address, HttpEngine::Done done) {
        engine.Fetch(client, std::move(address), std::move(done));
      });
  for (const LookupRetry& retry : rows) {
    control.Hold();
    if (control.Terminated()) break;
    ProductLookup lookup;
    lookup.item_id = retry.item_id;
    lookup.shop_page = retry.shop_page;
    lookup.promotion = retry.promotion;
    lookup.seller = retry.seller;
    lookups.Start(lookup);
    engine.WaitFor(lookup.done, [&control] { return control.Aborted(); });
    RetriedRow retried;
    retried.row = retry.row;
    if (retry.promotion) retried.promotion_link = lookup.promotion_link;
    if (retry.seller) retried.seller = lookup.seller_cells;
    retried.failed = lookup.failed;
    Tally(lookup, failures, result);
    observer.RowRetried(retried);
  }
  engine.Discard();
  result.outcome = RunOutcome::Collected;
  result.requests = engine.Started() - started_before;
  result.stopped = control.Terminated();
  for (size_t kind = 0; kind < kLookupKinds; ++kind) result.lookups[kind] = failures[kind].Tally();
  control.Hold();
  control.SetListener(nullptr);
  observer.Finished(result);
  return result;
}

Collector::Collector(Settings settings, HttpLimits limits)
    : impl_(std::make_unique<Impl>(std::move(settings), limits)) {}

Collector::~Collector() = default;

RunResult Collector::CollectData(const SearchCriteria& criteria, RunControl& control,
                                 RunObserver& observer, const RunOptions& options) {
  Impl& parts = *impl_;
  return PagePipeline(parts.scraper, parts.list_client, parts.seller_client, parts.limits,
                      parts.engine, criteria, control, observer, options, RunStart{})
      .Collect();
}

RunResult Collector::ContinueData(const SearchCriteria& criteria, RunControl& control,
                                  RunObserver& observer, const RunOptions& options,
                                  const RunStart& start) {
  Impl& parts = *impl_;
  return PagePipeline(parts.scraper, parts.list_client, parts.seller_client, parts.limits,
                      parts.engine, criteria, control, observer, options, start)
      .Collect();
}

}  // namespace ovrindle
