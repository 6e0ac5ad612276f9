#pragma once
// The worker of one collection run. Its body, Execute, runs the core's collection on the
// worker thread; the run reports to the window through the observer and obeys the run
// control that the window's Pause and Stop buttons drive.

#include <QThread>
#include <atomic>

#include "collect/criteria.h"
#include "collect/run.h"

namespace ovrindle {

class TMyThread : public QThread {
  Q_OBJECT

 public:
  // `collector`, `control` and `observer` belong to the window and outlive the thread.
  TMyThread(Collector& collector, SearchCriteria criteria, RunControl& control,
            RunObserver& observer, QObject* parent = nullptr);
  ~TMyThread() override;

  // True once Execute has returned: the run made its closing steps, and the thread is
  // only finishing.
  bool Executed() const { return executed_.load(); }

 protected:
  void run() override;

 private:
  void Execute();

  Collector& collector_;
  const SearchCriteria criteria_;
  RunControl& control_;
  RunObserver& observer_;
  std::atomic<bool> executed_{false};
};

}  // namespace ovrindle
