#pragma once
// The collection run: from a snapshot of the criteria it fetches list pages one after
// another, parses each, looks up every product's promotion link (and, if asked, its
// seller's details) and reports one row per product. It runs on the calling thread,
// reports through a RunObserver and obeys a RunControl.

#include <memory>
#include <string>
#include <vector>

#include "collect/criteria.h"
#include "collect/http_engine.h"
#include "collect/run_control.h"
#include "collect/run_observer.h"
#include "collect/run_options.h"
#include "collect/run_outcome.h"
#include "text/settings.h"

namespace ovrindle {

// A row whose lookups are tried again.
struct LookupRetry {
  size_t row = 0;          // the row's number in the table, as the run reported it
  std::string item_id;     // the product's id
  std::string shop_page;   // its shop hot-list page address (GBK bytes)
  bool promotion = false;  // the promotion link (cell 3)
  bool seller = false;     // the seller page and the shop promotion link (cells 4..7)
};

// Where a run takes up an earlier one that ended before its last page (rows restored from
// the product library): the page to start at, the rows the table already holds for it,
// and the product ids those rows hold (skipped again when the run dedupes).
struct RunStart {
  int first_page = 1;
  size_t first_row = 0;
  std::vector<std::string> seen_ids;
};

// The collection components that live as long as the window: the two HTTP clients (their
// cookie stores included), the engine that runs their requests (with its open
// connections) and the three matchers. One run at a time.
class Collector {
 public:
  explicit Collector(Settings settings, HttpLimits limits = {});
  ~Collector();
  Collector(const Collector&) = delete;
  Collector& operator=(const Collector&) = delete;

  // The run's body, on the calling thread; returns after the closing steps. The criteria
  // are a snapshot taken at Start, already cleaned by NormalizeCriteria. With the default
  // options the run makes its requests one at a time, in the order of the pages and rows.
  RunResult CollectData(const SearchCriteria& criteria, RunControl& control, RunObserver& observer,
                        const RunOptions& options = {});
  // The same run taken up at `start`: its first page is start.first_page, and its first
  // row is numbered start.first_row + 1 (the observer's table holds the rows before). The
  // result counts the pages before start.first_page as read; its outcome is
  // this part's (NoData when start.first_page gave nothing).
  RunResult ContinueData(const SearchCriteria& criteria, RunControl& control, RunObserver& observer,
                         const RunOptions& options, const RunStart& start);

  // Tries the failed lookups of rows of an earlier run again, one row after another, with
  // the clients' cookies of that run; tells each row's new cells and what failed again
  // (RowRetried, by the rows' numbers), then Finished. The result tallies what failed
  // again. No row is started.
  RunResult RetryLookups(const std::vector<LookupRetry>& rows, const std::string& pid,
                         RunControl& control, RunObserver& observer);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace ovrindle
