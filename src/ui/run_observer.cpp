#include "ui/run_observer.h"

#include <QCoreApplication>

namespace ovrindle {

QtRunObserver::QtRunObserver(QObject* window, QObject* parent) : QObject(parent), window_(window) {}

void QtRunObserver::SetCaption(const std::string& caption_utf8) {
  emit captionChanged(QString::fromStdString(caption_utf8));
}

void QtRunObserver::SetInputsEnabled(bool enabled) {
  emit inputsEnabledChanged(enabled);
}

void QtRunObserver::ClearTable() {
  emit tableCleared();
}

void QtRunObserver::AppendRow() {
  emit rowAppended();
}

void QtRunObserver::SetCells(size_t row, int first, std::vector<std::string> cells) {
  QByteArrayList bytes;
  bytes.reserve(static_cast<qsizetype>(cells.size()));
  for (const std::string& cell : cells)
    bytes.append(QByteArray(cell.data(), static_cast<qsizetype>(cell.size())));
  emit cellsChanged(static_cast<qsizetype>(row), first, bytes);
}

void QtRunObserver::SetSequence(size_t row, std::string sequence) {
  emit sequenceChanged(static_cast<qsizetype>(row),
                       QByteArray(sequence.data(), static_cast<qsizetype>(sequence.size())));
}

void QtRunObserver::Post(int message) {
  // Only application event types: a value in Qt's own range would mean something else.
  if (message < QEvent::User || message > QEvent::MaxUser) return;
  QCoreApplication::postEvent(window_, new QEvent(static_cast<QEvent::Type>(message)));
}

void QtRunObserver::Finished() {
  emit finished();
}

}  // namespace ovrindle
