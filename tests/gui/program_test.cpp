// The window program's start refuses bad settings with a message naming the setting,
// before any window opens; with good ones, once the window is up, it offers to take up the
// last run that was cut short.

#include "ui/program.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <QtTest>

#include "gui_test.h"
#include "library/library.h"
#include "text/gbk.h"
#include "text/settings.h"

using ovrindle::test::Box;
using ovrindle::test::FakeDialogs;

class ProgramTest : public QObject {
  Q_OBJECT

 private slots:
  void badSettingIsRefused_data() {
    QTest::addColumn<QByteArray>("variable");
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<QString>("setting");
    QTest::newRow("affiliate host with a scheme")
        << QByteArray(ovrindle::kAffiliateHostVariable) << QByteArray("http://127.0.0.1:80")
        << QStringLiteral("AffiliateHost");
    QTest::newRow("item host empty")
        << QByteArray(ovrindle::kItemHostVariable) << QByteArray() << QStringLiteral("ItemHost");
    QTest::newRow("click host with a bad port")
        << QByteArray(ovrindle::kClickHostVariable) << QByteArray("127.0.0.1:99999")
        << QStringLiteral("ClickHost");
    QTest::newRow("token too short") << QByteArray(ovrindle::kAuctionCodeTokenVariable)
                                     << QByteArray("abc") << QStringLiteral("AuctionCodeToken");
  }
  void badSettingIsRefused() {
    QFETCH(QByteArray, variable);
    QFETCH(QByteArray, value);
    QFETCH(QString, setting);
#ifdef _WIN32
    // Windows keeps no empty variables: setting one to nothing removes it.
    if (value.isEmpty()) QSKIP("an empty environment variable does not exist on Windows");
#endif
    qputenv(variable.constData(), value);
    FakeDialogs dialogs;
    const int code = ovrindle::RunWindowProgram(*qApp, dialogs);
    qunsetenv(variable.constData());
    QCOMPARE(code, 2);
    QCOMPARE(dialogs.boxes.size(), size_t{1});
    QCOMPARE(dialogs.boxes[0].kind, Box::Error);
    QCOMPARE(dialogs.boxes[0].caption, QStringLiteral("Ovrindle"));
    QVERIFY2(dialogs.boxes[0].text.startsWith(setting), qPrintable(dialogs.boxes[0].text));
    QVERIFY2(dialogs.boxes[0].text.contains(QString::fromLatin1(variable)),
             qPrintable(dialogs.boxes[0].text));
    QVERIFY(QApplication::topLevelWidgets().isEmpty());
  }

  void startOffersTheRunCutShort() {
    std::string problem;
    auto library = ovrindle::Library::Open(ovrindle::DefaultLibraryPath(), &problem);
    QVERIFY2(library, problem.c_str());
    ovrindle::SearchCriteria criteria;
    criteria.Keyword = ovrindle::Gbk("连衣裙");
    criteria.Pages = 20;
    criteria.Pid = "12345678";
    const int64_t run = library->BeginRun("ovrindle", criteria, {}, {});
    std::vector<ovrindle::SavedRow> rows(3);
    for (size_t i = 0; i < rows.size(); ++i) {
      rows[i].page = int(i) + 1;
      rows[i].item_id = std::to_string(500 + i);
      rows[i].row.Sequence = std::to_string(i + 1);
    }
    QVERIFY(library->AddRows(run, rows, 3));
    QVERIFY(library->EndRun(run, ovrindle::RunState::Stopped, 3, ""));

    FakeDialogs dialogs;
    dialogs.resume = ovrindle::ResumeChoice::Ignore;
    // Once asked, the user closes the window, which ends the program (a program that never
    // asks is closed after a while, and fails below).
    QTimer close;
    QElapsedTimer waited;
    waited.start();
    QObject::connect(&close, &QTimer::timeout, [&dialogs, &waited] {
      if (dialogs.resume_questions.empty() && waited.elapsed() < 10'000) return;
      for (QWidget* window : QApplication::topLevelWidgets())
        if (window->isWindow() && window->isVisible()) window->close();
    });
    close.start(20);
    QCOMPARE(ovrindle::RunWindowProgram(*qApp, dialogs), 0);
    QCOMPARE(dialogs.resume_questions,
             std::vector<QString>{
                 QString::fromUtf8("上次采集在第 4/20 页中断，已保存 3 条。恢复这些数据并继续？")});
    QCOMPARE(library->Run(run)->state, ovrindle::RunState::Ignored);
  }
};

int main(int argc, char* argv[]) {
  for (const char* variable : {ovrindle::kAffiliateHostVariable, ovrindle::kItemHostVariable,
                               ovrindle::kClickHostVariable, ovrindle::kAuctionCodeTokenVariable})
    qunsetenv(variable);
  // The program sets up its application itself.
  return ovrindle::test::RunGuiTest<ProgramTest>(argc, argv, ovrindle::test::AppSetUp::Plain);
}

#include "program_test.moc"
