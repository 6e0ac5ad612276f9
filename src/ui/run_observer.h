#pragma once
// The window's side of a run's reports. The run calls this observer on its own thread; the
// reports wait in a queue and are applied on the observer's (the window's) thread, in the
// order the run made them, as signals. However fast a run reports, the window's thread
// applies them in slices of a few milliseconds and returns to its event loop in between,
// so the window keeps painting and answering while thousands of rows arrive. The two
// end-of-run notifications reach the window in their place among the reports, as events
// whose types are their message values.

#include <QByteArrayList>
#include <QEvent>
#include <QObject>
#include <QString>
#include <deque>
#include <functional>
#include <mutex>

#include "collect/run.h"

namespace ovrindle {

// The notifications as Qt event types: WM_NODATA (2258) and WM_COLLECTED (6702) already lie
// in Qt's range for application events, so the values stay the same.
inline constexpr QEvent::Type kNoDataEvent = static_cast<QEvent::Type>(WM_NODATA);
inline constexpr QEvent::Type kCollectedEvent = static_cast<QEvent::Type>(WM_COLLECTED);
static_assert(WM_NODATA >= QEvent::User && WM_NODATA <= QEvent::MaxUser);
static_assert(WM_COLLECTED >= QEvent::User && WM_COLLECTED <= QEvent::MaxUser);

class QtRunObserver : public QObject, public RunObserver {
  Q_OBJECT

 public:
  // How long one slice of applying reports may take before the event loop gets a turn.
  static constexpr int kSliceMs = 8;

  // `window` receives the posted notifications; it must outlive every run reporting here.
  explicit QtRunObserver(QObject* window, QObject* parent = nullptr);

  void SetCaption(const std::string& caption_utf8) override;
  void SetInputsEnabled(bool enabled) override;
  void ClearTable() override;
  void AppendRow() override;
  void SetItemId(size_t row, const std::string& id) override;
  void SetCells(size_t row, Column first, std::vector<std::string> cells) override;
  void SetSequence(size_t row, std::string sequence) override;
  void LookupFailed(size_t row, LookupKind kind, const std::string& reason) override;
  void SetShopPage(size_t row, const std::string& address) override;
  void Post(int message) override;
  void PageStarted(int page, int pages) override;
  void Finished() override;

 signals:
  void captionChanged(const QString& caption);
  void inputsEnabledChanged(bool enabled);
  void tableCleared();
  void rowAppended();
  void itemIdChanged(qsizetype row, const QByteArray& id);
  void cellsChanged(qsizetype row, Column first, const QByteArrayList& cells);
  void sequenceChanged(qsizetype row, const QByteArray& sequence);
  void lookupFailed(qsizetype row, LookupKind kind, const QString& reason);
  void shopPageChanged(qsizetype row, const QByteArray& address);
  void pageStarted(int page, int pages);
  void finished();

 protected:
  void customEvent(QEvent* event) override;

 private:
  using Report = std::function<void(QtRunObserver&)>;
  // Called on the run's thread: queues the report and makes sure a slice is coming.
  void Queue(Report report);
  // On the window's thread: applies reports for up to kSliceMs, then yields.
  void ApplySlice();

  QObject* window_;
  std::mutex mutex_;
  std::deque<Report> reports_;  // guarded by mutex_
  bool slice_posted_ = false;   // guarded by mutex_
};

}  // namespace ovrindle
