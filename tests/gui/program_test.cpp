// The window program's start refuses bad settings with a message naming the setting,
// before any window opens.

#include "ui/program.h"

#include <QApplication>
#include <QtTest>

#include "gui_test.h"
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
};

int main(int argc, char* argv[]) {
  ovrindle::test::UseTestScreen();
  ovrindle::test::UseTemporarySettings();
  for (const char* variable : {ovrindle::kAffiliateHostVariable, ovrindle::kItemHostVariable,
                               ovrindle::kClickHostVariable, ovrindle::kAuctionCodeTokenVariable})
    qunsetenv(variable);
  QApplication app(argc, argv);
  ProgramTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "program_test.moc"
