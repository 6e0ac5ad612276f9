#pragma once
// The collection run: from a snapshot of the criteria it fetches list pages one after
// another, parses each, looks up every product's promotion link (and, if asked, its
// seller's details) and reports one row per product. It runs on the calling thread,
// reports through a RunObserver and obeys a RunControl.

#include <memory>
#include <string>

#include "collect/criteria.h"
#include "collect/http_client.h"
#include "collect/run_control.h"
#include "collect/run_observer.h"
#include "collect/run_options.h"
#include "text/settings.h"

namespace ovrindle {

// How a run ended. NoData: the first page gave nothing (nothing was collected); `failure`
// then says why when the page could not be fetched (the host and what went wrong), and is
// empty when the page came but held no product. Collected: at least one page was processed.
enum class RunOutcome { Collected, NoData };
struct RunResult {
  RunOutcome outcome = RunOutcome::NoData;
  std::string failure;
  // Requests started by the run, each try counted.
  size_t requests = 0;
};

// The collection components that live as long as the window: the two HTTP clients (their
// cookie stores included), the engine that runs their requests (with its open
// connections), the three matchers and the page table. One run at a time.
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

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace ovrindle
