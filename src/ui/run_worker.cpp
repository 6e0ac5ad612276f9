// The thread a run works on.

#include "ui/run_worker.h"

#include <cstdio>
#include <exception>

namespace ovrindle {

RunWorker::RunWorker(RunBody body, SearchCriteria criteria, RunOptions options, RunControl& control,
                     RunObserver& observer)
    : body_(std::move(body)),
      criteria_(std::move(criteria)),
      options_(options),
      control_(control),
      observer_(observer) {
  setObjectName(QStringLiteral("RunWorker"));
}

RunWorker::~RunWorker() {
  // The window joins a run before it lets go of its worker; this only guards against a
  // thread object dropped while its run is still going. (A finished worker must not touch
  // the control: it may already serve the next run.)
  if (isRunning()) {
    control_.Abort();
    wait();
  }
}

void RunWorker::run() {
  Execute();
}

void RunWorker::Execute() {
  // The run reports no failures, but it must never leave the window locked: should it
  // end by an exception (out of memory), it still ends with its last event, which gives
  // the window its title and inputs back.
  bool failed = true;
  try {
    body_(criteria_, control_, observer_, options_);
    failed = false;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "ovrindle: the collection run ended early: %s\n", error.what());
  } catch (...) {
    std::fprintf(stderr, "ovrindle: the collection run ended early\n");
  }
  if (failed) observer_.Finished(RunResult{});
  executed_.store(true, std::memory_order_release);
}

}  // namespace ovrindle
