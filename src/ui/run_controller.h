#pragma once
// The run controller: one worker at a time, the run control that Pause and Stop drive, and
// the run's reports carried to the window's thread. The window starts runs through it and
// follows them through the reports' signals; it sets its own caption, inputs and boxes from those.

#include <QObject>
#include <memory>

#include "collect/criteria.h"
#include "collect/run.h"
#include "collect/run_options.h"
#include "ui/run_worker.h"

namespace ovrindle {

class QtRunObserver;

class RunController : public QObject {
  Q_OBJECT

 public:
  // What a worker does: collect rows, or try failed lookups of rows again.
  enum class Kind { Collection, Retry };

  explicit RunController(QObject* parent = nullptr);
  // Stops a run still in progress and joins its worker.
  ~RunController() override;

  // A run is active from Start until its worker has made its closing steps.
  bool Active() const;
  const RunControl& Control() const { return control_; }
  // The run's reports (page started, row started, completed or retried, finished), as
  // signals on the window's thread in the order they were made.
  QtRunObserver& Reports() const { return *observer_; }
  // What the last run started did.
  Kind RunKind() const { return kind_; }

  // Starts a worker that runs `body`, unless a run is active.
  void Start(RunBody body, const SearchCriteria& criteria, const RunOptions& options, Kind kind);
  void Pause() { control_.Pause(); }
  void Resume() { control_.Resume(); }
  void RequestStop() { control_.RequestStop(); }
  // Stops a run in progress at once (the request in flight is aborted) and joins it.
  void Abort();

 signals:
  // The worker's thread has ended: it is joined and let go of.
  void workerFinished();

 private:
  void WorkerFinished();

  RunControl control_;
  QtRunObserver* observer_ = nullptr;
  Kind kind_ = Kind::Collection;
  quint64 run_number_ = 0;
  // Last: the worker uses the control and the observer until it is joined.
  std::unique_ptr<RunWorker> worker_;
};

}  // namespace ovrindle
