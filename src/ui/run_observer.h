#pragma once
// The window's side of a run's events. The run calls this observer on its own thread; the
// events wait in a queue and are emitted as signals on the observer's (the window's)
// thread, in the order the run made them. However fast a run reports, the window's thread
// takes them in slices of a few milliseconds and returns to its event loop in between, so
// the window keeps painting and answering while thousands of rows arrive.

#include <QObject>
#include <deque>
#include <functional>
#include <mutex>

#include "collect/run.h"

namespace ovrindle {

class QtRunObserver : public QObject, public RunObserver {
  Q_OBJECT

 public:
  // How long one slice of applying reports may take before the event loop gets a turn.
  static constexpr int kSliceMs = 8;

  explicit QtRunObserver(QObject* parent = nullptr);

  void PageStarted(int page, int pages) override;
  void RowStarted(const StartedRow& row) override;
  void RowCompleted(const CompletedRow& row) override;
  void RowRetried(const RetriedRow& row) override;
  void Finished(const RunResult& result) override;

 signals:
  void pageStarted(int page, int pages);
  void rowStarted(const ovrindle::StartedRow& row);
  void rowCompleted(const ovrindle::CompletedRow& row);
  void rowRetried(const ovrindle::RetriedRow& row);
  void finished(const ovrindle::RunResult& result);

 protected:
  void customEvent(QEvent* event) override;

 private:
  using Report = std::function<void(QtRunObserver&)>;
  // Called on the run's thread: queues the report and makes sure a slice is coming.
  void Queue(Report report);
  // On the window's thread: applies reports for up to kSliceMs, then yields.
  void ApplySlice();

  std::mutex mutex_;
  std::deque<Report> reports_;  // guarded by mutex_
  bool slice_posted_ = false;   // guarded by mutex_
};

}  // namespace ovrindle
