#pragma once
// The worker of one collection run. Its body, Execute, runs the run body (the core's
// collection) on the worker thread; the run reports to the window through the observer and
// obeys the run control that the window's Pause and Stop buttons drive. The window owns the
// worker alone: it starts it, joins it and destroys it.

#include <QThread>
#include <atomic>
#include <functional>

#include "collect/criteria.h"
#include "collect/run.h"

namespace ovrindle {

// What a run does: Collector::CollectData, or a stand-in for tests and benchmarks.
using RunBody =
    std::function<RunResult(const SearchCriteria&, RunControl&, RunObserver&, const RunOptions&)>;

class RunWorker : public QThread {
  Q_OBJECT

 public:
  // `control` and `observer` belong to the window and outlive the thread; so does what
  // `body` refers to.
  RunWorker(RunBody body, SearchCriteria criteria, RunOptions options, RunControl& control,
            RunObserver& observer);
  ~RunWorker() override;

  // True once Execute has returned: the run made its closing steps (its outcome went to
  // the observer), and the thread is only finishing.
  bool Executed() const { return executed_.load(std::memory_order_acquire); }

 protected:
  void run() override;

 private:
  void Execute();

  const RunBody body_;
  const SearchCriteria criteria_;
  const RunOptions options_;
  RunControl& control_;
  RunObserver& observer_;
  std::atomic<bool> executed_{false};
};

}  // namespace ovrindle
