// Starting, pausing, resuming and stopping a run from the window.

#include "ui/run_controller.h"

#include "ui/run_observer.h"

namespace ovrindle {

RunController::RunController(QObject* parent) : QObject(parent) {
  // The run reports on its worker thread; every report is queued to this thread, where
  // the reports are applied one after another in the order they were made.
  // The observer emits its signals on this thread, in slices that leave the event loop
  // its turns.
  observer_ = new QtRunObserver(this);
}

RunController::~RunController() {
  Abort();
}

bool RunController::Active() const {
  return worker_ != nullptr && !worker_->Executed();
}

void RunController::Start(RunBody body, const SearchCriteria& criteria, const RunOptions& options,
                          Kind kind) {
  if (Active()) return;
  if (worker_) {
    // The last run has made its closing steps; its thread is only returning.
    worker_->wait();
    worker_.reset();
  }
  control_.Reset();
  kind_ = kind;
  worker_ = std::make_unique<RunWorker>(std::move(body), criteria, options, control_, *observer_);
  RunWorker* thread = worker_.get();
  // Numbered: the end of a worker already let go of must not be taken for this one's.
  const quint64 number = ++run_number_;
  connect(
      thread, &QThread::finished, this,
      [this, number] {
        if (number == run_number_) WorkerFinished();
      },
      Qt::QueuedConnection);
  thread->start();
}

void RunController::WorkerFinished() {
  if (!worker_) return;
  worker_->wait();
  worker_.reset();
  emit workerFinished();
}

void RunController::Abort() {
  if (!worker_) return;
  control_.Abort();
  worker_->wait();
}

}  // namespace ovrindle
