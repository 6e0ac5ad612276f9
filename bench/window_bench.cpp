// The window stays responsive while a run's rows stream in: a run body reports 4,000 rows
// (100 pages of 40, seller details included) as fast as it can, and a timer on the window's
// thread, due every millisecond, measures the longest gap between its ticks until the total
// box is up. The window shows the rows as it does in a run: the sorted view, the progress
// over the table and the view following the newest row. Arg 1 sorts the view by title
// first. Counters: max_gap_ms, the longest gap between ticks on the wall clock (the stall a
// user sees; on a loaded machine it also holds the time the thread waited for a core), and
// max_busy_ms, the longest stretch of the window thread's own CPU time between two ticks
// (the stall on an idle machine); ticks; rows. Run offscreen: QT_QPA_PLATFORM=offscreen.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <ctime>
#include <string>

#include "text/gbk.h"
#include "ui/dialogs.h"
#include "ui/main_window.h"
#include "ui/result_model.h"
#include "ui/run_options_dialog.h"

namespace {

class QuietDialogs : public ovrindle::Dialogs {
 public:
  void Inform(QWidget*, const QString&, const QString&) override { ++informed; }
  bool Confirm(QWidget*, const QString&, const QString&) override { return true; }
  ovrindle::UnsavedChoice AskUnsaved(QWidget*, const QString&, const QString&) override {
    return ovrindle::UnsavedChoice::Discard;
  }
  ovrindle::ResumeChoice AskResume(QWidget*, const QString&, const QString&) override {
    return ovrindle::ResumeChoice::Ignore;
  }
  bool InformWithAction(QWidget*, const QString&, const QString&, const QString&) override {
    ++informed;
    return false;
  }
  void ShowError(QWidget*, const QString&, const QString&) override {}
  bool ExecSaveDialog(QFileDialog&) override { return false; }
  bool ExecDialog(QDialog&) override { return false; }
  void Beep() override {}
  bool OpenUrl(const QUrl&) override { return true; }
  int informed = 0;
};

qint64 ThreadCpuNs() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return qint64(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

constexpr int kPages = 100;
constexpr int kRowsPerPage = 40;

ovrindle::RunResult StreamRows(ovrindle::RunObserver& o) {
  const std::string title = ovrindle::Gbk("2013新款韩版修身显瘦长袖连衣裙 秋冬打底裙 包邮 ");
  const std::string nick = ovrindle::Gbk("韩都衣舍旗舰店");
  const std::string place = ovrindle::Gbk("山东 济南");
  size_t row = 0;
  for (int page = 1; page <= kPages; ++page) {
    o.PageStarted(page, kPages);
    for (int k = 0; k < kRowsPerPage; ++k, ++row) {
      const std::string id = std::to_string(1000000 + row);
      o.RowStarted({row, id, {}});
      ovrindle::ResultRow values;
      values.Sequence = std::to_string(row + 1);
      values.Cells = {title + std::to_string(row % 97),
                      std::to_string(row % 500) + ".00",
                      "http://img.example/bao/uploaded/i1/T1.jpg",
                      "http://s.click.example/t?e=item&pid=mm_12345678_0_0",
                      nick,
                      "15",
                      place,
                      "http://s.click.example/t?e=shop"};
      o.RowCompleted({row, id, {}, values, {}});
    }
  }
  ovrindle::RunResult result;
  result.outcome = ovrindle::RunOutcome::Collected;
  o.Finished(result);
  return result;
}

void RowsStreamIn(benchmark::State& state) {
  const bool sorted = state.range(0) != 0;
  // With the product library on (the default), its rows are saved as they come; its file,
  // and the settings that turn it on or off, in folders of the benchmark's own.
  const bool library = state.range(1) != 0;
  static const QTemporaryDir data;
  qputenv("XDG_DATA_HOME", data.path().toUtf8() + "/data");
  qputenv("XDG_CONFIG_HOME", data.path().toUtf8() + "/config");
  ovrindle::SaveLibraryEnabled(*ovrindle::ProgramSettings(), library);
  double worst_gap = 0;
  double worst_busy = 0;
  double ticks = 0;
  for (auto _ : state) {
    QuietDialogs dialogs;
    ovrindle::MainWindow form(ovrindle::Settings{}, dialogs);
    form.show();
    if (!QTest::qWaitForWindowExposed(&form)) state.SkipWithError("no window");
    form.SetRunBody([](const ovrindle::SearchCriteria&, ovrindle::RunControl&,
                       ovrindle::RunObserver& o,
                       const ovrindle::RunOptions&) { return StreamRows(o); });
    auto* table = form.findChild<QTableView*>(QStringLiteral("resultsView"));
    if (sorted) {
      QHeaderView* header = table->horizontalHeader();
      emit header->sectionClicked(1);
    }
    form.findChild<QLineEdit*>(QStringLiteral("pidEdit"))->setText(QStringLiteral("12345678"));

    QElapsedTimer clock;
    qint64 last = 0;
    qint64 gap = 0;
    qint64 last_cpu = ThreadCpuNs();
    qint64 busy = 0;
    int count = 0;
    QTimer timer;
    timer.setTimerType(Qt::PreciseTimer);
    timer.setInterval(1);
    QObject::connect(&timer, &QTimer::timeout, [&] {
      const qint64 now = clock.nsecsElapsed();
      gap = std::max(gap, now - last);
      last = now;
      const qint64 cpu = ThreadCpuNs();
      busy = std::max(busy, cpu - last_cpu);
      last_cpu = cpu;
      ++count;
    });
    clock.start();
    timer.start();
    form.findChild<QPushButton*>(QStringLiteral("startButton"))->click();
    while (dialogs.informed == 0) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    timer.stop();
    if (form.Model().rowCount() != kPages * kRowsPerPage) state.SkipWithError("rows missing");
    worst_gap = std::max(worst_gap, gap / 1e6);
    worst_busy = std::max(worst_busy, busy / 1e6);
    ticks += count;
  }
  state.counters["max_gap_ms"] = worst_gap;
  state.counters["max_busy_ms"] = worst_busy;
  state.counters["ticks"] = benchmark::Counter(ticks, benchmark::Counter::kAvgIterations);
  state.counters["rows"] = kPages * kRowsPerPage;
}
BENCHMARK(RowsStreamIn)
    ->ArgNames({"sorted", "library"})
    ->ArgsProduct({{0, 1}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

}  // namespace
