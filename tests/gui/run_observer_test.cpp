// The run's reports cross from the run's thread to the window's: every report made on
// another thread arrives on the receiving thread, in the order the run made it, and the
// end-of-run notifications arrive as events with their message values, in their place; a
// flood of reports is applied in slices that leave the event loop its turns.

#include "ui/run_observer.h"

#include <QCoreApplication>
#include <QEvent>
#include <QThread>
#include <QTimer>
#include <QtTest>
#include <thread>

using ovrindle::QtRunObserver;

namespace {

// Stands in for the window: records what reaches it and on which thread.
class Receiver : public QObject {
 public:
  QStringList log;
  bool all_on_own_thread = true;

  void Note(const QString& entry) {
    if (QThread::currentThread() != thread()) all_on_own_thread = false;
    log << entry;
  }

 protected:
  void customEvent(QEvent* event) override { Note(QStringLiteral("post %1").arg(event->type())); }
};

}  // namespace

class RunObserverTest : public QObject {
  Q_OBJECT

 private slots:
  void reportsArriveInOrderOnTheWindowThread() {
    Receiver window;
    QtRunObserver observer(&window);
    // The observer emits on the receiver's thread, so the connections are direct.
    constexpr auto queued = Qt::AutoConnection;
    connect(
        &observer, &QtRunObserver::captionChanged, &window,
        [&](const QString& c) { window.Note("caption " + c); }, queued);
    connect(
        &observer, &QtRunObserver::inputsEnabledChanged, &window,
        [&](bool e) { window.Note(QStringLiteral("inputs %1").arg(e)); }, queued);
    connect(
        &observer, &QtRunObserver::tableCleared, &window,
        [&] { window.Note(QStringLiteral("clear")); }, queued);
    connect(
        &observer, &QtRunObserver::rowAppended, &window,
        [&] { window.Note(QStringLiteral("append")); }, queued);
    connect(
        &observer, &QtRunObserver::cellsChanged, &window,
        [&](qsizetype row, ovrindle::Column first, const QByteArrayList& cells) {
          window.Note(QStringLiteral("cells %1 %2 ").arg(row).arg(ovrindle::IndexOf(first)) +
                      QString::fromLatin1(cells.join('|')));
        },
        queued);
    connect(
        &observer, &QtRunObserver::sequenceChanged, &window,
        [&](qsizetype row, const QByteArray& s) {
          window.Note(QStringLiteral("sequence %1 ").arg(row) + QString::fromLatin1(s));
        },
        queued);
    connect(
        &observer, &QtRunObserver::finished, &window,
        [&] { window.Note(QStringLiteral("finished")); }, queued);

    QStringList want;
    std::thread run([&] {
      ovrindle::RunObserver& o = observer;
      o.SetInputsEnabled(false);
      o.SetCaption("running");
      o.ClearTable();
      for (int row = 0; row < 300; ++row) {
        o.AppendRow();
        o.SetCells(static_cast<size_t>(row), ovrindle::Column::Title,
                   {std::string("t").append(std::to_string(row)), std::string("\0x", 2)});
        o.SetSequence(static_cast<size_t>(row), std::to_string(row + 1));
      }
      o.Post(ovrindle::WM_COLLECTED);
      o.SetCaption("title");
      o.SetInputsEnabled(true);
      o.Post(ovrindle::WM_NODATA);
      o.Post(17);  // not an application event type: not posted
      o.Finished();
    });
    run.join();

    want << "inputs 0"
         << "caption running"
         << "clear";
    for (int row = 0; row < 300; ++row)
      want << "append" << QStringLiteral("cells %1 0 t%1|").arg(row) + QChar(0) + "x"
           << QStringLiteral("sequence %1 %2").arg(row).arg(row + 1);
    want << "post 6702"
         << "caption title"
         << "inputs 1"
         << "post 2258"
         << "finished";

    // Nothing is applied on the run's thread: only the receiver's event loop applies it.
    QVERIFY(window.log.isEmpty());
    QTRY_COMPARE(window.log.size(), want.size());
    QCOMPARE(window.log, want);
    QVERIFY(window.all_on_own_thread);
  }

  void floodLeavesTheEventLoopItsTurns() {
    Receiver window;
    QtRunObserver observer(&window);
    // Rows that take a while each to show, as a busy table's do.
    int applied = 0;
    connect(&observer, &QtRunObserver::rowAppended, &window, [&] {
      QThread::usleep(500);
      ++applied;
    });
    constexpr int kRows = 200;  // some 100 ms of work
    std::thread run([&] {
      for (int row = 0; row < kRows; ++row) observer.AppendRow();
    });
    run.join();
    // A timer due at once gets its turn long before the last row is applied, and the rows
    // are applied in more than a handful of slices.
    int applied_at_tick = -1;
    QTimer::singleShot(0, &window, [&] { applied_at_tick = applied; });
    QTRY_COMPARE(applied, kRows);
    QVERIFY2(applied_at_tick >= 0 && applied_at_tick < kRows / 2,
             qPrintable(QString::number(applied_at_tick)));
  }
};

QTEST_GUILESS_MAIN(RunObserverTest)
#include "run_observer_test.moc"
