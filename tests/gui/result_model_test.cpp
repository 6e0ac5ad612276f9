// The result table model behind results_view_: GBK cells shown as UTF-8 (a stray byte as
// U+FFFD), the run's reports applied in place, and nothing editable.

#include "ui/result_model.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QtTest>

#include "text/gbk.h"

using ovrindle::Column;
using ovrindle::ResultTableModel;

class ResultModelTest : public QObject {
  Q_OBJECT

 private slots:
  void cellsShowAsUtf8_data() {
    QTest::addColumn<QByteArray>("gbk");
    QTest::addColumn<QString>("shown");
    QTest::newRow("ascii") << QByteArray("9.90") << QStringLiteral("9.90");
    QTest::newRow("chinese") << QByteArray::fromStdString(ovrindle::Gbk("连衣裙"))
                             << QString::fromUtf8("连衣裙");
    // A title cut in the middle of a character ends in a lead byte alone.
    QTest::newRow("cut title") << QByteArray::fromStdString(ovrindle::Gbk("手机")).left(3)
                               << QString::fromUtf8("手\uFFFD");
    QTest::newRow("stray byte inside") << QByteArray(
                                              "a\xFF"
                                              "b")
                                       << QString::fromUtf8("a\uFFFDb");
    QTest::newRow("single space") << QByteArray(" ") << QStringLiteral(" ");
  }
  void cellsShowAsUtf8() {
    QFETCH(QByteArray, gbk);
    QFETCH(QString, shown);
    ResultTableModel model;
    ovrindle::ResultRow values;
    const std::string bytes = gbk.toStdString();
    values.Cells[0] = bytes;
    values.Cells[7] = bytes;
    model.AppendRow(values);
    QCOMPARE(model.index(0, 1).data().toString(), shown);
    QCOMPARE(model.index(0, 8).data().toString(), shown);
    // The table keeps the bytes as they came, for the exports.
    QCOMPARE(QByteArray::fromStdString(model.table()[0].Cells[0]), gbk);
  }

  void rowsApplyInPlace() {
    ResultTableModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);

    model.AppendRow();
    model.AppendRow({}, "1002", "http://shop.example/2");
    QCOMPARE(inserted.size(), 2);
    QCOMPARE(model.rowCount(), 2);
    // A started row holds eight single spaces and no sequence number yet.
    for (int c = 1; c < ResultTableModel::kColumns; ++c)
      QCOMPARE(model.index(1, c).data().toString(), QStringLiteral(" "));
    QCOMPARE(model.index(1, 0).data().toString(), QString());
    QCOMPARE(model.ItemId(1), QByteArray("1002"));
    QCOMPARE(model.ShopPage(1), QByteArray("http://shop.example/2"));

    // Completed: the whole row at once, numbered, with what failed.
    ovrindle::ResultRow values;
    values.Sequence = std::to_string(2);
    values.Cells = {"title", "9.90", "pic", "", "nick", "15", "loc", "shop"};
    ovrindle::LookupFailures failed;
    failed[size_t(ovrindle::LookupKind::Promotion)] = "HTTP 500";
    model.CompleteRow(1, values, failed);
    QCOMPARE(changed.size(), 1);
    QCOMPARE(changed[0][0].toModelIndex(), model.index(1, 0));
    QCOMPARE(changed[0][1].toModelIndex(), model.index(1, 8));
    QCOMPARE(model.index(1, 0).data().toString(), QStringLiteral("2"));
    QCOMPARE(model.index(1, 5).data().toString(), QStringLiteral("nick"));
    QCOMPARE(model.index(1, 8).data().toString(), QStringLiteral("shop"));
    QCOMPARE(model.index(0, 0).data().toString(), QString());
    QCOMPARE(model.LookupFailure(1, ovrindle::LookupKind::Promotion), QStringLiteral("HTTP 500"));
    QVERIFY(model.HasFailedLookup(1));

    // Tried again: the promotion link comes, the other cells stay.
    model.ApplyRetry({1, std::string("link"), std::nullopt, {}});
    QCOMPARE(model.index(1, 4).data().toString(), QStringLiteral("link"));
    QCOMPARE(model.index(1, 5).data().toString(), QStringLiteral("nick"));
    QVERIFY(!model.HasFailedLookup(1));

    // Rows that do not exist change nothing.
    changed.clear();
    model.CompleteRow(2, values, {});
    model.CompleteRow(-1, values, {});
    model.ApplyRetry({5, std::string("x"), std::nullopt, {}});
    QCOMPARE(changed.size(), 0);
    QCOMPARE(model.index(0, 7).data().toString(), QStringLiteral(" "));

    model.Clear();
    QCOMPARE(model.rowCount(), 0);
    QVERIFY(model.table().empty());
  }

  void readOnlyWithCaptions() {
    ResultTableModel model;
    model.AppendRow();
    const Qt::ItemFlags flags = model.flags(model.index(0, 1));
    QVERIFY(flags & Qt::ItemIsSelectable);
    QVERIFY(!(flags & Qt::ItemIsEditable));
    QVERIFY(!model.setData(model.index(0, 1), QStringLiteral("x")));
    QCOMPARE(model.headerData(3, Qt::Horizontal).toString(), QString::fromUtf8("图片"));
    QCOMPARE(model.headerData(8, Qt::Horizontal).toString(), QString::fromUtf8("店铺链接"));
  }
};

QTEST_GUILESS_MAIN(ResultModelTest)
#include "result_model_test.moc"
