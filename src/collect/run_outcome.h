#pragma once
// What a run found on its way besides its rows: how far it got, what ended it early, the
// lookups that failed and why, and the list pages whose parsers disagreed. Bookkeeping
// only: keeping it makes no request.

#include <array>
#include <cstddef>
#include <string>
#include <vector>

namespace ovrindle {

// The lookups of a product, each filling cells of its row.
enum class LookupKind {
  Promotion,      // the promotion link (cell 3)
  SellerPage,     // the shop hot-list page: seller, credit, location (cells 4..6)
  ShopPromotion,  // the shop promotion link (cell 7)
};
inline constexpr size_t kLookupKinds = 3;

// The failed lookups of one kind.
struct LookupTally {
  size_t failed = 0;
  // The commonest reason (UTF-8), the earliest of those seen as often; empty when none
  // failed.
  std::string reason;
};

// The kinds of request a run makes: list pages, product promotion code pages, shop
// hot-list pages and shop promotion code pages.
inline constexpr size_t kRequestKinds = 4;
// With tries again allowed, this many requests of one kind in a row that fail every try
// make later requests of that kind be tried once only, until one of them succeeds.
inline constexpr int kGiveUpAfter = 3;

// A kind of request whose tries again were given up during a run.
struct RetriesGivenUp {
  int times = 0;          // how often kGiveUpAfter failures in a row gave them up
  size_t tried_once = 0;  // requests that failed on their only try while given up
};

// A list page whose four parsers stored different numbers of rows.
struct PageMismatch {
  int page = 0;
  int titles = 0;
  int pictures = 0;
  int prices = 0;
  int shops = 0;
};

// How a run ended. NoData: the first page gave nothing (nothing was collected); `failure`
// then says why when the page could not be fetched (the host and what went wrong), and is
// empty when the page came but held no product. Collected: at least one page was processed.
enum class RunOutcome { Collected, NoData };

struct RunResult {
  RunOutcome outcome = RunOutcome::NoData;
  std::string failure;
  // The run began at page 1 and ended there: the page could not be fetched (`failure` says
  // why) or held no product. The window then says there is no data.
  bool first_page_empty = false;
  // Requests started by the run, each try counted.
  size_t requests = 0;

  int pages_asked = 0;  // the Pages criterion
  int pages_read = 0;   // list pages that went through their rows
  // The page after which no more were read although more were asked for: the page that
  // could not be fetched (ended_reason the reason, without the host) or held no product
  // (ended_reason empty). 0 when the run read every page asked for or was stopped.
  int ended_page = 0;
  std::string ended_reason{};
  // The user stopped the run (the window's Stop, Ctrl-C) before its last page.
  bool stopped = false;
  std::array<LookupTally, kLookupKinds> lookups{};
  // By LookupKind, the lookups a stop cut (ended in flight or before they started); not in
  // `lookups`, and their rows tell FetchErrorText(FetchError::Cancelled) as the reason.
  std::array<size_t, kLookupKinds> cut_by_stop{};
  std::vector<PageMismatch> mismatches{};
  // By kind of request (kRequestKinds, in the order above); all zero without tries again.
  std::array<RetriesGivenUp, kRequestKinds> retries_given_up{};

  // A run cut short by a failed list page, or with failed lookups: its rows are fewer or
  // emptier than the site holds.
  bool Incomplete() const;
  // Nothing to tell beyond the total: every page asked for was read, no lookup failed or
  // was cut by a stop and every page's parsers agreed.
  bool Clean() const;
};

// The lines (UTF-8) that tell what was not clean in a run that collected rows, one per
// fact, in this order: the page that ended it early or the stop, the failed lookups by
// kind (each kind's lookups cut by a stop on a line after its failed ones), the kinds of request
// whose tries again were given up, the pages whose counts differ. Empty for a clean run. For
// example "第 2 页获取失败（连接中断），采集提前结束", "推广链接：12 条未能获取（HTTP 500）",
// "推广链接：16 条因停止未能获取", "店铺推广代码页：连续 3 个请求重试后仍失败，之后只试一次（37
// 个请求）", "第 3 页：标题 40、价格 39，价格可能错位".
std::vector<std::string> OutcomeLines(const RunResult& result);

// Counts reasons and gives the commonest: the tally of one lookup kind as it grows.
class ReasonCounter {
 public:
  void Add(const std::string& reason);
  LookupTally Tally() const;

 private:
  std::vector<std::pair<std::string, size_t>> counts_;  // in order of first sight
};

}  // namespace ovrindle
