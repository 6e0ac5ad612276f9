// Tasks through the window, against the demo affiliate site and the collect command: the 任务
// menu by its object names; a task saved in the window runs from the command, and one saved
// by the command runs in the window, each writing the bytes the same criteria by hand write;
// a due task run by the window's own minute check, once, with its name in the progress and
// the library; a task's posters drawn into its folder; deleting asks first with 取消 the
// default.

#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeWidget>
#include <QtTest>

#include "demo_site.h"
#include "library/library.h"
#include "text/gbk.h"
#include "window_fixture.h"

using ovrindle::Library;
using ovrindle::LibraryTask;
using ovrindle::U;

namespace {

constexpr int kRunTimeoutMs = 60'000;
const QString kPid = QStringLiteral("12345678");

std::unique_ptr<Library> OpenLibrary() {
  std::string problem;
  auto library = Library::Open(ovrindle::DefaultLibraryPath(), &problem);
  if (!problem.empty()) qWarning("library: %s", problem.c_str());
  return library;
}

}  // namespace

class TaskWindowTest : public ovrindle::test::WindowFixture {
  Q_OBJECT

  // The collect command with the site's hosts, the window's library and the tasks' clock;
  // its standard output.
  QByteArray Command(const QStringList& args, int* status = nullptr) {
    QProcess command;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    const ovrindle::Settings s = site_->settings();
    env.insert("OVRINDLE_AFFILIATE_HOST", QString::fromStdString(s.AffiliateHost));
    env.insert("OVRINDLE_ITEM_HOST", QString::fromStdString(s.ItemHost));
    env.insert("OVRINDLE_CLICK_HOST", QString::fromStdString(s.ClickHost));
    env.insert("OVRINDLE_AUCTION_CODE_TOKEN", QString::fromStdString(s.AuctionCodeToken));
    env.insert("OVRINDLE_LIBRARY", QString::fromStdString(ovrindle::DefaultLibraryPath()));
    env.insert("OVRINDLE_NOW", QStringLiteral("2026-12-18 09:00"));
    command.setProcessEnvironment(env);
    command.start(QStringLiteral(OVRINDLE_COLLECT_COMMAND), args);
    command.waitForFinished(kRunTimeoutMs);
    if (status) *status = command.exitCode();
    return command.readAllStandardOutput();
  }
  QByteArray ByHand(const char* keyword) {
    return Command({"--pid", kPid, "--keyword", U(keyword), "--pages", "2"});
  }
  QString Out(const char* name) { return out_.filePath(U(name)); }
  bool Idle() { return !window_->RunActive() && Find("startButton")->isEnabled(); }
  void WaitForFile(const QString& path) {
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(path) && Idle(), kRunTimeoutMs);
  }
  // A task kept in the library as the command saves it (its clock before the morning).
  LibraryTask SavedTask(const char* name, const char* at = "") {
    LibraryTask task;
    task.name = U(name).toStdString();
    task.criteria.Keyword = ovrindle::Gbk(name);
    task.criteria.Pages = 2;
    task.criteria.Pid = kPid.toStdString();
    task.export_format = "csv";
    task.export_encoding = "gbk";
    task.export_folder = out_.path().toStdString();
    task.export_name = task.name + "-{日期}.csv";
    task.at = at;
    task.created = "2026-12-17 20:00";
    auto library = OpenLibrary();
    if (!library || !library->SaveTask(task)) qWarning("the task was not saved");
    return task;
  }
  static void Click(QDialog& dialog, const char* name) {
    auto* button = dialog.findChild<QPushButton*>(QString::fromLatin1(name));
    QVERIFY(button);
    button->click();
  }

  std::unique_ptr<ovrindle::demo::DemoSite> site_;
  QTemporaryDir out_;

 private slots:
  void init() {
    FreshStart();
    qputenv("OVRINDLE_NOW", "2026-12-18 09:00");
    site_ = std::make_unique<ovrindle::demo::DemoSite>();
    QVERIFY2(site_->Start(), site_->error().c_str());
    NewWindow(site_->settings());
  }

  void cleanup() {
    CloseWindow();
    site_.reset();
    qunsetenv("OVRINDLE_NOW");
  }

  void menuHoldsTheTaskCommands() {
    auto* menu = Find<QMenu>("tasksMenu");
    QVERIFY(menu);
    QCOMPARE(menu->menuAction()->objectName(), QStringLiteral("Tasks"));
    QCOMPARE(menu->menuAction()->text(), U("任务"));
    QStringList names, texts;
    for (QAction* action : menu->actions()) {
      names << action->objectName();
      texts << action->text();
    }
    QCOMPARE(names, (QStringList{"SaveAsTask", "ManageTasks", "RunAllTasks"}));
    QCOMPARE(texts, (QStringList{U("保存为任务…"), U("管理任务…"), U("全部运行")}));
    auto* timer = Find<QTimer>("dueTasksTimer");
    QVERIFY(timer && timer->isActive());
    QCOMPARE(timer->interval(), 60'000);
  }

  void savedInTheWindowRunsFromTheCommand() {
    Find<QLineEdit>("keywordEdit")->setText(U("手机"));
    Find<QSpinBox>("pagesSpin")->setValue(2);
    Find<QLineEdit>("pidEdit")->setText(kPid);
    dialogs_.answer = [this](QDialog& dialog) {
      QCOMPARE(dialog.findChild<QLineEdit*>("taskName")->text(), U("手机"));
      dialog.findChild<QLineEdit*>("taskFolder")->setText(out_.path());
      dialog.findChild<QLineEdit*>("taskFile")->setText(U("手机-{日期}.csv"));
      dialog.findChild<QComboBox*>("taskFormat")->setCurrentText("csv");
      dialog.findChild<QLineEdit*>("taskAt")->setText("08:00");
      dialog.accept();
    };
    Find<QMenu>("tasksMenu")->findChild<QAction*>("SaveAsTask")->trigger();
    int status = -1;
    const QByteArray listed = Command({"--tasks"}, &status);
    QCOMPARE(status, 0);
    QVERIFY2(listed.contains(U("手机\t每天 08:00\t全部\t").toUtf8()), listed.constData());
    Command({"--task", U("手机")}, &status);
    QCOMPARE(status, 0);
    const QByteArray by_task = ovrindle::test::ReadFile(Out("手机-2026-12-18.csv"));
    QVERIFY(!by_task.isEmpty());
    QCOMPARE(by_task, ByHand("手机"));
  }

  void savedByTheCommandRunsInTheWindow() {
    int status = -1;
    Command({"--save-task", U("电脑"), "--pid", kPid, "--keyword", U("电脑"), "--pages", "2",
             "--output", Out("电脑-{日期}.csv")},
            &status);
    QCOMPARE(status, 0);
    dialogs_.answer = [](QDialog& dialog) {
      auto* list = dialog.findChild<QTreeWidget*>("taskList");
      QVERIFY(list);
      QCOMPARE(list->topLevelItemCount(), 1);
      QCOMPARE(list->topLevelItem(0)->text(0), U("电脑"));
      Click(dialog, "runTask");
    };
    Find<QMenu>("tasksMenu")->findChild<QAction*>("ManageTasks")->trigger();
    QVERIFY(window_->ActiveTask());
    QVERIFY(Find<QLabel>("RunProgressText")->text().startsWith(U("任务“电脑”：第 1/2 页")));
    WaitForFile(Out("电脑-2026-12-18.csv"));
    QCOMPARE(ovrindle::test::ReadFile(Out("电脑-2026-12-18.csv")), ByHand("电脑"));
    // One box at the end says what the task collected and where it went.
    QTRY_COMPARE(dialogs_.boxes.size(), size_t{1});
    // (The site has one page of 电脑: the second page's line follows.)
    const QString told = dialogs_.boxes.back().text;
    QVERIFY2(told.startsWith(U("任务“电脑”：总共获取 32 条数据，32 条导出到 ") +
                             QDir::toNativeSeparators(Out("电脑-2026-12-18.csv")) + u'\n'),
             qPrintable(told));
    // The window's run is the first one (the command's run by hand came after it).
    const auto library = OpenLibrary();
    QVERIFY(library);
    const auto runs = library->Runs().value();
    QCOMPARE(runs.size(), size_t{2});
    QCOMPARE(runs.back().task, U("电脑").toStdString());
    // The library keeps the system's own form of the path (backslashes on Windows).
    QCOMPARE(QDir::fromNativeSeparators(QString::fromStdString(runs.back().exported_to)),
             Out("电脑-2026-12-18.csv"));
  }

  // A task edited to carry a posters folder: its run in the window leaves a poster of each
  // kept row in the day's folder, the same files the command's run of it draws, and says so
  // in the box at the end.
  void taskPostersGoIntoTheDaysFolder() {
    SavedTask("电脑");
    const QString posters = Out("海报-{日期}");
    dialogs_.answer = [&posters](QDialog& dialog) {
      if (dialog.objectName() == "tasksDialog") {
        Click(dialog, "editTask");
        return;
      }
      auto* field = dialog.findChild<QLineEdit*>("taskPosters");
      QVERIFY(field);
      QCOMPARE(field->text(), QString());
      QCOMPARE(field->placeholderText(), U("空着为不生成海报"));
      field->setText(posters);
      dialog.accept();
    };
    Find<QMenu>("tasksMenu")->findChild<QAction*>("ManageTasks")->trigger();
    QCOMPARE(QString::fromStdString(OpenLibrary()->Task(U("电脑").toStdString())->posters_folder),
             posters);
    dialogs_.answer = [](QDialog& dialog) { Click(dialog, "runTask"); };
    Find<QMenu>("tasksMenu")->findChild<QAction*>("ManageTasks")->trigger();
    QVERIFY(window_->ActiveTask());
    QTRY_COMPARE_WITH_TIMEOUT(dialogs_.boxes.size(), size_t{1}, kRunTimeoutMs);
    const QString folder = Out("海报-2026-12-18");
    const QStringList drawn = QDir(folder).entryList(QDir::Files, QDir::Name);
    QCOMPARE(drawn.size(), 32);
    const QString told = dialogs_.boxes.back().text;
    QVERIFY2(told.contains(U("\n海报 32 张，放在 ") + QDir::toNativeSeparators(folder)),
             qPrintable(told));
    // The command's run of the task, its posters sent elsewhere for this run.
    int status = -1;
    Command({"--task", U("电脑"), "--posters", Out("command")}, &status);
    QCOMPARE(status, 0);
    QCOMPARE(QDir(Out("command")).entryList(QDir::Files, QDir::Name), drawn);
  }

  void dueTaskRunsOnceAndNeverOverRowsNotExported() {
    SavedTask("手机", "08:00");
    // Rows the user has not exported: the due task waits, its slot untaken.
    Find<QLineEdit>("keywordEdit")->setText(U("包邮"));
    Find<QLineEdit>("pidEdit")->setText(kPid);
    QTest::mouseClick(Find("startButton"), Qt::LeftButton);
    window_->RunDueTasks();
    QVERIFY(!window_->ActiveTask());
    QTRY_VERIFY_WITH_TIMEOUT(Idle(), kRunTimeoutMs);
    window_->RunDueTasks();
    QVERIFY(!window_->RunActive());
    QCOMPARE(OpenLibrary()->Task(U("手机").toStdString())->last_slot, std::string());
    const QString file = Out("own.csv");
    dialogs_.save = [&file](QFileDialog& dialog) {
      dialog.selectNameFilter(U("CSV (*.csv)"));
      dialog.selectFile(file);
      static_cast<QDialog&>(dialog).accept();
    };
    QTest::mouseClick(Find("exportButton"), Qt::LeftButton);
    QVERIFY(QFile::exists(file));
    window_->RunDueTasks();
    QVERIFY(window_->ActiveTask());
    QVERIFY(Find<QLabel>("RunProgressText")->text().startsWith(U("任务“手机”：")));
    WaitForFile(Out("手机-2026-12-18.csv"));
    QCOMPARE(ovrindle::test::ReadFile(Out("手机-2026-12-18.csv")), ByHand("手机"));
    // Taken: the next minute's check runs nothing.
    window_->RunDueTasks();
    QVERIFY(!window_->RunActive());
    const auto library = OpenLibrary();
    QVERIFY(library);
    const auto runs = library->Runs().value();
    QCOMPARE(std::count_if(runs.begin(), runs.end(), [](const auto& r) { return !r.task.empty(); }),
             1);
  }

  void deleteAsksFirstWithCancelTheDefault() {
    SavedTask("手机");
    bool confirm = false;
    dialogs_.answer = [&confirm](QDialog& dialog) {
      if (dialog.objectName() == "tasksDialog") {
        Click(dialog, "deleteTask");
        return;
      }
      auto* box = qobject_cast<QMessageBox*>(&dialog);
      QVERIFY(box);
      QCOMPARE(box->defaultButton()->text(), U("取消"));
      QCOMPARE(box->escapeButton(), box->defaultButton());
      if (confirm) Click(dialog, "deleteTaskYes");
    };
    Find<QMenu>("tasksMenu")->findChild<QAction*>("ManageTasks")->trigger();
    QVERIFY(OpenLibrary()->Task(U("手机").toStdString()));
    confirm = true;
    Find<QMenu>("tasksMenu")->findChild<QAction*>("ManageTasks")->trigger();
    QVERIFY(!OpenLibrary()->Task(U("手机").toStdString()));
  }
};

int main(int argc, char* argv[]) {
  return ovrindle::test::RunGuiTest<TaskWindowTest>(argc, argv, ovrindle::test::AppSetUp::Plain);
}
#include "task_window_test.moc"
