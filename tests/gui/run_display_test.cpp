// What the window shows of a run and around it, with runs played by a stand-in run body:
// the progress text and bar over the table, "已暂停" and an estimate of running time only
// around a pause, the table following new rows in a seller run, "正在停止…" at once on Stop, the
// no-data box with the reason underneath, the run options (the dialog, Ctrl+, and the right-click
// menu, kept between program runs, handed to the run), the question before unexported rows are
// dropped, Qt's own texts in Chinese and the export dialog's folder.

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QScopeGuard>
#include <QScrollBar>
#include <QSettings>
#include <QSpinBox>
#include <QTableView>
#include <QTimer>
#include <QtTest>
#ifndef _WIN32
#include <sys/stat.h>
#endif
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "collect/http_client.h"
#include "ui/dialogs.h"
#include "ui/main_window.h"
#include "ui/result_model.h"
#include "ui/run_options_dialog.h"
#include "ui/run_progress.h"
#include "window_fixture.h"

using ovrindle::RunOptions;
using ovrindle::RunProgress;
using ovrindle::U;
using ovrindle::test::Box;

// Qt Test keeps data columns as QVariant, so the type needs this registration before
// storedOptionsAreChecked can use addColumn<RunOptions> and QFETCH.
Q_DECLARE_METATYPE(RunOptions)

namespace {

// noDataReason compares the box's whole text with this, so it must match the window's wording
// character for character.
const QString kNoData = U("灰常抱歉，未能给你采集到数据，对此我表示深深的遗憾。杯具啊！！！");

// Compares field by field; an option added to RunOptions has to be added here and in Show, or a
// difference in it goes unnoticed. The rates are compared exactly, which works because the tests
// use values such as 2.5 and 0.5 that a double holds without rounding.
bool Same(const RunOptions& a, const RunOptions& b) {
  return a.parallel == b.parallel && a.reuse_shops == b.reuse_shops && a.retries == b.retries &&
         a.rate == b.rate && a.dedupe == b.dedupe;
}

// Gives a failed QVERIFY2 something to print, since QVERIFY on Same would report only that the
// check was false.
QString Show(const RunOptions& o) {
  return QStringLiteral("parallel %1 reuse %2 retries %3 rate %4 dedupe %5")
      .arg(o.parallel)
      .arg(o.reuse_shops)
      .arg(o.retries)
      .arg(o.rate)
      .arg(o.dedupe);
}

// Numbered gates the run waits at until the test opens them.
class Gates {
 public:
  // Keeps the highest gate number opened so far, so opening gate 4 also lets a run through 1 to 3,
  // and opening a lower gate later closes nothing. That makes a second Open of the same gate
  // harmless.
  void Open(int gate) {
    {
      std::lock_guard lock(mutex_);
      opened_ = std::max(opened_, gate);
    }
    changed_.notify_all();
  }
  // Blocks until this gate or a higher one is open. The condition is checked under the mutex
  // before sleeping, so a gate opened before the run gets here is not missed, and a spurious
  // wake-up just waits again.
  void Wait(int gate) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return opened_ >= gate; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int opened_ = 0;
};

// A run's last event as the collection makes it: a run that found nothing on its first
// page says so.
ovrindle::RunResult Close(ovrindle::RunObserver& o, ovrindle::RunOutcome outcome,
                          std::string failure = {}) {
  // Only the NoData outcome sets first_page_empty. The same result goes to the observer and back
  // to the caller, so a run body can end with "return Close(...)" and the two cannot differ.
  ovrindle::RunResult result;
  result.outcome = outcome;
  result.failure = std::move(failure);
  result.first_page_empty = outcome == ovrindle::RunOutcome::NoData;
  o.Finished(result);
  return result;
}
// A row started and completed, with seller cells when `seller` is set.
void Row(ovrindle::RunObserver& o, size_t row, bool seller = false) {
  // Row numbers count from 0 and sequence texts from 1: row 0 has the id "1000" and the sequence
  // "1". The ids differ from row to row, so no two rows of a run look like duplicates by id.
  o.RowStarted({row, std::to_string(1000 + row), {}});
  ovrindle::ResultRow values;
  values.Sequence = std::to_string(row + 1);
  values.Cells[0] = "title";
  values.Cells[1] = "1.00";
  values.Cells[2] = "http://img.example/a.jpg";
  values.Cells[3] = "http://click.example/a";
  if (seller) {
    values.Cells[4] = "seller";
    values.Cells[5] = "12";
    values.Cells[6] = "place";
    values.Cells[7] = "http://shop.example/a";
  }
  o.RowCompleted({row, std::to_string(1000 + row), {}, values, {}});
}
// A run that collects `rows` rows on one page.
ovrindle::RunBody RowsRun(int rows) {
  // The count is captured by value because the returned body is called after RowsRun has returned.
  // With 0 rows the page still starts, but the run closes as NoData and leaves the table empty.
  return [rows](const ovrindle::SearchCriteria&, ovrindle::RunControl&, ovrindle::RunObserver& o,
                const RunOptions&) {
    o.PageStarted(1, 1);
    for (int r = 0; r < rows; ++r) Row(o, static_cast<size_t>(r));
    return Close(o, rows > 0 ? ovrindle::RunOutcome::Collected : ovrindle::RunOutcome::NoData);
  };
}

}  // namespace

// Each test slot plays a user against the window from the fixture: it sets a run body, prepares
// the answers in dialogs_ for boxes and dialogs, clicks, and then checks widgets and the recorded
// boxes. A slot ending in _data fills the table of cases for the slot of the same name. Answers
// have to be set before the click that raises the question.
class RunDisplayTest : public ovrindle::test::WindowFixture {
  Q_OBJECT

 private:
  QString ProgressText() { return Find<QLabel>("RunProgressText")->text(); }
  // True only when text and bar are both visible, so its negation already holds when one of them
  // is hidden.
  bool ProgressShown() {
    return Find<QLabel>("RunProgressText")->isVisible() &&
           Find<QProgressBar>("RunProgressBar")->isVisible();
  }
  // Asks for both the end of the run and a usable Start button, so a test that waits for this can
  // press Start again straight away.
  bool Idle() { return !window_->RunActive() && Find("startButton")->isEnabled(); }
  // QTest::mouseClick delivers the click before it returns, so the caller can check at once what
  // the window did on Start, as progressDuringARun does with ProgressShown.
  void PressStart() {
    Find<QLineEdit>("pidEdit")->setText(QStringLiteral("12345678"));
    QTest::mouseClick(Find("startButton"), Qt::LeftButton);
  }
 private slots:
  // Qt Test calls this before each test function and again before each data row, so every case
  // begins with its own window.
  void init() {
    FreshStart();
    NewWindow();
  }
  void cleanup() { CloseWindow(); }

  // The expected values show the sum behind them: finished pages plus the current page's rows out
  // of 40, divided by the pages, in thousandths rounded down. The time left is the time run so
  // far, times the share left over the share done.
  void progressText_data() {
    QTest::addColumn<int>("page");
    QTest::addColumn<int>("pages");
    QTest::addColumn<int>("before");  // rows collected before the page
    QTest::addColumn<int>("rows");
    QTest::addColumn<int>("seconds");  // since the start
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("done");
    QTest::newRow("at the start") << 1 << 10 << 0 << 0 << 0 << U("第 1/10 页 · 0 条") << 0;
    // 20 of 40 rows on page 1 of 10 is 0.05 of the run, hence 50. The 30 s so far then leave 30 ×
    // 0.95 / 0.05 = 570 s, or 9.5 minutes, shown as 10.
    QTest::newRow("half a page in")
        << 1 << 10 << 0 << 20 << 30 << U("第 1/10 页 · 20 条 · 剩余约 10 分钟") << 50;
    // Two whole pages and 87 − 80 = 7 rows make 2 + 7/40 = 2.175 pages, so 0.2175 of the run and
    // 217 after rounding down. 30 × 0.7825 / 0.2175 is about 108 s, shown as 2 minutes.
    QTest::newRow("page 3 of 10") << 3 << 10 << 80 << 87 << 30
                                  << U("第 3/10 页 · 87 条 · 剩余约 2 分钟") << 217;
    // Page 2 has 79 − 40 = 39 rows, so 1.975 of 2 pages are done: 987 thousandths, with less than
    // a second left.
    QTest::newRow("a short page counts as a full one")
        << 2 << 2 << 40 << 79 << 60 << U("第 2/2 页 · 79 条 · 剩余不到 1 分钟") << 987;
    // One full page of 100 took 60 s; the other 99 need 5940 s, which is 99 minutes or 1 hour 39.
    QTest::newRow("hours left") << 1 << 100 << 0 << 40 << 60
                                << U("第 1/100 页 · 40 条 · 剩余约 1 小时 39 分钟") << 10;
    // `before` equals `rows`, so the current page adds nothing: 1 of 4 pages is 250, and three
    // more pages at 60 s each are 3 minutes.
    QTest::newRow("a new page without rows yet")
        << 2 << 4 << 40 << 40 << 60 << U("第 2/4 页 · 40 条 · 剩余约 3 分钟") << 250;
  }
  void progressText() {
    QFETCH(int, page);
    QFETCH(int, pages);
    QFETCH(int, before);
    QFETCH(int, rows);
    QFETCH(int, seconds);
    QFETCH(QString, text);
    QFETCH(int, done);
    RunProgress progress;
    // The clock is passed in as milliseconds and starts at 5000, not 0, so a text worked out from
    // the plain clock value instead of the time since the start would come out different.
    progress.Start(5'000);
    progress.PageStarted(page, pages, before);
    progress.SetRows(rows);
    QCOMPARE(progress.Text(5'000 + seconds * 1000), text);
    QCOMPARE(progress.Done(), done);
    // Stopping replaces the whole text, page and row count included, whatever the progress was.
    progress.SetStopping();
    QCOMPARE(progress.Text(5'000 + seconds * 1000), U("正在停止…"));
  }

  // Pauses, as (from, to) seconds since the start; the text at `seconds`.
  void pausedTime_data() {
    QTest::addColumn<QList<int>>("pauses");  // pairs; a last odd one is a pause still on
    QTest::addColumn<int>("seconds");
    QTest::addColumn<QString>("text");
    // Half of one page of two done in 60 s of running: a minute and a half left.
    QTest::newRow("never paused") << QList<int>{} << 60 << U("第 1/2 页 · 20 条 · 剩余约 3 分钟");
    QTest::newRow("paused now") << QList<int>{60} << 600 << U("第 1/2 页 · 20 条 · 已暂停");
    // Of the 600 s, 570 − 30 = 540 were paused, so 60 s of running count. With 20 of 40 rows on
    // page 1 of 2, a quarter of the run is done, and the other three quarters need 180 s.
    QTest::newRow("resumed after nine minutes")
        << QList<int>{30, 570} << 600 << U("第 1/2 页 · 20 条 · 剩余约 3 分钟");
    QTest::newRow("two pauses") << QList<int>{10, 100, 200, 500} << 450
                                << U("第 1/2 页 · 20 条 · 剩余约 3 分钟");
    // The pause begun at 200 is still on, so no estimate is given and the moment of asking, 900,
    // makes no difference to the text.
    QTest::newRow("paused again") << QList<int>{10, 100, 200} << 900
                                  << U("第 1/2 页 · 20 条 · 已暂停");
  }
  void pausedTime() {
    QFETCH(QList<int>, pauses);
    QFETCH(int, seconds);
    QFETCH(QString, text);
    RunProgress progress;
    progress.Start(1'000);
    progress.PageStarted(1, 2, 0);
    progress.SetRows(20);
    for (qsizetype i = 0; i < pauses.size(); ++i) {
      // Even positions begin a pause and odd ones end it, so a list of odd length leaves the run
      // paused, which is what the check on Paused() below expects.
      if (i % 2 == 0)
        progress.Pause(1'000 + pauses[i] * 1000);
      else
        progress.Resume(1'000 + pauses[i] * 1000);
    }
    QCOMPARE(progress.Paused(), pauses.size() % 2 == 1);
    QCOMPARE(progress.Text(1'000 + seconds * 1000), text);
  }

  void timeLeft_data() {
    QTest::addColumn<qint64>("ms");
    QTest::addColumn<QString>("text");
    // One millisecond under a minute still reads as less than a minute; the next case, exactly
    // 60000, is the first to get a number.
    QTest::newRow("seconds") << qint64(59'999) << U("剩余不到 1 分钟");
    QTest::newRow("one minute") << qint64(60'000) << U("剩余约 1 分钟");
    // 150000 ms is 2.5 minutes, and the half goes up to 3.
    QTest::newRow("rounded") << qint64(150'000) << U("剩余约 3 分钟");
    QTest::newRow("under the hour") << qint64(59 * 60'000) << U("剩余约 59 分钟");
    // A whole hour drops the minutes part, while 125 minutes becomes 2 hours and 5 minutes.
    QTest::newRow("an hour") << qint64(60 * 60'000) << U("剩余约 1 小时");
    QTest::newRow("hours and minutes") << qint64(125 * 60'000) << U("剩余约 2 小时 5 分钟");
  }
  void timeLeft() {
    QFETCH(qint64, ms);
    QFETCH(QString, text);
    QCOMPARE(RunProgress::TimeLeft(ms), text);
  }

  void progressDuringARun() {
    Gates gates;
    // The body blocks at its gates while the test goes on clicking and checking, so it has to run
    // outside the test's thread. `gates` is held by reference; the test waits for Idle before it
    // ends, so the run is done with it by then.
    window_->SetRunBody([&gates](const ovrindle::SearchCriteria&, ovrindle::RunControl&,
                                 ovrindle::RunObserver& o, const RunOptions&) {
      o.PageStarted(1, 3);
      gates.Wait(1);
      for (size_t r = 0; r < 2; ++r) Row(o, r);
      o.PageStarted(2, 3);
      gates.Wait(2);
      for (size_t r = 2; r < 42; ++r) Row(o, r);
      o.PageStarted(3, 3);
      gates.Wait(3);
      return Close(o, ovrindle::RunOutcome::Collected);
    });
    QVERIFY(!ProgressShown());
    PressStart();
    QVERIFY(ProgressShown());
    // The events come from the running body, so the test has to retry until the window has handled
    // them; a plain compare here would race with the run.
    QTRY_COMPARE(ProgressText(), U("第 1/3 页 · 0 条"));
    QCOMPARE(Find<QProgressBar>("RunProgressBar")->value(), 0);

    gates.Open(1);
    QTRY_VERIFY2(ProgressText().startsWith(U("第 2/3 页 · 2 条 · 剩余")),
                 qPrintable(ProgressText()));
    // Page 1 brought only 2 rows, yet it counts as a whole page once page 2 has started: 1 of 3
    // pages is 333 thousandths. After page 2 it is 666, rounded down.
    QCOMPARE(Find<QProgressBar>("RunProgressBar")->value(), 333);
    gates.Open(2);
    QTRY_VERIFY2(ProgressText().startsWith(U("第 3/3 页 · 42 条 · 剩余")),
                 qPrintable(ProgressText()));
    QCOMPARE(Find<QProgressBar>("RunProgressBar")->value(), 666);

    // Over the table's bottom-right corner, on the rows' area, without taking the focus.
    auto* table = Find<QTableView>("resultsView");
    const QRect rows = table->viewport()->geometry();
    const QRect text = Find<QLabel>("RunProgressText")->geometry();
    const QRect bar = Find<QProgressBar>("RunProgressBar")->geometry();
    QVERIFY(rows.contains(text) && rows.contains(bar));
    // Near the corner, yet clear of the scroll bar beside the rows.
    QVERIFY(text.right() > rows.right() - 20 && text.bottom() > rows.bottom() - 30);
    QVERIFY(text.right() <= rows.right() - 8);
    // Opaque: the cells underneath do not show through.
    QVERIFY(!Find<QLabel>("RunProgressText")->styleSheet().contains(U("rgba")));
    QCOMPARE(bar.bottom(), rows.bottom());
    QCOMPARE(bar.width(), rows.width());
    QCOMPARE(Find("RunProgressText")->focusPolicy(), Qt::NoFocus);
    // The progress lies on top of the table, so showing it must leave the table's own place and
    // size alone.
    QCOMPARE(table->geometry(), QRect(240, 8, 652, 506));

    gates.Open(3);
    // The run's end, the hiding of the progress and the closing box are each waited for, since
    // none of them need be there at the moment the gate opens.
    QTRY_VERIFY(Idle());
    QTRY_VERIFY(!ProgressShown());
    QTRY_COMPARE(dialogs_.boxes.size(), size_t{1});
    QCOMPARE(dialogs_.boxes[0].text, U("总共获取 42 条数据"));
  }

  void pauseShowsInTheProgress() {
    Gates gates;
    window_->SetRunBody([&gates](const ovrindle::SearchCriteria&, ovrindle::RunControl& control,
                                 ovrindle::RunObserver& o, const RunOptions&) {
      o.PageStarted(1, 2);
      for (size_t r = 0; r < 20; ++r) Row(o, r);
      // The body stays at this gate during all the clicks below, so the changes in the progress
      // text come from the window's own handling of the pause button and not from anything the run
      // reports.
      gates.Wait(1);
      control.Hold();
      return Close(o, ovrindle::RunOutcome::Collected);
    });
    PressStart();
    QTRY_VERIFY2(ProgressText().startsWith(U("第 1/2 页 · 20 条 · 剩余")),
                 qPrintable(ProgressText()));
    QTest::mouseClick(Find("pauseButton"), Qt::LeftButton);
    QCOMPARE(Find<QPushButton>("pauseButton")->text(), U("恢复"));
    // Checked without retrying: the text has to change within the click itself.
    QCOMPARE(ProgressText(), U("第 1/2 页 · 20 条 · 已暂停"));
    QTest::mouseClick(Find("pauseButton"), Qt::LeftButton);
    QCOMPARE(Find<QPushButton>("pauseButton")->text(), U("暂停"));
    QVERIFY2(ProgressText().startsWith(U("第 1/2 页 · 20 条 · 剩余")), qPrintable(ProgressText()));
    // Paused again, then stopped: the stop releases the pause and says so.
    QTest::mouseClick(Find("pauseButton"), Qt::LeftButton);
    QVERIFY(ProgressText().endsWith(U("已暂停")));
    // Pressing Stop asks for confirmation, so the answer must be in place before the click.
    dialogs_.answer_yes = true;
    QTest::mouseClick(Find("stopButton"), Qt::LeftButton);
    QCOMPARE(ProgressText(), U("正在停止…"));
    gates.Open(1);
    QTRY_VERIFY(Idle());
  }

  // A run with seller details: the seller columns make the table wider than its view, so a
  // horizontal scroll bar comes with the rows and takes a row's height from the view.
  void followsNewRowsInASellerRun() {
    Gates gates;
    window_->SetRunBody([&gates](const ovrindle::SearchCriteria&, ovrindle::RunControl&,
                                 ovrindle::RunObserver& o, const RunOptions&) {
      o.PageStarted(1, 3);
      size_t row = 0;
      // Each round sends its 40 rows first and then waits, so the table holds 40 rows before gate
      // 1 is opened, 80 after it, 120 after gate 2 and 160 after gate 3. Gate 4 only lets the run
      // end.
      for (int gate = 1; gate <= 4; ++gate) {
        for (int i = 0; i < 40; ++i, ++row) {
          Row(o, row, true);
        }
        gates.Wait(gate);
      }
      return Close(o, ovrindle::RunOutcome::Collected);
    });
    // A failed check must not leave the run waiting at a gate.
    const auto release = qScopeGuard([&gates] { gates.Open(4); });
    QTest::mouseClick(Find("sellerBox"), Qt::LeftButton);
    auto* table = Find<QTableView>("resultsView");
    QScrollBar* bar = table->verticalScrollBar();
    // The last row must lie wholly inside the view; one half hidden by the horizontal scroll bar
    // does not count. With no rows the index is invalid and its empty rectangle is not contained,
    // so the answer is false.
    const auto last_row_in_sight = [table] {
      const QModelIndex last = table->model()->index(table->model()->rowCount() - 1, 0);
      return table->viewport()->rect().contains(table->visualRect(last));
    };
    PressStart();
    QTRY_COMPARE(window_->Model().rowCount(), 40);
    QTRY_VERIFY(table->horizontalScrollBar()->isVisible());
    // The maximum must be above 0 because a table whose rows all fit has value and maximum both 0,
    // which would pass without any scrolling.
    QTRY_VERIFY(bar->maximum() > 0 && bar->value() == bar->maximum());
    QTRY_VERIFY(last_row_in_sight());

    // The user scrolls up: new rows leave the view where it is.
    gates.Open(1);
    QTRY_COMPARE(window_->Model().rowCount(), 80);
    // Moved only after all 80 rows have arrived, so the rows of gate 2 are the first to come with
    // the view away from the end.
    bar->setValue(5);
    gates.Open(2);
    QTRY_COMPARE(window_->Model().rowCount(), 120);
    // Lets scrolling or layout work still queued by the new rows happen first, so that a late jump
    // to the end would be seen by the compare.
    QApplication::processEvents();
    QCOMPARE(bar->value(), 5);

    // Back at the end: following again.
    bar->setValue(bar->maximum());
    gates.Open(3);
    QTRY_COMPARE(window_->Model().rowCount(), 160);
    QTRY_VERIFY(bar->value() == bar->maximum() && last_row_in_sight());

    // The next run follows from its start, wherever the last one was left.
    gates.Open(4);
    QTRY_VERIFY(Idle());
    bar->setValue(0);
    window_->SetRunBody(RowsRun(60));
    // The 160 rows of the first run were not exported, so Start asks about them; any answer that
    // keeps them would leave the second run unstarted.
    dialogs_.unsaved = ovrindle::UnsavedChoice::Discard;
    PressStart();
    QTRY_VERIFY(Idle());
    QTRY_VERIFY(bar->value() == bar->maximum() && last_row_in_sight());
  }

  void stopShowsAtOnce() {
    Gates gates;
    window_->SetRunBody([&gates](const ovrindle::SearchCriteria&, ovrindle::RunControl& control,
                                 ovrindle::RunObserver& o, const RunOptions&) {
      o.PageStarted(1, 2);
      Row(o, 0);
      // Waiting on a silent server: the stop is noticed only when the request is abandoned.
      while (!control.Terminated()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      // Having noticed the stop, the run still does not end until the gate opens, so the checks
      // below see the window between the stop and the end of the run.
      gates.Wait(1);
      return Close(o, ovrindle::RunOutcome::Collected);
    });
    PressStart();
    QTRY_VERIFY(ProgressText().startsWith(U("第 1/2 页 · 1 条")));
    dialogs_.answer_yes = true;
    QTest::mouseClick(Find("stopButton"), Qt::LeftButton);
    // At once, before the run has noticed.
    QCOMPARE(ProgressText(), U("正在停止…"));
    QVERIFY(ProgressShown());
    QTest::qWait(1100);  // a tick of the progress timer must not take it back
    QCOMPARE(ProgressText(), U("正在停止…"));
    gates.Open(1);
    QTRY_VERIFY(Idle());
    QTRY_VERIFY(!ProgressShown());
    // The first box is the question Stop asks, the second the closing count, which still reports
    // the one row collected before the stop.
    QTRY_COMPARE(dialogs_.boxes.size(), size_t{2});
    QCOMPARE(dialogs_.boxes[1].text, U("总共获取 1 条数据"));
  }

  void noDataReason_data() {
    QTest::addColumn<QString>("failure");
    QTest::addColumn<int>("lateMs");  // how long the run takes after the notification
    QTest::newRow("page without products") << QString() << 0;
    QTest::newRow("connection refused") << U("127.0.0.1:8080：连接被拒绝") << 0;
    QTest::newRow("time-out") << U("127.0.0.1:8080：请求超时") << 0;
    QTest::newRow("HTTP status") << U("u.alimama.com：HTTP 404") << 0;
    QTest::newRow("empty answer, the run ending late")
        << U("127.0.0.1:8080：服务器返回空应答") << 300;
  }
  void noDataReason() {
    QFETCH(QString, failure);
    QFETCH(int, lateMs);
    // The failure and the delay are captured by value because the body runs apart from the test
    // function and must not depend on its locals.
    window_->SetRunBody([failure, lateMs](const ovrindle::SearchCriteria&, ovrindle::RunControl&,
                                          ovrindle::RunObserver& o, const RunOptions&) {
      o.PageStarted(1, 3);
      std::this_thread::sleep_for(std::chrono::milliseconds(lateMs));
      return Close(o, ovrindle::RunOutcome::NoData, failure.toStdString());
    });
    PressStart();
    QTRY_VERIFY(Idle());
    QTRY_COMPARE(dialogs_.boxes.size(), size_t{1});
    // The first check passes as soon as one box is there; waiting a little and counting again
    // catches a second box for the same run.
    QTest::qWait(50);
    QCOMPARE(dialogs_.boxes.size(), size_t{1});
    const Box& box = dialogs_.boxes[0];
    QCOMPARE(box.kind, Box::Information);
    QCOMPARE(box.caption, U("Ovrindle"));
    // The box's text as it always was, the reason underneath.
    QCOMPARE(box.text, failure.isEmpty() ? kNoData : kNoData + u'\n' + failure);
  }

  void runOptionsDialog_data() {
    QTest::addColumn<QString>("opener");
    QTest::newRow("Ctrl+,") << U("keys");
    QTest::newRow("right-click menu") << U("menu");
  }
  void runOptionsDialog() {
    QFETCH(QString, opener);
    QVERIFY(Same(window_->Options(), RunOptions{}));
    RunOptions shown;
    // Opens the dialog by the way under test. A QVERIFY failing in here is recorded but returns
    // only from the lambda, not from the test function, so the checks after each call still run.
    const auto open = [&] {
      if (opener == u"keys") {
        QTest::keyClick(Find("keywordEdit"), Qt::Key_Comma, Qt::ControlModifier);
        return;
      }
      auto* table = Find<QTableView>("resultsView");
      QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(20, 20),
                              table->viewport()->mapToGlobal(QPoint(20, 20)));
      QApplication::sendEvent(table->viewport(), &event);
      // The menu has to be found as the active popup after sendEvent has returned, so the window
      // must show it without blocking in the event handler.
      auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
      QVERIFY(menu);
      for (QAction* action : menu->actions())
        if (action->text() == U("采集选项…")) {
          QVERIFY(action->isEnabled());
          // The menu is closed before the action is triggered, so that the dialog does not open
          // while a popup is still up.
          menu->close();
          action->trigger();
        }
    };
    // The user changes every option and presses OK.
    dialogs_.answer = [&shown](QDialog& dialog) {
      auto* d = qobject_cast<ovrindle::RunOptionsDialog*>(&dialog);
      QVERIFY(d);
      QCOMPARE(dialog.windowTitle(), U("采集选项"));
      shown = d->Options();
      dialog.findChild<QSpinBox*>(QStringLiteral("parallel"))->setValue(4);
      dialog.findChild<QCheckBox*>(QStringLiteral("reuseShops"))->setChecked(true);
      dialog.findChild<QSpinBox*>(QStringLiteral("retries"))->setValue(9);  // comes to 5
      dialog.findChild<QDoubleSpinBox*>(QStringLiteral("rate"))->setValue(2.5);
      dialog.findChild<QCheckBox*>(QStringLiteral("dedupe"))->setChecked(true);
      dialog.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
    };
    open();
    QCOMPARE(dialogs_.dialogs, 1);
    QVERIFY(Same(shown, RunOptions{}));
    // The order is parallel, reuse_shops, retries, rate, dedupe. The retries are 5 and not 9
    // because a spin box's setValue brings a value into its range.
    const RunOptions want{4, true, 5, 2.5, true};
    QVERIFY2(Same(window_->Options(), want), qPrintable(Show(window_->Options())));

    // Cancel changes nothing.
    dialogs_.answer = [](QDialog& dialog) {
      dialog.findChild<QSpinBox*>(QStringLiteral("parallel"))->setValue(8);
      dialog.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Cancel)->click();
    };
    open();
    QCOMPARE(dialogs_.dialogs, 2);
    QVERIFY(Same(window_->Options(), want));

    // Kept for the next program run, and shown in the dialog there.
    NewWindow();
    QVERIFY2(Same(window_->Options(), want), qPrintable(Show(window_->Options())));
    dialogs_.answer = [&shown](QDialog& dialog) {
      shown = qobject_cast<ovrindle::RunOptionsDialog*>(&dialog)->Options();
      // Back to the defaults.
      dialog.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::RestoreDefaults)->click();
      dialog.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
    };
    open();
    QVERIFY(Same(shown, want));
    QVERIFY(Same(window_->Options(), RunOptions{}));
  }

  void storedOptionsAreChecked_data() {
    QTest::addColumn<QVariantMap>("stored");
    QTest::addColumn<RunOptions>("options");
    const RunOptions defaults;
    QTest::newRow("nothing stored") << QVariantMap{} << defaults;
    QTest::newRow("all set") << QVariantMap{{"run/parallel", 3},
                                            {"run/reuseShops", true},
                                            {"run/retries", 2},
                                            {"run/rate", 0.5},
                                            {"run/dedupe", true}}
                             << RunOptions{3, true, 2, 0.5, true};
    // 99 comes down to 16, −4 up to 0 and 1e9 down to 100. The two keys that are not stored keep
    // their defaults, so a value out of range does not throw away the rest.
    QTest::newRow("out of range come to the limits")
        << QVariantMap{{"run/parallel", 99}, {"run/retries", -4}, {"run/rate", 1e9}}
        << RunOptions{16, false, 0, 100, false};
    // A tiny rate must be raised to kSlowestRate and not fall to 0, which is the default value and
    // would give different options.
    QTest::newRow("a cap slower than one a day is one a day")
        << QVariantMap{{"run/rate", 1e-300}}
        << RunOptions{1, false, 0, ovrindle::kSlowestRate, false};
    // "nan" is the odd one: Qt reads it as a number, but comparisons with it are false, so a check
    // against the limits alone would let it through. It has to end up as the default like the
    // plain words.
    QTest::newRow("unreadable values are the defaults")
        << QVariantMap{{"run/parallel", "many"},
                       {"run/reuseShops", "perhaps"},
                       {"run/retries", ""},
                       {"run/rate", "nan"},
                       {"run/dedupe", "x"}}
        << defaults;
  }
  void storedOptionsAreChecked() {
    QFETCH(QVariantMap, stored);
    QFETCH(RunOptions, options);
    {
      // The block ends the settings handle before the new window is made, so the values are
      // written by the time the window reads them.
      auto settings = ovrindle::ProgramSettings();
      for (auto it = stored.begin(); it != stored.end(); ++it) settings->setValue(it.key(), *it);
    }
    NewWindow();
    QVERIFY2(Same(window_->Options(), options), qPrintable(Show(window_->Options())));
  }

  // A FIFO in the settings file's place is not read (which would wait for a writer): the
  // window opens with the defaults.
  void settingsFifoIsLeftAlone() {
#ifdef _WIN32
    QSKIP("the settings live in the registry");
#else
    // The path comes from the settings object itself, so the FIFO is put exactly where the next
    // window will look.
    const QString path = ovrindle::ProgramSettings()->fileName();
    QFile::remove(path);
    // mkfifo fails when the folder is missing or the name is taken, hence the removal above and
    // the folder made here.
    QVERIFY(QDir().mkpath(QFileInfo(path).absolutePath()));
    QCOMPARE(mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    NewWindow();
    QVERIFY(Same(window_->Options(), RunOptions{}));
    // Still there and still not a regular file: the window neither removed the FIFO nor replaced
    // it with a new settings file.
    QVERIFY(QFileInfo(path).exists() && !QFileInfo(path).isFile());
    QFile::remove(path);
#endif
  }

  void optionsReachTheRun() {
    std::vector<RunOptions> given;
    window_->SetRunBody([&given](const ovrindle::SearchCriteria& c, ovrindle::RunControl& control,
                                 ovrindle::RunObserver& o, const RunOptions& options) {
      given.push_back(options);
      // Hands over to a run without rows. The table stays empty, so the second Start does not ask
      // about unexported rows and goes straight to the run.
      return RowsRun(0)(c, control, o, options);
    });
    PressStart();
    // The body adds to `given` from the run, so Idle is tested first and the size is looked at
    // only once the run is over.
    QTRY_VERIFY(Idle() && given.size() == 1);
    QVERIFY(Same(given[0], RunOptions{}));

    dialogs_.answer = [](QDialog& dialog) {
      dialog.findChild<QSpinBox*>(QStringLiteral("parallel"))->setValue(6);
      dialog.findChild<QCheckBox*>(QStringLiteral("dedupe"))->setChecked(true);
      dialog.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
    };
    window_->EditRunOptions();
    QTRY_VERIFY(Idle());
    PressStart();
    QTRY_VERIFY(Idle() && given.size() == 2);
    // The parentheses around RunOptions{...} are needed: braces do not protect commas in a macro
    // argument, and without them QVERIFY2 would see too many arguments.
    QVERIFY2(Same(given[1], (RunOptions{6, false, 0, 0, true})), qPrintable(Show(given[1])));
  }

  void unexportedRowsQuestion_data() {
    using C = ovrindle::UnsavedChoice;
    QTest::addColumn<int>("rows");
    QTest::addColumn<bool>("exported");
    QTest::addColumn<int>("choice");
    QTest::addColumn<bool>("saveInDialog");  // when 导出… opens the save dialog
    QTest::addColumn<bool>("asked");
    QTest::addColumn<bool>("goesOn");
    // The answer set here is Cancel, which would stop the run if the question came up. That the
    // run goes on shows it was not asked; the last case does the same for exported rows.
    QTest::newRow("empty table") << 0 << false << int(C::Cancel) << false << false << true;
    QTest::newRow("rows kept: 取消") << 7 << false << int(C::Cancel) << false << true << false;
    QTest::newRow("rows dropped: 不保存") << 7 << false << int(C::Discard) << false << true << true;
    QTest::newRow("导出… and saved") << 7 << false << int(C::Export) << true << true << true;
    QTest::newRow("导出… then the save dialog cancelled")
        << 7 << false << int(C::Export) << false << true << false;
    QTest::newRow("rows exported") << 7 << true << int(C::Cancel) << false << false << true;
  }
  // Each case goes through the question twice, with the same answer: first by pressing Start over
  // the rows of a finished run, then by closing the window over whatever the table holds after
  // that.
  void unexportedRowsQuestion() {
    QFETCH(int, rows);
    QFETCH(bool, exported);
    QFETCH(int, choice);
    QFETCH(bool, saveInDialog);
    QFETCH(bool, asked);
    QFETCH(bool, goesOn);
    QTemporaryDir dir;
    // Makes the save dialog pick a file in the temporary folder and accept. The name is copied
    // into the inner function, which is called after save_to has returned.
    const auto save_to = [this, &dir](const QString& name) {
      dialogs_.save = [&dir, name](QFileDialog& dialog) {
        dialog.selectFile(dir.filePath(name));
        // accept() is protected in QFileDialog but public in QDialog; the call through the base
        // still reaches the file dialog's own version.
        static_cast<QDialog&>(dialog).accept();
      };
    };
    window_->SetRunBody(RowsRun(rows));
    PressStart();
    QTRY_VERIFY(Idle() && !dialogs_.boxes.empty());
    QCOMPARE(window_->Model().rowCount(), rows);
    QCOMPARE(dialogs_.boxes.size(), size_t{1});
    if (exported) {
      save_to(QStringLiteral("rows.xml"));
      QTest::mouseClick(Find("exportButton"), Qt::LeftButton);
      QVERIFY(dialogs_.boxes.back().text.startsWith(U("保存完毕啦！！！！！\n")));
    }
    // (The runs are kept in the product library, on by default, which still has the rows.)
    const auto question = [](int count) {
      // One arg() call fills both places, since it replaces every occurrence of %1.
      return U("有 %1 条数据尚未导出。\n不保存的话，这 %1 条数据仍可在“历史记录”中找回。")
          .arg(count);
    };
    dialogs_.unsaved = static_cast<ovrindle::UnsavedChoice>(choice);
    if (saveInDialog)
      save_to(QStringLiteral("before.csv"));
    else
      dialogs_.save = nullptr;  // cancelled

    // Start: asked first; 取消 (or an export that did not happen) starts nothing and keeps
    // the rows.
    dialogs_.boxes.clear();
    dialogs_.save_dialogs = 0;
    window_->SetRunBody(RowsRun(3));
    PressStart();
    if (asked) {
      // Looked at without waiting, because the question has to be asked and answered within the
      // click on Start.
      QCOMPARE(dialogs_.boxes.front().kind, Box::Question);
      QCOMPARE(dialogs_.boxes.front().text, question(rows));
      QCOMPARE(dialogs_.boxes.front().owner, window_.get());
    }
    const bool exporting = asked && choice == int(ovrindle::UnsavedChoice::Export);
    QCOMPARE(dialogs_.save_dialogs, exporting ? 1 : 0);
    if (exporting && saveInDialog) {
      // The rows went to the file before the new run emptied the table.
      QVERIFY(QFile::exists(dir.filePath(QStringLiteral("before.csv"))));
      QVERIFY(dialogs_.boxes.size() >= 2);
      // Box 0 is the question and box 1 the message after saving; the new run's closing box comes
      // after these.
      QVERIFY(dialogs_.boxes[1].text.startsWith(U("保存完毕啦！！！！！\n")));
    }
    if (goesOn) {
      QTRY_VERIFY(Idle() && !dialogs_.boxes.empty() &&
                  dialogs_.boxes.back().text == U("总共获取 3 条数据"));
    } else {
      // Gives a run started by mistake time to show itself before the window is checked for being
      // idle with just the question's box.
      QTest::qWait(50);
      QVERIFY(Idle());
      QCOMPARE(dialogs_.boxes.size(), size_t(asked ? 1 : 0));
    }
    QCOMPARE(window_->Model().rowCount(), goesOn ? 3 : rows);

    // Closing: the same question, now about what the table holds.
    const int held = window_->Model().rowCount();
    // A second run leaves 3 new rows that were not exported, so closing asks even where the first
    // rows had been saved. If nothing was started, the first rows are still there and count only
    // if they were not exported. With 7 rows and Cancel, 7 are held, the question comes and the
    // window stays open.
    const bool ask_close = held > 0 && (goesOn || !exported);
    const bool answer_goes_on = choice == int(ovrindle::UnsavedChoice::Discard) ||
                                (choice == int(ovrindle::UnsavedChoice::Export) && saveInDialog);
    dialogs_.boxes.clear();
    dialogs_.save_dialogs = 0;
    // A second file name, so closing does not write over before.csv. Where saving is to be
    // cancelled, `save` is still null from before.
    if (saveInDialog) save_to(QStringLiteral("closing.xml"));
    // QWidget::close() returns false when the window refuses to close, as it must when its
    // question is answered with Cancel or the export did not happen.
    QCOMPARE(window_->close(), !ask_close || answer_goes_on);
    QCOMPARE(dialogs_.boxes.empty(), !ask_close);
    if (ask_close) QCOMPARE(dialogs_.boxes[0].text, question(held));
  }

  // The question's own box: 导出…, 不保存 and 取消, with 取消 the default, so that Enter or
  // Escape loses nothing; and every box wide enough for its whole caption.
  void unexportedQuestionBox() {
    QMessageBox box(QMessageBox::NoIcon, U("Ovrindle"), U("有 7 条数据尚未导出。"),
                    QMessageBox::NoButton);
    ovrindle::SetUpUnsavedBox(box);
    QStringList captions;
    for (QAbstractButton* button : box.buttons()) captions << button->text();
    // The order of buttons in a message box depends on the platform's style, so both lists are
    // sorted before they are compared.
    captions.sort();
    QStringList expected{U("导出…"), U("不保存"), U("取消")};
    expected.sort();
    QCOMPARE(captions, expected);
    QVERIFY(box.defaultButton());
    QCOMPARE(box.defaultButton()->text(), U("取消"));
    QCOMPARE(box.escapeButton()->text(), U("取消"));
    QCOMPARE(box.buttonRole(box.defaultButton()), QMessageBox::RejectRole);

    // Enter on the box presses 取消.
    QTimer::singleShot(0, &box, [&box] { QTest::keyClick(&box, Qt::Key_Return); });
    box.exec();
    QCOMPARE(box.clickedButton(), box.defaultButton());
  }

  void boxCaptionsFit_data() {
    QTest::addColumn<QString>("caption");
    QTest::newRow("program") << U("Ovrindle");
    QTest::newRow("window title") << U("Ovrindle V1.1(修正版)");
    QTest::newRow("running caption") << U("正在采集数据。。。。");
  }
  void boxCaptionsFit() {
    QFETCH(QString, caption);
    // The text is as short as it can be, so the width has to come from the caption and not from
    // the contents.
    QMessageBox box(QMessageBox::NoIcon, caption, U("OK"), QMessageBox::Ok);
    ovrindle::FitCaption(box);
    box.show();
    // The box gets its final size when it is shown, so its width is read only after that. The 140
    // pixels leave room beside the caption in the title bar.
    QVERIFY(QTest::qWaitForWindowExposed(&box));
    QVERIFY2(box.width() >= box.fontMetrics().horizontalAdvance(caption) + 140,
             qPrintable(QString::number(box.width())));
  }

  void qtTextsInChinese() {
    QMessageBox box(QMessageBox::NoIcon, QString(), QString(), QMessageBox::Yes | QMessageBox::No);
    // Checked with contains() because a button's text can carry a mnemonic beside the word itself.
    QVERIFY2(box.button(QMessageBox::Yes)->text().contains(U("是")),
             qPrintable(box.button(QMessageBox::Yes)->text()));
    QVERIFY(box.button(QMessageBox::No)->text().contains(U("否")));
    QDialogButtonBox buttons(QDialogButtonBox::Save | QDialogButtonBox::Cancel);
    QVERIFY2(buttons.button(QDialogButtonBox::Save)->text().contains(U("保存")),
             qPrintable(buttons.button(QDialogButtonBox::Save)->text()));
    QVERIFY(buttons.button(QDialogButtonBox::Cancel)->text().contains(U("取消")));
    // The save dialog's overwrite question.
    const QString overwrite = QCoreApplication::translate(
        "QFileDialog", "%1 already exists.\nDo you want to replace it?");
    QVERIFY2(overwrite.contains(U("已")), qPrintable(overwrite));
    // Qt puts the file name in place of %1, so the translation has to keep it.
    QVERIFY(overwrite.contains(QStringLiteral("%1")));
  }

  void exportDialogOpensInTheFolderLastUsed() {
    QTemporaryDir dir;
    QVERIFY(QDir(dir.path()).mkpath(QStringLiteral("sub")));
    // Paths are compared in canonical form because the temporary folder may be reached through a
    // symbolic link. canonicalPath() is empty for a missing folder, so the folder is made first.
    const QString folder = QDir(dir.filePath(QStringLiteral("sub"))).canonicalPath();
    window_->SetRunBody(RowsRun(2));
    PressStart();
    QTRY_VERIFY(Idle() && !dialogs_.boxes.empty());
    auto* dialog = window_->findChild<QFileDialog*>(QStringLiteral("saveDialog"));
    // The dialog must not start in this folder already, or the check after NewWindow would prove
    // nothing.
    QVERIFY(QDir(dialog->directory()).canonicalPath() != folder);
    dialogs_.save = [&folder](QFileDialog& d) {
      d.selectFile(folder + QStringLiteral("/a.xml"));
      static_cast<QDialog&>(d).accept();
    };
    QTest::mouseClick(Find("exportButton"), Qt::LeftButton);
    QVERIFY(QFile::exists(folder + QStringLiteral("/a.xml")));

    // The next program run opens the dialog there, with its usual file name.
    NewWindow();
    // Looked up again because the dialog found earlier belongs to the previous window.
    dialog = window_->findChild<QFileDialog*>(QStringLiteral("saveDialog"));
    QCOMPARE(QDir(dialog->directory()).canonicalPath(), folder);
    auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    QVERIFY(name);
    // Only the folder is remembered: the name is the usual one again, not the "a" of the last
    // export.
    QCOMPARE(name->text(), U("taoke"));

    // A folder that has gone since is not used.
    window_.reset();
    QVERIFY(QDir(folder).removeRecursively());
    NewWindow();
    dialog = window_->findChild<QFileDialog*>(QStringLiteral("saveDialog"));
    QVERIFY(QDir(dialog->directory()).exists());
  }
};

// The test class is declared in a .cpp with Q_OBJECT, so its moc output has to be included at the
// end, after the class; without it the program would not link.
int main(int argc, char* argv[]) {
  return ovrindle::test::RunGuiTest<RunDisplayTest>(argc, argv);
}

#include "run_display_test.moc"
