// The run's events queued to the window's thread.

#include "ui/run_observer.h"

#include <QCoreApplication>
#include <QElapsedTimer>

namespace ovrindle {
namespace {

QEvent::Type SliceEvent() {
  static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
  return type;
}

}  // namespace

QtRunObserver::QtRunObserver(QObject* parent) : QObject(parent) {
  SliceEvent();  // registered on this thread, before any run reports
}

void QtRunObserver::PageStarted(int page, int pages) {
  Queue([page, pages](QtRunObserver& o) { emit o.pageStarted(page, pages); });
}

void QtRunObserver::RowStarted(const StartedRow& row) {
  Queue([row](QtRunObserver& o) { emit o.rowStarted(row); });
}

void QtRunObserver::RowCompleted(const CompletedRow& row) {
  Queue([row](QtRunObserver& o) { emit o.rowCompleted(row); });
}

void QtRunObserver::RowRetried(const RetriedRow& row) {
  Queue([row](QtRunObserver& o) { emit o.rowRetried(row); });
}

void QtRunObserver::Finished(const RunResult& result) {
  Queue([result](QtRunObserver& o) { emit o.finished(result); });
}

void QtRunObserver::Queue(Report report) {
  bool post = false;
  {
    std::lock_guard lock(mutex_);
    reports_.push_back(std::move(report));
    post = !slice_posted_;
    slice_posted_ = true;
  }
  if (post) QCoreApplication::postEvent(this, new QEvent(SliceEvent()));
}

void QtRunObserver::customEvent(QEvent* event) {
  if (event->type() == SliceEvent())
    ApplySlice();
  else
    QObject::customEvent(event);
}

void QtRunObserver::ApplySlice() {
  QElapsedTimer slice;
  slice.start();
  for (;;) {
    Report report;
    {
      std::lock_guard lock(mutex_);
      if (reports_.empty()) {
        slice_posted_ = false;
        return;
      }
      report = std::move(reports_.front());
      reports_.pop_front();
    }
    report(*this);
    if (slice.elapsed() >= kSliceMs) break;
  }
  // More is waiting: the next slice comes after what else the event loop has to do (an
  // event posted from this thread while posted events are being sent waits for the next
  // round).
  QCoreApplication::postEvent(this, new QEvent(SliceEvent()));
}

}  // namespace ovrindle
