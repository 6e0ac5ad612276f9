#include "ui/run_observer.h"

#include <QCoreApplication>
#include <QElapsedTimer>

namespace ovrindle {
namespace {

QEvent::Type SliceEvent() {
  static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
  return type;
}

QByteArray Bytes(const std::string& text) {
  return QByteArray(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace

QtRunObserver::QtRunObserver(QObject* window, QObject* parent) : QObject(parent), window_(window) {
  SliceEvent();  // registered on this thread, before any run reports
}

void QtRunObserver::SetCaption(const std::string& caption_utf8) {
  Queue([caption = QString::fromStdString(caption_utf8)](QtRunObserver& o) {
    emit o.captionChanged(caption);
  });
}

void QtRunObserver::SetInputsEnabled(bool enabled) {
  Queue([enabled](QtRunObserver& o) { emit o.inputsEnabledChanged(enabled); });
}

void QtRunObserver::ClearTable() {
  Queue([](QtRunObserver& o) { emit o.tableCleared(); });
}

void QtRunObserver::AppendRow() {
  Queue([](QtRunObserver& o) { emit o.rowAppended(); });
}

void QtRunObserver::SetItemId(size_t row, const std::string& id) {
  Queue([row = static_cast<qsizetype>(row), id = Bytes(id)](QtRunObserver& o) {
    emit o.itemIdChanged(row, id);
  });
}

void QtRunObserver::SetCells(size_t row, Column first, std::vector<std::string> cells) {
  QByteArrayList bytes;
  bytes.reserve(static_cast<qsizetype>(cells.size()));
  for (const std::string& cell : cells) bytes.append(Bytes(cell));
  Queue([row = static_cast<qsizetype>(row), first, bytes = std::move(bytes)](QtRunObserver& o) {
    emit o.cellsChanged(row, first, bytes);
  });
}

void QtRunObserver::SetSequence(size_t row, std::string sequence) {
  Queue([row = static_cast<qsizetype>(row), sequence = Bytes(sequence)](QtRunObserver& o) {
    emit o.sequenceChanged(row, sequence);
  });
}

void QtRunObserver::LookupFailed(size_t row, LookupKind kind, const std::string& reason) {
  Queue([row = static_cast<qsizetype>(row), kind, reason = QString::fromStdString(reason)](
            QtRunObserver& o) { emit o.lookupFailed(row, kind, reason); });
}

void QtRunObserver::SetShopPage(size_t row, const std::string& address) {
  Queue([row = static_cast<qsizetype>(row), address = Bytes(address)](QtRunObserver& o) {
    emit o.shopPageChanged(row, address);
  });
}

void QtRunObserver::Post(int message) {
  // Only application event types: a value in Qt's own range would mean something else.
  if (message < QEvent::User || message > QEvent::MaxUser) return;
  // Delivered in its place among the reports: the window has every row before it, and
  // the reports after it wait while the window shows its box.
  Queue([message](QtRunObserver& o) {
    QEvent event(static_cast<QEvent::Type>(message));
    QCoreApplication::sendEvent(o.window_, &event);
  });
}

void QtRunObserver::PageStarted(int page, int pages) {
  Queue([page, pages](QtRunObserver& o) { emit o.pageStarted(page, pages); });
}

void QtRunObserver::Finished() {
  Queue([](QtRunObserver& o) { emit o.finished(); });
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
