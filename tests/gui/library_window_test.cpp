// The product library through the window, against the demo affiliate site on a loopback
// port and a library file in the test's own data folder: a run saves its rows and its
// export; the offer to take up a run cut short, with each answer, 继续 ending with the rows
// of a run never cut; 新 and the price arrows on a history made by hand, 只看新商品 with
// the text filter and the title's history tip; 历史记录 listing, opening, exporting and
// deleting runs; a run cut short by a failed list page going on from its end box or at the
// next start; 忽略 leaving older runs alone; the questions' safe defaults and texts; the
// library turned off; a damaged library file.

#include <QApplication>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHelpEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QRandomGenerator>
#include <QSpinBox>
#include <QTableView>
#include <QTemporaryDir>
#include <QToolTip>
#include <QTreeWidget>
#include <QtTest>
#include <memory>

#include "demo_site.h"
#include "export/export.h"
#include "library/library.h"
#include "text/gbk.h"
#include "ui/dialogs.h"
#include "ui/main_window.h"
#include "ui/result_model.h"
#include "ui/run_options_dialog.h"
#include "window_fixture.h"

using ovrindle::Library;
using ovrindle::LibraryRun;
using ovrindle::PriceMove;
using ovrindle::ResultRow;
using ovrindle::ResumeChoice;
using ovrindle::RunState;
using ovrindle::SavedRow;
using ovrindle::U;
using ovrindle::test::FakeDialogs;

Q_DECLARE_METATYPE(ovrindle::ResumeChoice)

namespace {

constexpr int kRunTimeoutMs = 60'000;
const QString kPid = QStringLiteral("12345678");

QString LibraryPath() {
  return QString::fromStdString(ovrindle::DefaultLibraryPath());
}

std::unique_ptr<Library> OpenLibrary() {
  std::string problem;
  auto library = Library::Open(ovrindle::DefaultLibraryPath(), &problem);
  if (!problem.empty()) qWarning("library: %s", problem.c_str());
  return library;
}

// A row as the library saves it, with a title and a price.
SavedRow Product(const char* id, const char* title, const char* price, int sequence) {
  SavedRow row;
  row.page = 1;
  row.item_id = id;
  row.row.Sequence = std::to_string(sequence);
  row.row.Cells[0] = ovrindle::Gbk(title);
  row.row.Cells[1] = price;
  return row;
}

// The test's dialogs, also telling when a box with an extra button comes up (before it is
// answered) and which questions before a deletion were asked.
class LibraryDialogs : public FakeDialogs {
 public:
  bool InformWithAction(QWidget* owner, const QString& caption, const QString& text,
                        const QString& action) override {
    if (on_action) on_action();
    return FakeDialogs::InformWithAction(owner, caption, text, action);
  }
  bool AskDelete(QWidget* owner, const QString& caption, const QString& text) override {
    ++delete_questions;
    return FakeDialogs::Confirm(owner, caption, text);
  }
  std::function<void()> on_action;
  int delete_questions = 0;
};

}  // namespace

class LibraryWindowTest : public ovrindle::test::WindowFixture {
  Q_OBJECT

 private:
  bool Idle() {
    return !window_->RunActive() && Find("startButton")->isEnabled() &&
           window_->windowTitle() == U(ovrindle::kWindowTitle);
  }
  void NewWindow() {
    active_ = &dialogs_;
    WindowFixture::NewWindow(site_->settings());
  }
  // A new window answering through `dialogs` instead of the test's own.
  void NewWindow(FakeDialogs& dialogs) {
    active_ = &dialogs;
    window_.reset();
    window_ = std::make_unique<ovrindle::MainWindow>(site_->settings(), dialogs);
    window_->show();
    QApplication::setActiveWindow(window_.get());
    QVERIFY(QTest::qWaitForWindowActive(window_.get()));
  }
  void Start(const char* keyword, int pages) {
    Find<QLineEdit>("keywordEdit")->setText(U(keyword));
    Find<QSpinBox>("pagesSpin")->setValue(pages);
    Find<QLineEdit>("pidEdit")->setText(kPid);
    QTest::mouseClick(Find("startButton"), Qt::LeftButton);
  }
  // The window has every report of the run, and the library holds the end of the table's
  // run (written just after the run's end).
  bool Ended() {
    // (The progress goes with the run's last report: every row is in the table then.)
    if (!Idle() || Find("RunProgressBar")->isVisible()) return false;
    if (window_->TableRun() == 0) return true;
    auto library = OpenLibrary();
    const auto run = library ? library->Run(window_->TableRun()) : std::nullopt;
    return run && run->state != RunState::Running;
  }
  // Starts a run and waits for its end.
  void Collect(const char* keyword, int pages) {
    Start(keyword, pages);
    QTRY_VERIFY(!Idle());
    QTRY_VERIFY_WITH_TIMEOUT(Ended(), kRunTimeoutMs);
  }
  std::vector<ResultRow> TableRows() { return window_->Model().table().rows(); }
  static std::vector<ResultRow> Cells(const std::vector<SavedRow>& rows) {
    std::vector<ResultRow> cells;
    for (const SavedRow& row : rows) cells.push_back(row.row);
    return cells;
  }
  QAbstractItemModel* Shown() { return Find<QTableView>("resultsView")->model(); }
  // The shown row holding the product titled `title`, or -1.
  int ShownRow(const QString& title) {
    for (int row = 0; row < Shown()->rowCount(); ++row)
      if (Shown()->index(row, 1).data().toString() == title) return row;
    return -1;
  }

  // Three runs made by hand: 甲 and 乙 first; 甲 again, 乙 cheaper and 丙 new; then 甲
  // dearer, 丙 at the same price and 丁 new.
  void MakeHistory(int64_t runs[3]) {
    auto library = OpenLibrary();
    QVERIFY(library);
    const std::vector<std::vector<SavedRow>> rows = {
        {Product("1001", "甲", "10.00", 1), Product("1002", "乙", "20.00", 2)},
        {Product("1001", "甲", "10.00", 1), Product("1002", "乙", "18.00", 2),
         Product("1003", "丙", "5.00", 3)},
        {Product("1001", "甲", "12.00", 1), Product("1003", "丙", "5.00", 2),
         Product("1004", "丁", "7.00", 3)},
    };
    const char* keywords[] = {"第一次", "第二次", "第三次"};
    for (int i = 0; i < 3; ++i) {
      ovrindle::SearchCriteria criteria;
      criteria.Keyword = ovrindle::Gbk(keywords[i]);
      criteria.Pages = 1;
      criteria.Pid = kPid.toStdString();
      runs[i] = library->BeginRun("ovrindle", criteria, {}, {});
      QVERIFY(runs[i] > 0);
      QVERIFY(library->AddRows(runs[i], rows[size_t(i)], 1));
      QVERIFY(library->EndRun(runs[i], RunState::Finished, 1, ""));
    }
  }
  // Opens 历史记录 with Ctrl+H and lets `act` work in it.
  void InHistory(std::function<void(QDialog&, QTreeWidget&)> act) {
    FakeDialogs& dialogs = *active_;
    const int before = dialogs.dialogs;
    dialogs.answer = [act](QDialog& dialog) {
      auto* list = dialog.findChild<QTreeWidget*>(QStringLiteral("runs"));
      QVERIFY(list);
      act(dialog, *list);
    };
    QTest::keyClick(window_.get(), Qt::Key_H, Qt::ControlModifier);
    QCOMPARE(dialogs.dialogs, before + 1);
  }
  static void Select(QTreeWidget& list, const QString& keyword) {
    for (int i = 0; i < list.topLevelItemCount(); ++i)
      if (list.topLevelItem(i)->text(1).startsWith(keyword)) {
        list.setCurrentItem(list.topLevelItem(i));
        return;
      }
    QFAIL("no such run in the list");
  }
  static void Press(QDialog& dialog, const char* button) {
    auto* pressed = dialog.findChild<QPushButton*>(QString::fromUtf8(button));
    QVERIFY(pressed && pressed->isEnabled());
    pressed->click();
  }

  std::unique_ptr<ovrindle::demo::DemoSite> site_;
  LibraryDialogs library_dialogs_;
  FakeDialogs* active_ = &dialogs_;  // the window's

 private slots:
  void init() {
    // A fresh data folder for every test: no library yet.
    FreshStart();
    library_dialogs_ = LibraryDialogs();
    site_ = std::make_unique<ovrindle::demo::DemoSite>();
    QVERIFY2(site_->Start(), site_->error().c_str());
    NewWindow();
  }

  void cleanup() {
    CloseWindow();
    site_.reset();
  }

  void runSavesItsRowsAndExport() {
    Collect("包邮", 2);
    QVERIFY(window_->Model().rowCount() > 40);
    auto library = OpenLibrary();
    QVERIFY(library);
    const std::vector<LibraryRun> runs = library->Runs().value();
    QCOMPARE(runs.size(), size_t{1});
    const LibraryRun& run = runs[0];
    QCOMPARE(run.id, window_->TableRun());
    QCOMPARE(run.program, std::string("ovrindle"));
    QCOMPARE(run.state, RunState::Finished);
    QCOMPARE(run.pages_done, 2);
    QCOMPARE(run.criteria.Keyword, ovrindle::Gbk("包邮"));
    QCOMPARE(run.criteria.Pages, 2);
    QCOMPARE(run.rows, TableRows().size());
    const std::vector<SavedRow> saved = library->Rows(run.id).value();
    QVERIFY(Cells(saved) == TableRows());
    for (size_t row = 0; row < saved.size(); ++row) {
      QCOMPARE(QByteArray::fromStdString(saved[row].item_id),
               window_->Model().ItemId(qsizetype(row)));
      QCOMPARE(saved[row].page, row < 40 ? 1 : 2);
    }
    QVERIFY(run.exported_to.empty());
    // The first run: every product is new to the library.
    QVERIFY(Shown()->index(0, 1).data(ovrindle::ResultTableModel::kNewRole).toBool());
    QVERIFY(!Find("libraryNote")->isVisible());

    // The export is recorded with the run, and the file's bytes are those of the table.
    QTemporaryDir folder;
    const QString file = folder.filePath(QStringLiteral("out.csv"));
    dialogs_.save = [&file](QFileDialog& dialog) {
      dialog.selectNameFilter(U("CSV (*.csv)"));
      dialog.selectFile(file);
      static_cast<QDialog&>(dialog).accept();
    };
    QTest::mouseClick(Find("exportButton"), Qt::LeftButton);
    QVERIFY(QFile::exists(file));
    QCOMPARE(library->Run(run.id)->exported_to,
             QDir::toNativeSeparators(QFileInfo(file).absoluteFilePath()).toStdString());
    QFile written(file);
    QVERIFY(written.open(QIODevice::ReadOnly));
    QCOMPARE(written.readAll(),
             QByteArray::fromStdString(
                 ovrindle::ExportBytes(window_->Model().table(), ovrindle::SellerColumns::Without,
                                       {ovrindle::ExportFormat::Csv, ovrindle::ExportEncoding::Gbk})
                     .bytes));
  }

  void resumeQuestion_data() {
    QTest::addColumn<ResumeChoice>("answer");
    QTest::newRow("继续") << ResumeChoice::Continue;
    QTest::newRow("只恢复数据") << ResumeChoice::RestoreOnly;
    QTest::newRow("忽略") << ResumeChoice::Ignore;
  }
  void resumeQuestion() {
    QFETCH(ResumeChoice, answer);
    // A whole run of three pages, as the run cut short should end.
    Collect("包邮", 3);
    const std::vector<ResultRow> whole = TableRows();
    QVERIFY(whole.size() > 80);
    auto library = OpenLibrary();
    QVERIFY(library);
    const LibraryRun reference = *library->Run(window_->TableRun());
    const std::vector<SavedRow> pages = library->Rows(reference.id).value();

    // The same run stopped in page 2: page 1 whole and five rows of page 2 saved.
    std::vector<SavedRow> kept;
    for (const SavedRow& row : pages)
      if (row.page == 1) kept.push_back(row);
    const size_t page_one = kept.size();
    for (size_t i = 0; i < 5; ++i) kept.push_back(pages[page_one + i]);
    const int64_t cut = library->BeginRun("ovrindle", reference.criteria, reference.options, {});
    QVERIFY(cut > 0);
    QVERIFY(library->AddRows(cut, kept, 1));
    QVERIFY(library->EndRun(cut, RunState::Stopped, 1, ""));

    // The next program start.
    dialogs_ = FakeDialogs();
    dialogs_.resume = answer;
    dialogs_.unsaved = ovrindle::UnsavedChoice::Cancel;
    NewWindow();
    Find<QLineEdit>("keywordEdit")->clear();
    window_->OfferResume();
    QCOMPARE(
        dialogs_.resume_questions,
        std::vector<QString>{
            U("上次采集在第 2/3 页中断，已保存 %1 条。恢复这些数据并继续？").arg(page_one + 5)});

    switch (answer) {
      case ResumeChoice::Continue: {
        QTRY_VERIFY_WITH_TIMEOUT(Ended(), kRunTimeoutMs);
        QCOMPARE(TableRows().size(), whole.size());
        for (size_t i = 0; i < whole.size(); ++i)
          QVERIFY2(TableRows()[i] == whole[i], qPrintable(QString::number(i)));
        QCOMPARE(Find<QLineEdit>("keywordEdit")->text(), U("包邮"));
        QCOMPARE(Find<QSpinBox>("pagesSpin")->value(), 3);
        QCOMPARE(window_->TableRun(), cut);
        const LibraryRun after = *library->Run(cut);
        QCOMPARE(after.state, RunState::Finished);
        QCOMPARE(after.pages_done, 3);
        QVERIFY(Cells(library->Rows(cut).value()) == whole);
        QTRY_COMPARE(dialogs_.boxes.size(), size_t{1});
        QCOMPARE(dialogs_.boxes.back().text, U("总共获取 %1 条数据").arg(whole.size()));
        break;
      }
      case ResumeChoice::RestoreOnly:
        QVERIFY(!window_->RunActive());
        QVERIFY(TableRows() == Cells(kept));
        QCOMPARE(library->Run(cut)->state, RunState::Resumed);
        QCOMPARE(Find<QLineEdit>("keywordEdit")->text(), U("包邮"));
        break;
      case ResumeChoice::Ignore:
        QVERIFY(TableRows().empty());
        QCOMPARE(library->Run(cut)->state, RunState::Ignored);
        break;
    }
    // Rows laid back are not exported: closing asks first.
    const size_t asked = dialogs_.boxes.size();
    window_->close();
    QCOMPARE(dialogs_.boxes.size(), asked + (answer == ResumeChoice::Ignore ? 0 : 1));

    // Whatever the answer, the run is not offered again.
    dialogs_ = FakeDialogs();
    NewWindow();
    window_->OfferResume();
    QVERIFY(dialogs_.resume_questions.empty());
  }

  void stoppedRunIsOffered() {
    ovrindle::demo::Faults faults;
    faults.delay = std::chrono::milliseconds(20);
    site_->SetFaults(faults);
    Start("包邮", 3);
    QTRY_VERIFY_WITH_TIMEOUT(window_->Model().rowCount() > 45, kRunTimeoutMs);
    // While it runs, 历史记录 shows it going, and neither opens nor deletes it.
    InHistory([](QDialog& dialog, QTreeWidget& list) {
      QCOMPARE(list.topLevelItem(0)->text(3), U("采集中"));
      QVERIFY(!dialog.findChild<QPushButton*>(QStringLiteral("open"))->isEnabled());
      QVERIFY(!dialog.findChild<QPushButton*>(QStringLiteral("delete"))->isEnabled());
    });
    QTest::mouseClick(Find("stopButton"), Qt::LeftButton);  // Stop, and Yes
    QTRY_VERIFY_WITH_TIMEOUT(Ended(), kRunTimeoutMs);
    auto library = OpenLibrary();
    const LibraryRun run = *library->Run(window_->TableRun());
    QCOMPARE(run.state, RunState::Stopped);
    QVERIFY(run.pages_done >= 1 && run.pages_done < 3);
    QVERIFY(run.rows > 0 && run.rows <= TableRows().size());

    dialogs_ = FakeDialogs();
    NewWindow();
    window_->OfferResume();
    QCOMPARE(dialogs_.resume_questions.size(), size_t{1});
    QVERIFY2(
        dialogs_.resume_questions[0].startsWith(
            U("上次采集在第 %1/3 页中断，已保存 %2 条。").arg(run.pages_done + 1).arg(run.rows)),
        qPrintable(dialogs_.resume_questions[0]));
  }

  void marksOnAHistory_data() {
    QTest::addColumn<QString>("opened");  // the run opened from 历史记录
    QTest::addColumn<QString>("title");
    QTest::addColumn<bool>("is_new");
    QTest::addColumn<int>("move");
    QTest::addColumn<QString>("previous");
    QTest::addColumn<bool>("lowest");  // 史低
    const int same = int(PriceMove::Same);
    const int down = int(PriceMove::Down);
    const int up = int(PriceMove::Up);
    QTest::newRow("seen before at that price")
        << U("第二次") << U("甲") << false << same << U("10.00") << false;
    QTest::newRow("cheaper than before, its lowest")
        << U("第二次") << U("乙") << false << down << U("20.00") << true;
    QTest::newRow("first seen") << U("第二次") << U("丙") << true << same << QString() << false;
    QTest::newRow("dearer than before")
        << U("第三次") << U("甲") << false << up << U("10.00") << false;
    QTest::newRow("same price again")
        << U("第三次") << U("丙") << false << same << U("5.00") << false;
    QTest::newRow("new in the last run")
        << U("第三次") << U("丁") << true << same << QString() << false;
  }
  void marksOnAHistory() {
    QFETCH(QString, opened);
    QFETCH(QString, title);
    QFETCH(bool, is_new);
    QFETCH(int, move);
    QFETCH(QString, previous);
    QFETCH(bool, lowest);
    int64_t runs[3];
    MakeHistory(runs);
    InHistory([&](QDialog& dialog, QTreeWidget& list) {
      Select(list, opened);
      Press(dialog, "open");
      QCOMPARE(dialog.result(), int(QDialog::Accepted));
    });
    QCOMPARE(window_->Model().rowCount(), 3);
    const int row = ShownRow(title);
    QVERIFY(row >= 0);
    using Model = ovrindle::ResultTableModel;
    QCOMPARE(Shown()->index(row, 1).data(Model::kNewRole).toBool(), is_new);
    QCOMPARE(Shown()->index(row, 2).data(Model::kPriceMoveRole).toInt(), move);
    QCOMPARE(Shown()->index(row, 2).data(Model::kPreviousPriceRole).toString(), previous);
    QCOMPARE(Shown()->index(row, 2).data(Model::kLowestEverRole).toBool(), lowest);
    // The cells' texts stay as collected.
    QCOMPARE(Shown()->index(row, 1).data().toString(), title);
  }

  void newOnlyFilter() {
    int64_t runs[3];
    MakeHistory(runs);
    InHistory([](QDialog& dialog, QTreeWidget& list) {
      Select(list, U("第三次"));
      Press(dialog, "open");
    });
    auto titles = [this] {
      QStringList shown;
      for (int row = 0; row < Shown()->rowCount(); ++row)
        shown << Shown()->index(row, 1).data().toString();
      return shown;
    };
    QCOMPARE(titles(), QStringList({U("甲"), U("丙"), U("丁")}));
    auto* action = Find<QAction>("NewOnly");
    QVERIFY(action && action->isCheckable());
    action->trigger();
    QCOMPARE(titles(), QStringList{U("丁")});
    // With the text filter: both must hold.
    QTest::keyClick(window_.get(), Qt::Key_F, Qt::ControlModifier);
    Find<QLineEdit>("filterBox")->setText(U("甲"));
    QCOMPARE(titles(), QStringList());
    action->trigger();
    QCOMPARE(titles(), QStringList{U("甲")});
    Find<QLineEdit>("filterBox")->clear();
    QCOMPARE(titles(), QStringList({U("甲"), U("丙"), U("丁")}));
  }

  void dropsOnlyFilter() {
    int64_t runs[3];
    MakeHistory(runs);
    InHistory([](QDialog& dialog, QTreeWidget& list) {
      Select(list, U("第二次"));
      Press(dialog, "open");
    });
    auto titles = [this] {
      QStringList shown;
      for (int row = 0; row < Shown()->rowCount(); ++row)
        shown << Shown()->index(row, 1).data().toString();
      return shown;
    };
    QCOMPARE(titles(), QStringList({U("甲"), U("乙"), U("丙")}));
    auto* drops = Find<QAction>("DropsOnly");
    QVERIFY(drops && drops->isCheckable());
    drops->trigger();
    QCOMPARE(titles(), QStringList{U("乙")});
    // With 只看新商品: new or cheaper.
    auto* fresh = Find<QAction>("NewOnly");
    fresh->trigger();
    QCOMPARE(titles(), QStringList({U("乙"), U("丙")}));
    drops->trigger();
    QCOMPARE(titles(), QStringList{U("丙")});
    fresh->trigger();
    QCOMPARE(titles(), QStringList({U("甲"), U("乙"), U("丙")}));
  }

  void titleTellsTheHistory() {
    int64_t runs[3];
    MakeHistory(runs);
    InHistory([](QDialog& dialog, QTreeWidget& list) {
      Select(list, U("第二次"));
      Press(dialog, "open");
    });
    auto* table = Find<QTableView>("resultsView");
    const QRect cell = table->visualRect(Shown()->index(ShownRow(U("乙")), 1));
    QToolTip::hideText();
    QHelpEvent hover(QEvent::ToolTip, cell.center(), table->viewport()->mapToGlobal(cell.center()));
    QApplication::sendEvent(table->viewport(), &hover);
    QTRY_VERIFY(QToolTip::isVisible());
    const QString tip = QToolTip::text();
    QVERIFY2(tip.contains(U("采集次数：2")), qPrintable(tip));
    QVERIFY2(tip.contains(U("首次采集：")) && tip.contains(U("最近采集：")), qPrintable(tip));
    QVERIFY2(tip.indexOf(U("20.00")) >= 0 && tip.indexOf(U("20.00")) < tip.indexOf(U("18.00")),
             qPrintable(tip));
    QToolTip::hideText();
  }

  void historyDialog() {
    int64_t runs[3];
    MakeHistory(runs);
    // Newest first, with their criteria, rows and state.
    InHistory([](QDialog&, QTreeWidget& list) {
      QCOMPARE(list.topLevelItemCount(), 3);
      QCOMPARE(list.topLevelItem(0)->text(1), U("第三次，1 页"));
      QCOMPARE(list.topLevelItem(2)->text(1), U("第一次，1 页"));
      QCOMPARE(list.topLevelItem(0)->text(2), U("3"));
      QCOMPARE(list.topLevelItem(2)->text(2), U("2"));
      QCOMPARE(list.topLevelItem(1)->text(3), U("完成"));
    });

    // Exported again through the save dialog: the file is the run's rows, and the list
    // tells where.
    QTemporaryDir folder;
    const QString file = folder.filePath(QStringLiteral("again.csv"));
    dialogs_.save = [&file](QFileDialog& dialog) {
      dialog.selectNameFilter(U("CSV (*.csv)"));
      dialog.selectFile(file);
      static_cast<QDialog&>(dialog).accept();
    };
    InHistory([&](QDialog& dialog, QTreeWidget& list) {
      Select(list, U("第二次"));
      Press(dialog, "export");
      Select(list, U("第二次"));
      QCOMPARE(list.currentItem()->text(4),
               QDir::toNativeSeparators(QFileInfo(file).absoluteFilePath()));
    });
    QCOMPARE(dialogs_.save_dialogs, 1);
    auto library = OpenLibrary();
    ovrindle::ResultTable second;
    const auto saved = library->Rows(runs[1]);
    QVERIFY2(saved, library->problem().c_str());
    for (const SavedRow& row : *saved) second[second.Append()] = row.row;
    QFile written(file);
    QVERIFY(written.open(QIODevice::ReadOnly));
    QCOMPARE(written.readAll(),
             QByteArray::fromStdString(
                 ovrindle::ExportBytes(second, ovrindle::SellerColumns::Without,
                                       {ovrindle::ExportFormat::Csv, ovrindle::ExportEncoding::Gbk})
                     .bytes));
    QVERIFY(window_->Model().table().empty());  // the table was left alone

    // Opening a run over unexported rows asks first; 取消 keeps the table.
    InHistory([](QDialog& dialog, QTreeWidget& list) {
      Select(list, U("第一次"));
      Press(dialog, "open");
    });
    QCOMPARE(window_->Model().rowCount(), 2);
    dialogs_.unsaved = ovrindle::UnsavedChoice::Cancel;
    const size_t asked = dialogs_.boxes.size();
    InHistory([](QDialog& dialog, QTreeWidget& list) {
      Select(list, U("第三次"));
      Press(dialog, "open");
      QCOMPARE(dialog.result(), int(QDialog::Rejected));
    });
    QCOMPARE(dialogs_.boxes.size(), asked + 1);
    QCOMPARE(window_->Model().rowCount(), 2);

    // Deleted after a question: No keeps it, Yes deletes it.
    dialogs_.answer_yes = false;
    InHistory([](QDialog& dialog, QTreeWidget& list) {
      Select(list, U("第一次"));
      Press(dialog, "delete");
      QCOMPARE(list.topLevelItemCount(), 3);
    });
    QCOMPARE(library->Runs()->size(), size_t{3});
    dialogs_.answer_yes = true;
    InHistory([](QDialog& dialog, QTreeWidget& list) {
      Select(list, U("第一次"));
      Press(dialog, "delete");
      QCOMPARE(list.topLevelItemCount(), 2);
    });
    QVERIFY2(dialogs_.boxes.back().text.contains(U("第一次")),
             qPrintable(dialogs_.boxes.back().text));
    QCOMPARE(library->Runs()->size(), size_t{2});
    QVERIFY(!library->Run(runs[0]));
  }

  void failedRunGoesOn_data() {
    QTest::addColumn<bool>("from_end_box");
    QTest::newRow("继续 in its end box") << true;
    QTest::newRow("继续 at the next start") << false;
  }
  void failedRunGoesOn() {
    QFETCH(bool, from_end_box);
    Collect("包邮", 3);
    const std::vector<ResultRow> whole = TableRows();
    QVERIFY(whole.size() > 80);

    // The same run, its third list page failing: its end box offers 继续.
    ovrindle::demo::Faults faults;
    faults.status["/spreader/auction_list.htm?toPage=3"] = 500;
    site_->SetFaults(faults);
    LibraryDialogs& dialogs = library_dialogs_;
    dialogs.unsaved = ovrindle::UnsavedChoice::Discard;
    dialogs.take_action = from_end_box;
    // The page is back by the time 继续 is pressed.
    dialogs.on_action = [this] { site_->SetFaults({}); };
    NewWindow(dialogs);
    Collect("包邮", 3);
    const int64_t run = window_->TableRun();
    QCOMPARE(dialogs.actions, std::vector<QString>{U("继续")});
    QCOMPARE(dialogs.boxes.front().text,
             U("总共获取 80 条数据\n第 3 页获取失败（HTTP 500），采集提前结束"));
    auto library = OpenLibrary();
    if (from_end_box) {
      QTRY_COMPARE_WITH_TIMEOUT(dialogs.boxes.size(), size_t{2}, kRunTimeoutMs);
      QTRY_VERIFY_WITH_TIMEOUT(Ended(), kRunTimeoutMs);
      QCOMPARE(dialogs.boxes.back().text, U("总共获取 %1 条数据").arg(whole.size()));
    } else {
      const LibraryRun failed = *library->Run(run);
      QCOMPARE(failed.state, RunState::Failed);
      QCOMPARE(failed.pages_done, 2);
      QCOMPARE(failed.rows, size_t{80});
      InHistory([](QDialog&, QTreeWidget& list) {
        QCOMPARE(list.topLevelItem(0)->text(3), U("未完成（第 3 页获取失败：HTTP 500）"));
      });
      // Offered at the next start like a stopped run.
      dialogs_ = FakeDialogs();
      dialogs_.resume = ResumeChoice::Continue;
      NewWindow();
      window_->OfferResume();
      QCOMPARE(
          dialogs_.resume_questions,
          std::vector<QString>{U("上次采集在第 3/3 页中断，已保存 80 条。恢复这些数据并继续？")});
      QTRY_VERIFY_WITH_TIMEOUT(Ended(), kRunTimeoutMs);
    }
    // The rows of a run never cut short, in the table and in the library.
    QCOMPARE(window_->TableRun(), run);
    QVERIFY(TableRows() == whole);
    const LibraryRun after = *library->Run(run);
    QCOMPARE(after.state, RunState::Finished);
    QCOMPARE(after.pages_done, 3);
    QVERIFY(Cells(library->Rows(run).value()) == whole);
  }

  void ignoreLeavesOlderRunsAlone() {
    // Two runs of the window cut short: the older one stopped in page 2, the newer in page 3.
    auto library = OpenLibrary();
    ovrindle::SearchCriteria criteria;
    criteria.Pages = 3;
    criteria.Pid = kPid.toStdString();
    const int64_t older = library->BeginRun("ovrindle", criteria, {}, {});
    QVERIFY(library->AddRows(older, {Product("1001", "甲", "1.00", 1)}, 1));
    QVERIFY(library->EndRun(older, RunState::Stopped, 1, ""));
    const int64_t newer = library->BeginRun("ovrindle", criteria, {}, {});
    QVERIFY(library->AddRows(
        newer, {Product("1001", "甲", "1.00", 1), Product("1002", "乙", "2.00", 2)}, 2));
    QVERIFY(library->EndRun(newer, RunState::Stopped, 2, ""));

    dialogs_.resume = ResumeChoice::Ignore;
    window_->OfferResume();
    QCOMPARE(dialogs_.resume_questions,
             std::vector<QString>{U("上次采集在第 3/3 页中断，已保存 2 条。恢复这些数据并继续？")});
    QCOMPARE(library->Run(newer)->state, RunState::Ignored);
    QCOMPARE(library->Run(older)->state, RunState::Stopped);  // left to 历史记录

    // The next start asks about neither.
    dialogs_ = FakeDialogs();
    NewWindow();
    window_->OfferResume();
    QVERIFY(dialogs_.resume_questions.empty());
  }

  void questionsDefaultToTheSafeAnswer() {
    // The resume question: 忽略 is Escape, 继续 the default.
    QMessageBox resume;
    ovrindle::SetUpResumeBox(resume);
    QCOMPARE(resume.escapeButton()->objectName(), QStringLiteral("ignore"));
    QCOMPARE(resume.escapeButton()->text(), U("忽略"));
    QCOMPARE(resume.defaultButton()->objectName(), QStringLiteral("continue"));
    // The delete question: Enter presses 取消.
    QMessageBox remove;
    ovrindle::SetUpDeleteBox(remove);
    QCOMPARE(remove.defaultButton()->objectName(), QStringLiteral("cancel"));
    QCOMPARE(remove.defaultButton()->text(), U("取消"));
    QCOMPARE(remove.escapeButton(), remove.defaultButton());
    QCOMPARE(remove.findChild<QPushButton*>(QStringLiteral("delete"))->text(), U("删除"));
    remove.show();
    QVERIFY(QTest::qWaitForWindowExposed(&remove));
    QTest::keyClick(&remove, Qt::Key_Return);
    QVERIFY(remove.clickedButton());
    QCOMPARE(remove.clickedButton()->objectName(), QStringLiteral("cancel"));

    // 历史记录's 删除 asks that question.
    int64_t runs[3];
    MakeHistory(runs);
    library_dialogs_.answer_yes = false;
    NewWindow(library_dialogs_);
    InHistory([](QDialog& dialog, QTreeWidget& list) {
      Select(list, U("第一次"));
      Press(dialog, "delete");
      QCOMPARE(list.topLevelItemCount(), 3);
    });
    QCOMPARE(library_dialogs_.delete_questions, 1);
  }

  void unexportedQuestion_data() {
    QTest::addColumn<bool>("library");
    QTest::addColumn<QString>("question");
    QTest::newRow("library on")
        << true
        << U("有 40 条数据尚未导出。\n不保存的话，这 40 条数据仍可在“历史记录”"
             "中找回。");
    QTest::newRow("library off") << false
                                 << U("有 40 条数据尚未导出。\n不保存的话，这 40 条数据将会丢失。");
  }
  void unexportedQuestion() {
    QFETCH(bool, library);
    QFETCH(QString, question);
    {
      auto settings = ovrindle::ProgramSettings();
      ovrindle::SaveLibraryEnabled(*settings, library);
      settings->sync();
    }
    NewWindow();
    Collect("包邮", 1);
    QCOMPARE(window_->Model().rowCount(), 40);
    dialogs_.unsaved = ovrindle::UnsavedChoice::Cancel;
    const size_t before = dialogs_.boxes.size();
    QTest::mouseClick(Find("startButton"), Qt::LeftButton);
    QCOMPARE(dialogs_.boxes.size(), before + 1);
    QCOMPARE(dialogs_.boxes.back().text, question);
    QVERIFY(Idle());  // 取消: no run
  }

  void libraryTurnedOff() {
    // 采集选项: 保存到资料库 is on until turned off.
    dialogs_.answer = [](QDialog& dialog) {
      auto* box = dialog.findChild<QCheckBox*>(QStringLiteral("library"));
      QVERIFY(box);
      QCOMPARE(box->text(), U("保存到资料库"));
      QVERIFY(box->isChecked());
      box->setChecked(false);
      dialog.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
    };
    QTest::keyClick(window_.get(), Qt::Key_Comma, Qt::ControlModifier);
    QCOMPARE(dialogs_.dialogs, 1);
    QCOMPARE(ovrindle::ProgramSettings()->value(QStringLiteral("run/library")).toBool(), false);

    NewWindow();  // kept for the next program run
    window_->OfferResume();
    Collect("包邮", 1);
    QCOMPARE(window_->Model().rowCount(), 40);
    QCOMPARE(window_->TableRun(), int64_t{0});
    QVERIFY(!QFileInfo::exists(QFileInfo(LibraryPath()).absolutePath()));
    QVERIFY(!Shown()->index(0, 1).data(ovrindle::ResultTableModel::kNewRole).toBool());
  }

  void unusableLibraryIsToldOnce() {
    QVERIFY(QDir().mkpath(LibraryPath()));  // a folder where the file should be
    Collect("包邮", 1);
    QCOMPARE(window_->Model().rowCount(), 40);
    QCOMPARE(window_->TableRun(), int64_t{0});
    auto* note = Find<QLabel>("libraryNote");
    QVERIFY(note->isVisible());
    QVERIFY2(note->text().contains(U("不是普通文件")), qPrintable(note->text()));
    emit note->linkActivated(QStringLiteral("close"));
    QVERIFY(!note->isVisible());
    // The next run tries again, and says nothing more of the same problem.
    Find<QLineEdit>("keywordEdit")->clear();
    dialogs_.unsaved = ovrindle::UnsavedChoice::Discard;
    Collect("包邮", 1);
    QCOMPARE(window_->Model().rowCount(), 40);
    QVERIFY(!note->isVisible());
    QVERIFY(QFileInfo(LibraryPath()).isDir());
  }

  void damagedLibrary() {
    const QString path = LibraryPath();
    QVERIFY(QDir().mkpath(QFileInfo(path).absolutePath()));
    QByteArray junk(8192, '\0');
    QRandomGenerator random(22);
    for (char& byte : junk) byte = static_cast<char>(random.bounded(256));
    {
      QFile file(path);
      QVERIFY(file.open(QIODevice::WriteOnly));
      file.write(junk);
    }
    Collect("包邮", 1);
    QCOMPARE(window_->Model().rowCount(), 40);
    QTRY_COMPARE(dialogs_.boxes.size(), size_t{1});
    QCOMPARE(dialogs_.boxes.back().text, U("总共获取 40 条数据"));

    // The damaged file is kept aside as it was; the run went into a new library.
    const QStringList aside = QDir(QFileInfo(path).absolutePath())
                                  .entryList({QStringLiteral("library.sqlite.damaged-*")});
    QCOMPARE(aside.size(), 1);
    QFile kept(QFileInfo(path).absoluteDir().filePath(aside[0]));
    QVERIFY(kept.open(QIODevice::ReadOnly));
    QCOMPARE(kept.readAll(), junk);
    auto library = OpenLibrary();
    QVERIFY(library);
    QCOMPARE(library->Runs()->size(), size_t{1});
    QCOMPARE(library->Runs()->at(0).rows, size_t{40});

    // Told once, under the table.
    auto* note = Find<QLabel>("libraryNote");
    QVERIFY(note->isVisible());
    QVERIFY2(note->text().contains(U("已损坏")), qPrintable(note->text()));
    auto* table = Find("resultsView");
    QVERIFY(table->geometry().bottom() < note->geometry().top());
    emit note->linkActivated(QStringLiteral("close"));
    QVERIFY(!note->isVisible());
    QCOMPARE(table->geometry().height(), 506);
    Collect("包邮", 1);
    QVERIFY(!note->isVisible());
  }
};

int main(int argc, char* argv[]) {
  return ovrindle::test::RunGuiTest<LibraryWindowTest>(argc, argv, ovrindle::test::AppSetUp::Plain);
}

#include "library_window_test.moc"
