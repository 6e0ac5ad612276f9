// The result table model behind results_view_: GBK cells shown as UTF-8 (a stray byte as
// U+FFFD), the run's reports applied in place, failed cells marked, rows deleted and put back
// whole, and nothing editable.

#include "ui/result_model.h"

#include <QAbstractItemModelTester>
#include <QBrush>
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

  // A cell a failed lookup left empty is marked (a light red background) so that it does
  // not pass for a blank one, while its text stays empty for the copies and the exports; a
  // retry that fills it takes the mark away. Each lookup marks the cells it fills.
  void failedCellsAreMarked_data() {
    QTest::addColumn<int>("kind");
    QTest::addColumn<QList<int>>("marked");  // the view columns marked
    QTest::newRow("promotion link") << int(ovrindle::LookupKind::Promotion) << QList<int>{4};
    QTest::newRow("seller page") << int(ovrindle::LookupKind::SellerPage) << QList<int>{5, 6, 7, 8};
    QTest::newRow("shop promotion link")
        << int(ovrindle::LookupKind::ShopPromotion) << QList<int>{8};
  }
  void failedCellsAreMarked() {
    QFETCH(int, kind);
    QFETCH(QList<int>, marked);
    ResultTableModel model;
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    ovrindle::ResultRow values;
    values.Sequence = "1";
    values.Cells = {"title", "9.90", "pic", "link", "nick", "15", "loc", "shop"};
    for (int cell : marked) values.Cells[size_t(cell - 1)].clear();
    ovrindle::LookupFailures failed;
    failed[size_t(kind)] = "HTTP 500";
    model.AppendRow();
    model.CompleteRow(0, values, failed);
    QVERIFY(changed.last()[2].value<QList<int>>().contains(Qt::BackgroundRole));
    for (int column = 0; column < ResultTableModel::kColumns; ++column) {
      const QModelIndex cell = model.index(0, column);
      const QVariant background = cell.data(Qt::BackgroundRole);
      if (marked.contains(column)) {
        QCOMPARE(background.value<QBrush>().color(), ResultTableModel::kFailedCellColor);
        QCOMPARE(cell.data().toString(), QString());
      } else {
        QVERIFY2(!background.isValid(), qPrintable(QString::number(column)));
      }
    }
    QVERIFY(ResultTableModel::kFailedCellColor.lightness() > 200);  // light, the text readable
    // The failure cleared: no mark left.
    model.SetLookupFailure(0, ovrindle::LookupKind(kind), QString());
    QVERIFY(changed.last()[2].value<QList<int>>().contains(Qt::BackgroundRole));
    for (int column : marked) QVERIFY(!model.index(0, column).data(Qt::BackgroundRole).isValid());
  }

  // Deleting rows and undoing it moves each row whole: its cells with its product id, shop
  // page, failed lookups and the library's mark, the rows left and the rows put back alike.
  void removedRowsComeBackWhole_data() {
    QTest::addColumn<QList<int>>("remove");
    QTest::addColumn<QList<int>>("left");  // the rows left, by their first places
    QTest::newRow("first and third") << QList<int>{2, 0} << QList<int>{1, 3};
    QTest::newRow("last") << QList<int>{3} << QList<int>{0, 1, 2};
    QTest::newRow("all") << QList<int>{0, 1, 2, 3} << QList<int>{};
    QTest::newRow("twice, and rows that do not exist")
        << QList<int>{1, 1, -1, 4} << QList<int>{0, 2, 3};
  }
  void removedRowsComeBackWhole() {
    QFETCH(QList<int>, remove);
    QFETCH(QList<int>, left);
    ResultTableModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    for (int r = 0; r < 4; ++r) {
      ovrindle::ResultRow values;
      values.Sequence = std::to_string(r + 1);
      values.Cells[0] = "title " + std::to_string(r);
      ovrindle::LookupFailures failed;
      failed[size_t(ovrindle::LookupKind::SellerPage)] = "HTTP 50" + std::to_string(r);
      const std::string id = std::to_string(1000 + r);
      model.AppendRow(values, QByteArray::fromStdString(id),
                      QByteArray::fromStdString("http://shop.example/" + id), failed);
      model.SetMark(r,
                    {r % 2 == 0, ovrindle::PriceMove::Down, std::to_string(r) + ".00", {}, false});
    }
    // Row `row` of the table is the one first at `first`.
    auto expect_whole = [&model](int row, int first) {
      const std::string id = std::to_string(1000 + first);
      QCOMPARE(model.index(row, 0).data().toString(), QString::number(first + 1));
      QCOMPARE(model.index(row, 1).data().toString(), QStringLiteral("title %1").arg(first));
      QCOMPARE(model.ItemId(row), QByteArray::fromStdString(id));
      QCOMPARE(model.ShopPage(row), QByteArray::fromStdString("http://shop.example/" + id));
      QCOMPARE(model.LookupFailure(row, ovrindle::LookupKind::SellerPage),
               QStringLiteral("HTTP 50%1").arg(first));
      QCOMPARE(model.index(row, 5).data(Qt::ToolTipRole).toString(),
               QString::fromUtf8("未能获取：HTTP 50%1").arg(first));
      QCOMPARE(model.index(row, 1).data(ResultTableModel::kNewRole).toBool(), first % 2 == 0);
      QCOMPARE(model.index(row, 2).data(ResultTableModel::kPreviousPriceRole).toString(),
               QStringLiteral("%1.00").arg(first));
    };

    const ResultTableModel::Removed removed = model.RemoveRows(remove);
    QCOMPARE(model.rowCount(), int(left.size()));
    for (int row = 0; row < left.size(); ++row) expect_whole(row, left[row]);
    QCOMPARE(model.table().size(), size_t(left.size()));

    model.RestoreRows(removed);
    QCOMPARE(model.rowCount(), 4);
    for (int row = 0; row < 4; ++row) expect_whole(row, row);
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
