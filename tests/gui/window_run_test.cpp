// Whole runs driven through the window's buttons against the demo affiliate site on a
// loopback port: rows appear, the inputs come back and the total box tells the count;
// Pause, Resume, Stop (Yes and No); Start during a run; the no-data box; closing the window
// during a run; a run that was not clean: the lines under the total, the reason of a failed
// cell on hovering and 重新获取失败的链接.

#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QHelpEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRegularExpression>
#include <QSpinBox>
#include <QTableView>
#include <QToolTip>
#include <QtTest>
#include <atomic>
#include <memory>

#include "catalogue.h"
#include "demo_site.h"
#include "text/gbk.h"
#include "ui/main_window.h"
#include "ui/result_model.h"
#include "ui/run_options_dialog.h"
#include "window_fixture.h"

using ovrindle::U;
using ovrindle::test::Box;

namespace {

constexpr int kRunTimeoutMs = 60'000;
const QString kPid = QStringLiteral("12345678");

// Qt's complaint about a thread object destroyed while its thread runs, and any other
// warning about threads, fail the test that caused it.
std::atomic<int> thread_warnings{0};
QtMessageHandler previous_handler = nullptr;
void WatchThreadWarnings(QtMsgType type, const QMessageLogContext& context, const QString& text) {
  if (text.contains(QLatin1String("QThread"))) ++thread_warnings;
  if (previous_handler) previous_handler(type, context, text);
}

// The number of products the demo site lists for the keyword, all categories.
int Listed(const char* keyword_utf8) {
  ovrindle::demo::ListQuery query;
  query.words = {ovrindle::Gbk(keyword_utf8)};
  return static_cast<int>(ovrindle::demo::Catalogue::Get().Search(query).size());
}

}  // namespace

class WindowRunTest : public ovrindle::test::WindowFixture {
  Q_OBJECT

 private:
  int Rows() { return window_->Model().rowCount(); }
  bool Idle() {
    return !window_->RunActive() && Find("startButton")->isEnabled() &&
           window_->windowTitle() == U(ovrindle::kWindowTitle);
  }
  bool Running() {
    return window_->RunActive() && !Find("startButton")->isEnabled() &&
           window_->windowTitle() == U(ovrindle::kRunningCaption);
  }
  // Fills in the criteria and presses Start.
  void Start(const char* keyword, int pages, bool seller = false) {
    Find<QLineEdit>("keywordEdit")->setText(U(keyword));
    Find<QSpinBox>("pagesSpin")->setValue(pages);
    if (Find<QCheckBox>("sellerBox")->isChecked() != seller)
      QTest::mouseClick(Find("sellerBox"), Qt::LeftButton);
    Find<QLineEdit>("pidEdit")->setText(kPid);
    QTest::mouseClick(Find("startButton"), Qt::LeftButton);
  }
  QStringList Texts(const std::vector<Box>& boxes) {
    QStringList texts;
    for (const Box& box : boxes) texts << box.text;
    return texts;
  }
  QString Total(int rows) { return U("总共获取 %1 条数据").arg(rows); }
  // The question before unexported rows go; the runs here are kept in the product library
  // (on by default), which still has them.
  QString Unexported(int rows) {
    return U("有 %1 条数据尚未导出。\n不保存的话，这 %1 条数据仍可在“历史记录”中找回。").arg(rows);
  }

  std::unique_ptr<ovrindle::demo::DemoSite> site_;

 private slots:
  void initTestCase() {
    previous_handler = qInstallMessageHandler(WatchThreadWarnings);
    // The list keyword the runs search for must fill more than three pages.
    QVERIFY2(Listed("包邮") > 120, "the demo catalogue lists too few products");
  }

  void init() {
    // Each test starts as a first program run: no criteria kept from the one before.
    FreshStart();
    thread_warnings = 0;
    site_ = std::make_unique<ovrindle::demo::DemoSite>();
    QVERIFY2(site_->Start(), site_->error().c_str());
    NewWindow(site_->settings());
  }

  void cleanup() {
    CloseWindow();
    site_.reset();
    QCOMPARE(thread_warnings.load(), 0);
  }

  void wholeRun_data() {
    QTest::addColumn<int>("pages");
    QTest::addColumn<bool>("seller");
    QTest::newRow("one page") << 1 << false;
    QTest::newRow("three pages with sellers") << 3 << true;
  }
  void wholeRun() {
    QFETCH(int, pages);
    QFETCH(bool, seller);
    // A little delay on every answer, so the running state can be seen.
    ovrindle::demo::Faults faults;
    faults.delay = std::chrono::milliseconds(5);
    site_->SetFaults(faults);

    Start("包邮", pages, seller);
    QTRY_VERIFY(Running());
    for (const char* input :
         {"keywordEdit", "categoryList", "pagesSpin", "sellerBox", "pidEdit", "exportButton"})
      QVERIFY2(!Find(input)->isEnabled(), input);
    QVERIFY(Find("pauseButton")->isEnabled());
    QVERIFY(Find("stopButton")->isEnabled());

    QTRY_VERIFY_WITH_TIMEOUT(Idle(), kRunTimeoutMs);
    const int rows = std::min(Listed("包邮"), 40 * pages);
    QCOMPARE(Rows(), rows);
    QCOMPARE(Texts(dialogs_.boxes), QStringList{Total(rows)});
    QCOMPARE(dialogs_.boxes[0].caption, U("Ovrindle"));
    QCOMPARE(dialogs_.boxes[0].owner, window_.get());
    QVERIFY(!Find("pauseButton")->isEnabled());
    QVERIFY(!Find("stopButton")->isEnabled());

    QAbstractItemModel* shown = Find<QTableView>("resultsView")->model();
    for (int row = 0; row < rows; ++row) {
      QCOMPARE(shown->index(row, 0).data().toString(), QString::number(row + 1));
      QVERIFY(!shown->index(row, 1).data().toString().trimmed().isEmpty());
      QVERIFY2(shown->index(row, 4).data().toString().contains(kPid),
               qPrintable(shown->index(row, 4).data().toString()));
      const QString nick = shown->index(row, 5).data().toString();
      if (seller)
        QVERIFY(!nick.trimmed().isEmpty());
      else
        QCOMPARE(nick, U(" "));
    }
  }

  void progressAcrossARun() {
    ovrindle::demo::Faults faults;
    faults.delay = std::chrono::milliseconds(5);
    site_->SetFaults(faults);
    auto* text = Find<QLabel>("RunProgressText");
    QVERIFY(!text->isVisible());
    Start("包邮", 3);
    // What the text says while the run goes, in order, without repeats.
    QStringList seen;
    QElapsedTimer timer;
    timer.start();
    while (!Idle() && timer.elapsed() < kRunTimeoutMs) {
      if (text->isVisible() && (seen.isEmpty() || seen.last() != text->text()))
        seen << text->text();
      QTest::qWait(2);
    }
    QTRY_VERIFY(!text->isVisible());
    QVERIFY(!Find("RunProgressBar")->isVisible());
    QCOMPARE(Rows(), std::min(Listed("包邮"), 120));
    // Pages in order, rows only growing, each text of the form "第 p/3 页 · n 条[ · 剩余…]".
    const QRegularExpression form(
        U("^第 ([1-3])/3 页 · ([0-9]+) 条( · 剩余(不到 1 分钟|约 [0-9]+ 分钟))?$"));
    int page = 0;
    int rows = -1;
    QSet<int> pages;
    for (const QString& t : seen) {
      const QRegularExpressionMatch m = form.match(t);
      QVERIFY2(m.hasMatch(), qPrintable(t));
      QVERIFY2(m.captured(1).toInt() >= page && m.captured(2).toInt() >= rows, qPrintable(t));
      page = m.captured(1).toInt();
      rows = m.captured(2).toInt();
      pages << page;
    }
    QCOMPARE(pages, QSet<int>({1, 2, 3}));
    QVERIFY2(seen.size() > 10, qPrintable(seen.join(u'|')));
  }

  void criteriaAreCleanedOnStart() {
    Find<QSpinBox>("commissionFrom")->setValue(30);
    Find<QSpinBox>("commissionTo")->setValue(10);
    Start("   ", 1);
    // An empty keyword with all categories searches for free shipping; the range is put
    // in order.
    QCOMPARE(Find<QLineEdit>("keywordEdit")->text(), U("包邮"));
    QCOMPARE(Find<QSpinBox>("commissionFrom")->value(), 10);
    QCOMPARE(Find<QSpinBox>("commissionTo")->value(), 30);
    QTRY_VERIFY_WITH_TIMEOUT(Idle(), kRunTimeoutMs);
  }

  // The no-data box keeps its text; when the first page could not be fetched, the host and
  // what went wrong follow on a line of their own.
  void noData_data() {
    QTest::addColumn<int>("status");  // 0: an empty answer with status 200 (no item on it)
    QTest::addColumn<QString>("reason");
    QTest::newRow("server error") << 500 << U("HTTP 500");
    QTest::newRow("not found") << 404 << U("HTTP 404");
    QTest::newRow("page without items") << 0 << QString();
  }

  void noData() {
    QFETCH(int, status);
    QFETCH(QString, reason);
    ovrindle::demo::Faults faults;
    if (status != 0)
      faults.status["/spreader/auction_list.htm"] = status;
    else
      faults.empty_body.insert("/spreader/auction_list.htm");
    site_->SetFaults(faults);
    Start("包邮", 3);
    QTRY_VERIFY_WITH_TIMEOUT(Idle(), kRunTimeoutMs);
    QTRY_COMPARE(dialogs_.boxes.size(), size_t{1});
    QString text = U("灰常抱歉，未能给你采集到数据，对此我表示深深的遗憾。杯具啊！！！");
    if (!reason.isEmpty())
      text += u'\n' + QString::fromStdString(site_->settings().AffiliateHost) + U("：") + reason;
    QCOMPARE(dialogs_.boxes[0].text, text);
    QCOMPARE(dialogs_.boxes[0].caption, U("Ovrindle"));
    QCOMPARE(Rows(), 0);
  }

  // Page 2 cut short and every promotion code page failing: the total's box says so under
  // its text, a failed cell tells why on hovering, and the menu tries the selected rows'
  // failed lookups again once the site is back, in their places.
  void failedLookupsAreToldAndTriedAgain() {
    ovrindle::demo::Faults faults;
    faults.status["/spreader/gen_auction_code.htm"] = 500;
    faults.cut_body.insert("/spreader/auction_list.htm?toPage=2");
    site_->SetFaults(faults);
    Start("包邮", 3);
    QTRY_VERIFY_WITH_TIMEOUT(Idle(), kRunTimeoutMs);
    QTRY_COMPARE(dialogs_.boxes.size(), size_t{1});
    QCOMPARE(dialogs_.boxes[0].text, Total(40) + U("\n第 2 页获取失败（连接中断），采集提前结束"
                                                   "\n推广链接：40 条未能获取（HTTP 500）"));
    QCOMPARE(Rows(), 40);

    auto* table = Find<QTableView>("resultsView");
    const QModelIndex link = table->model()->index(1, 4);
    QCOMPARE(link.data().toString().trimmed(), QString());
    QToolTip::hideText();
    const QPoint at = table->visualRect(link).center();
    QHelpEvent hover(QEvent::ToolTip, at, table->viewport()->mapToGlobal(at));
    QApplication::sendEvent(table->viewport(), &hover);
    QTRY_VERIFY(QToolTip::isVisible());
    QCOMPARE(QToolTip::text(), U("未能获取：HTTP 500"));
    QToolTip::hideText();

    site_->SetFaults({});
    site_->ClearRequests();
    table->setFocus();
    QTest::mouseClick(table->viewport(), Qt::LeftButton, Qt::NoModifier,
                      table->visualRect(table->model()->index(1, 1)).center());
    QTest::mouseClick(table->viewport(), Qt::LeftButton, Qt::ControlModifier,
                      table->visualRect(table->model()->index(3, 1)).center());
    const QPoint menu_at = table->visualRect(table->model()->index(3, 1)).center();
    QContextMenuEvent menu_event(QContextMenuEvent::Mouse, menu_at,
                                 table->viewport()->mapToGlobal(menu_at));
    QApplication::sendEvent(table->viewport(), &menu_event);
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    QVERIFY(menu);
    QAction* retry = nullptr;
    for (QAction* action : menu->actions())
      if (action->text() == U("重新获取失败的链接")) retry = action;
    QVERIFY(retry && retry->isEnabled());
    menu->close();
    retry->trigger();
    // The retry's reports come in slices of the event loop: its last row's link first.
    QTRY_VERIFY_WITH_TIMEOUT(table->model()->index(3, 4).data().toString().contains(kPid),
                             kRunTimeoutMs);
    QTRY_VERIFY_WITH_TIMEOUT(Idle(), kRunTimeoutMs);
    // Two promotion code pages, nothing else; no new box; the rows in their places.
    QTRY_COMPARE(site_->Requests().size(), size_t{2});
    for (const auto& request : site_->Requests())
      QCOMPARE(QString::fromStdString(request.path), U("/spreader/gen_auction_code.htm"));
    QCOMPARE(dialogs_.boxes.size(), size_t{1});
    QCOMPARE(Rows(), 40);
    for (int row : {1, 3}) {
      QVERIFY2(table->model()->index(row, 4).data().toString().contains(kPid),
               qPrintable(table->model()->index(row, 4).data().toString() + u'|' +
                          table->model()->index(row, 4).data(Qt::ToolTipRole).toString()));
      QCOMPARE(table->model()->index(row, 4).data(Qt::ToolTipRole).toString(), QString());
      QCOMPARE(table->model()->index(row, 0).data().toString(), QString::number(row + 1));
    }
    QCOMPARE(table->model()->index(2, 4).data().toString().trimmed(), QString());
    QCOMPARE(table->model()->index(2, 4).data(Qt::ToolTipRole).toString(), U("未能获取：HTTP 500"));
  }

  // A site that is gone: the connection is refused, and the box says so.
  void noDataWhenRefused() {
    const QString host = QString::fromStdString(site_->settings().AffiliateHost);
    site_->Stop();
    Start("包邮", 3);
    QTRY_VERIFY_WITH_TIMEOUT(Idle(), kRunTimeoutMs);
    QTRY_COMPARE(dialogs_.boxes.size(), size_t{1});
    QCOMPARE(dialogs_.boxes[0].text,
             U("灰常抱歉，未能给你采集到数据，对此我表示深深的遗憾。杯具啊！！！") + u'\n' + host +
                 U("：连接被拒绝"));
    QCOMPARE(Rows(), 0);
  }

  void pauseAndResume() {
    ovrindle::demo::Faults faults;
    faults.delay = std::chrono::milliseconds(20);
    site_->SetFaults(faults);
    Start("包邮", 1);
    QTRY_VERIFY_WITH_TIMEOUT(Rows() >= 2, kRunTimeoutMs);

    QTest::mouseClick(Find("pauseButton"), Qt::LeftButton);
    QCOMPARE(Find<QPushButton>("pauseButton")->text(), U("恢复"));
    QVERIFY(window_->Control().Paused());
    // Held: the row in progress may finish its request, then nothing moves.
    QTest::qWait(300);
    const int held = Rows();
    const size_t requests = site_->Requests().size();
    QTest::qWait(500);
    QCOMPARE(Rows(), held);
    QCOMPARE(site_->Requests().size(), requests);
    QVERIFY(Running());

    QTest::mouseClick(Find("pauseButton"), Qt::LeftButton);
    QCOMPARE(Find<QPushButton>("pauseButton")->text(), U("暂停"));
    QVERIFY(!window_->Control().Paused());
    QTRY_VERIFY_WITH_TIMEOUT(Idle(), kRunTimeoutMs);
    QCOMPARE(Rows(), std::min(Listed("包邮"), 40));
    QCOMPARE(Texts(dialogs_.boxes), QStringList{Total(Rows())});
  }

  void stop_data() {
    QTest::addColumn<bool>("paused");
    QTest::newRow("running") << false;
    QTest::newRow("paused") << true;
  }
  void stop() {
    QFETCH(bool, paused);
    ovrindle::demo::Faults faults;
    faults.delay = std::chrono::milliseconds(20);
    site_->SetFaults(faults);
    Start("包邮", 3, true);
    QTRY_VERIFY_WITH_TIMEOUT(Rows() >= 2, kRunTimeoutMs);
    if (paused) QTest::mouseClick(Find("pauseButton"), Qt::LeftButton);

    dialogs_.answer_yes = true;
    QTest::mouseClick(Find("stopButton"), Qt::LeftButton);
    QCOMPARE(dialogs_.boxes.size(), size_t{1});
    QCOMPARE(dialogs_.boxes[0].kind, Box::Question);
    QCOMPARE(dialogs_.boxes[0].text, U("是否真的要停止操作？？？"));
    QCOMPARE(dialogs_.boxes[0].caption, U("正在采集数据。。。。"));
    QCOMPARE(Find<QPushButton>("pauseButton")->text(), U("暂停"));
    QVERIFY(!window_->Control().Paused());
    const int at_stop = Rows();

    // The row in progress is completed; nothing after it. A stop always gives the total.
    QTRY_VERIFY_WITH_TIMEOUT(Idle(), kRunTimeoutMs);
    QVERIFY2(Rows() <= at_stop + 1, qPrintable(QString::number(Rows())));
    QVERIFY(Rows() < 40);
    QCOMPARE(dialogs_.boxes.size(), size_t{2});
    QCOMPARE(dialogs_.boxes[1].text, Total(Rows()));
    const QAbstractItemModel& model = window_->Model();
    QCOMPARE(model.index(Rows() - 1, 0).data().toString(), QString::number(Rows()));

    // The next run starts unpaused: the first press of Pause pauses.
    Start("包邮", 1);
    QTRY_VERIFY(Running());
    QTest::mouseClick(Find("pauseButton"), Qt::LeftButton);
    QVERIFY(window_->Control().Paused());
    QCOMPARE(Find<QPushButton>("pauseButton")->text(), U("恢复"));
    QTest::mouseClick(Find("pauseButton"), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(Idle(), kRunTimeoutMs);
  }

  void stopAnsweredNo_data() {
    QTest::addColumn<bool>("paused");
    QTest::newRow("running") << false;
    QTest::newRow("paused") << true;
  }
  void stopAnsweredNo() {
    QFETCH(bool, paused);
    ovrindle::demo::Faults faults;
    faults.delay = std::chrono::milliseconds(10);
    site_->SetFaults(faults);
    Start("包邮", 1);
    QTRY_VERIFY_WITH_TIMEOUT(Rows() >= 1, kRunTimeoutMs);
    if (paused) QTest::mouseClick(Find("pauseButton"), Qt::LeftButton);

    dialogs_.answer_yes = false;
    QTest::mouseClick(Find("stopButton"), Qt::LeftButton);
    QCOMPARE(dialogs_.boxes.size(), size_t{1});
    QCOMPARE(dialogs_.boxes[0].kind, Box::Question);
    // Untouched: still paused or still running.
    QCOMPARE(window_->Control().Paused(), paused);
    QCOMPARE(Find<QPushButton>("pauseButton")->text(), paused ? U("恢复") : U("暂停"));
    QVERIFY(!window_->Control().Terminated());
    if (paused) {
      QTest::qWait(300);
      QVERIFY(Running());
      QTest::mouseClick(Find("pauseButton"), Qt::LeftButton);
    }
    QTRY_VERIFY_WITH_TIMEOUT(Idle(), kRunTimeoutMs);
    QCOMPARE(Rows(), std::min(Listed("包邮"), 40));
    QTRY_COMPARE(dialogs_.boxes.back().text, Total(Rows()));
  }

  void startDuringRunDoesNothing() {
    ovrindle::demo::Faults faults;
    faults.delay = std::chrono::milliseconds(10);
    site_->SetFaults(faults);
    Start("包邮", 1);
    QTRY_VERIFY(Running());
    QTRY_VERIFY_WITH_TIMEOUT(Rows() >= 1, kRunTimeoutMs);
    // The button is disabled; neither its handler nor Enter starts a second run.
    window_->StartClicked();
    QTest::keyClick(window_.get(), Qt::Key_Return);
    QVERIFY(Running());
    QTRY_VERIFY_WITH_TIMEOUT(Idle(), kRunTimeoutMs);
    QCOMPARE(Rows(), std::min(Listed("包邮"), 40));
    QCOMPARE(Texts(dialogs_.boxes), QStringList{Total(Rows())});
    const std::vector<ovrindle::demo::RecordedRequest> requests = site_->Requests();
    const auto lists = std::count_if(requests.begin(), requests.end(), [](const auto& r) {
      return r.path == "/spreader/auction_list.htm";
    });
    QCOMPARE(lists, 1);
  }

  void startRightAfterARun() {
    Start("包邮", 1);
    QTRY_VERIFY_WITH_TIMEOUT(Idle(), kRunTimeoutMs);
    // Start again at once: the rows were not exported, so Start asks first; then a new
    // run, the table emptied first.
    Start("包邮", 1);
    QTRY_VERIFY_WITH_TIMEOUT(dialogs_.boxes.size() == 3 && Idle(), kRunTimeoutMs);
    QCOMPARE(Rows(), std::min(Listed("包邮"), 40));
    QCOMPARE(Texts(dialogs_.boxes),
             QStringList({Total(Rows()), Unexported(Rows()), Total(Rows())}));
    QCOMPARE(dialogs_.boxes[1].kind, Box::Question);
  }

  void closingDuringARun_data() {
    QTest::addColumn<QString>("state");
    QTest::newRow("waiting for a silent server") << U("silent");
    QTest::newRow("paused") << U("paused");
    QTest::newRow("rows arriving") << U("running");
  }
  void closingDuringARun() {
    QFETCH(QString, state);
    ovrindle::demo::Faults faults;
    faults.delay = std::chrono::milliseconds(10);
    if (state == U("silent")) faults.silent.insert("/spreader/gen_auction_code.htm");
    site_->SetFaults(faults);
    Start("包邮", 3, true);
    QTRY_VERIFY_WITH_TIMEOUT(Rows() >= 1, kRunTimeoutMs);
    if (state == U("paused")) QTest::mouseClick(Find("pauseButton"), Qt::LeftButton);
    QVERIFY(Running());

    QElapsedTimer timer;
    timer.start();
    QVERIFY(window_->close());
    // The rows so far were never exported: closing asked first (and was answered 不保存).
    QCOMPARE(dialogs_.boxes.size(), size_t{1});
    QCOMPARE(dialogs_.boxes[0].kind, Box::Question);
    QVERIFY2(dialogs_.boxes[0].text.endsWith(U(" 条数据仍可在“历史记录”中找回。")),
             qPrintable(dialogs_.boxes[0].text));
    dialogs_.boxes.clear();
    // The run is stopped, its request aborted and its thread joined, without waiting for
    // the server.
    QVERIFY2(timer.elapsed() < 5000, qPrintable(QString::number(timer.elapsed())));
    QVERIFY(!window_->RunActive());
    QVERIFY(window_->Control().Aborted());
    // The end of an aborted run shows nothing.
    QTest::qWait(100);
    QVERIFY(dialogs_.boxes.empty());
    window_.reset();
    QCOMPARE(thread_warnings.load(), 0);
  }
};

int main(int argc, char* argv[]) {
  return ovrindle::test::RunGuiTest<WindowRunTest>(argc, argv);
}

#include "window_run_test.moc"
