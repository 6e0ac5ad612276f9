#pragma once
// The window's side of a run's reports. The run calls this observer on its own thread;
// every report becomes a signal that the window connects with Qt::QueuedConnection, so the
// changes reach the window's thread in the order the run made them. The two end-of-run
// notifications are posted to the window as events whose types are their message values.

#include <QByteArrayList>
#include <QEvent>
#include <QObject>
#include <QString>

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
  // `window` receives the posted notifications; it must outlive every run reporting here.
  explicit QtRunObserver(QObject* window, QObject* parent = nullptr);

  void SetCaption(const std::string& caption_utf8) override;
  void SetInputsEnabled(bool enabled) override;
  void ClearTable() override;
  void AppendRow() override;
  void SetCells(size_t row, int first, std::vector<std::string> cells) override;
  void SetSequence(size_t row, std::string sequence) override;
  void Post(int message) override;
  void Finished() override;

 signals:
  void captionChanged(const QString& caption);
  void inputsEnabledChanged(bool enabled);
  void tableCleared();
  void rowAppended();
  void cellsChanged(qsizetype row, int first, const QByteArrayList& cells);
  void sequenceChanged(qsizetype row, const QByteArray& sequence);
  void finished();

 private:
  QObject* window_;
};

}  // namespace ovrindle
