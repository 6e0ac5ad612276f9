// The run's events cross from the run's thread to the window's: every event made on
// another thread arrives on the receiving thread, in the order the run made it, with its
// values whole; a flood of events is applied in slices that leave the event loop its turns.

#include "ui/run_observer.h"

#include <QCoreApplication>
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
};

}  // namespace

class RunObserverTest : public QObject {
  Q_OBJECT

 private slots:
  void eventsArriveInOrderOnTheWindowThread() {
    Receiver window;
    QtRunObserver observer;
    // The observer emits on the receiver's thread, so the connections are direct.
    connect(&observer, &QtRunObserver::pageStarted, &window, [&](int page, int pages) {
      window.Note(QStringLiteral("page %1/%2").arg(page).arg(pages));
    });
    connect(&observer, &QtRunObserver::rowStarted, &window, [&](const ovrindle::StartedRow& row) {
      window.Note(QStringLiteral("start %1 ").arg(row.row) + QString::fromStdString(row.item_id));
    });
    connect(&observer, &QtRunObserver::rowCompleted, &window,
            [&](const ovrindle::CompletedRow& row) {
              window.Note(QStringLiteral("row %1 %2 ")
                              .arg(row.row)
                              .arg(QString::fromStdString(row.values.Sequence)) +
                          QString::fromLatin1(row.values.Cells[0].data(),
                                              qsizetype(row.values.Cells[0].size())) +
                          "|" + QString::fromStdString(row.failed[1]));
            });
    connect(&observer, &QtRunObserver::rowRetried, &window, [&](const ovrindle::RetriedRow& row) {
      window.Note(QStringLiteral("retried %1 ").arg(row.row) +
                  QString::fromStdString(row.promotion_link.value_or("-")));
    });
    connect(&observer, &QtRunObserver::finished, &window, [&](const ovrindle::RunResult& result) {
      window.Note(QStringLiteral("finished %1 ").arg(result.pages_read) +
                  QString::fromStdString(result.failure));
    });

    QStringList want;
    std::thread run([&] {
      ovrindle::RunObserver& o = observer;
      o.PageStarted(1, 2);
      for (size_t row = 0; row < 300; ++row) {
        const std::string id = std::to_string(1000 + row);
        o.RowStarted({row, id, {}});
        ovrindle::ResultRow values;
        values.Sequence = std::to_string(row + 1);
        values.Cells[0] =
            std::string("t").append(std::to_string(row)).append(std::string("\0x", 2));
        ovrindle::LookupFailures failed;
        if (row % 7 == 0) failed[1] = "HTTP 500";
        o.RowCompleted({row, id, {}, values, failed});
      }
      o.RowRetried({3, std::string("link"), std::nullopt, {}});
      ovrindle::RunResult result;
      result.pages_read = 2;
      result.failure = "why";
      o.Finished(result);
    });
    run.join();

    want << "page 1/2";
    for (int row = 0; row < 300; ++row)
      want << QStringLiteral("start %1 %2").arg(row).arg(1000 + row)
           << QStringLiteral("row %1 %2 t%1").arg(row).arg(row + 1) + QChar(0) + "x|" +
                  (row % 7 == 0 ? "HTTP 500" : "");
    want << "retried 3 link"
         << "finished 2 why";

    // Nothing is applied on the run's thread: only the receiver's event loop applies it.
    QVERIFY(window.log.isEmpty());
    QTRY_COMPARE(window.log.size(), want.size());
    QCOMPARE(window.log, want);
    QVERIFY(window.all_on_own_thread);
  }

  void floodLeavesTheEventLoopItsTurns() {
    Receiver window;
    QtRunObserver observer;
    // Rows that take a while each to show, as a busy table's do.
    int applied = 0;
    connect(&observer, &QtRunObserver::rowStarted, &window, [&] {
      QThread::usleep(500);
      ++applied;
    });
    constexpr int kRows = 200;  // some 100 ms of work
    std::thread run([&] {
      for (int row = 0; row < kRows; ++row) observer.RowStarted({size_t(row), {}, {}});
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
