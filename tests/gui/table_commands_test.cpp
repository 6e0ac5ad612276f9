// The result table as a table to work with: several rows selected, Ctrl+C and the
// right-click menu's copies (tab-separated rows with the captions first, links one a line),
// the menu's open commands and double-click (the addresses reach the dialogs seam),
// sorting by the captions with 序号 bringing back the collected order while exports keep
// it (with ▲ for an ascending sort), the full text of cut-off cells as a tooltip, the view
// following new rows only while it is at the bottom, and the table as a workbench: the
// filter box, 删除所选行 with its undo, and 复制为推广文案 through the template kept in
// 采集选项.

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QDialogButtonBox>
#include <QHeaderView>
#include <QHelpEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QStyle>
#include <QTableView>
#include <QToolTip>
#include <QtTest>
#include <memory>

#include "export/export.h"
#include "text/gbk.h"
#include "ui/clipboard_text.h"
#include "ui/main_window.h"
#include "ui/result_model.h"
#include "ui/run_options_dialog.h"
#include "window_fixture.h"

using ovrindle::U;

namespace {

QByteArray G(const char* utf8) {
  return QByteArray::fromStdString(ovrindle::Gbk(utf8));
}

struct Product {
  const char* id;
  const char* title;
  const char* price;
  const char* click;  // promotion link
  const char* shop;   // shop link
};

// Collected in this order.
const Product kProducts[] = {
    {"1001", "连衣裙 2013新款 韩版修身显瘦长袖打底裙 秋冬加厚 包邮", "128.00",
     "http://s.click.example/t?e=A&p=mm_1_0_0", "http://s.click.example/t?e=shopA"},
    {"1002", "手机壳", "9.90", "http://s.click.example/t?e=B&p=mm_1_0_0", " "},
    {"1003", "爱国者 移动电源", "59.00", " ", "http://s.click.example/t?e=shopC"},
    {"1004", "T恤\t男\n短袖", "35.50", "http://s.click.example/t?e=D&p=mm_1_0_0",
     "http://s.click.example/t?e=shopD"},
};

const char* const kCaptions = "序号\t标题\t价格\t图片\t推广链接\t卖家\t信用\t所在地\t店铺链接\n";

// A product's row as a run leaves it, numbered `number`.
ovrindle::ResultRow RowOf(const Product& p, size_t number) {
  ovrindle::ResultRow values;
  values.Sequence = std::to_string(number);
  values.Cells = {G(p.title).toStdString(),
                  p.price,
                  "http://img.example/bao/uploaded/i1/T1.jpg",
                  p.click,
                  G("卖家").toStdString(),
                  "12",
                  G("杭州").toStdString(),
                  p.shop};
  return values;
}

void Add(ovrindle::ResultTableModel& model, const Product& p) {
  model.AppendRow(RowOf(p, static_cast<size_t>(model.rowCount()) + 1), p.id);
}

// The line Ctrl+C writes for a product (all columns shown).
QString Line(int row) {
  const Product& p = kProducts[row];
  QString title = U(p.title);
  title.replace(u'\t', u' ').replace(u'\n', u' ');
  return QStringLiteral("%1\t%2\t%3\thttp://img.example/bao/uploaded/i1/T1.jpg\t%4\t")
             .arg(row + 1)
             .arg(title, U(p.price), U(p.click)) +
         U("卖家\t12\t杭州\t") + U(p.shop) + u'\n';
}

}  // namespace

class TableCommandsTest : public ovrindle::test::WindowFixture {
  Q_OBJECT

 private:
  QTableView* Table() { return Find<QTableView>("resultsView"); }
  QAbstractItemModel* Shown() { return Table()->model(); }
  // The model row of the shown row.
  QStringList ShownColumn(int column) {
    QStringList texts;
    for (int row = 0; row < Shown()->rowCount(); ++row)
      texts << Shown()->index(row, column).data().toString();
    return texts;
  }
  QPoint CellCentre(int row, int column) {
    return Table()->visualRect(Shown()->index(row, column)).center();
  }
  void ClickRow(int row, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QTest::mouseClick(Table()->viewport(), Qt::LeftButton, modifiers, CellCentre(row, 1));
  }
  // Right-clicks the shown row and returns the menu that pops up.
  QMenu* OpenMenu(int row) {
    const QPoint at = CellCentre(row, 1);
    QContextMenuEvent event(QContextMenuEvent::Mouse, at, Table()->viewport()->mapToGlobal(at));
    QApplication::sendEvent(Table()->viewport(), &event);
    return qobject_cast<QMenu*>(QApplication::activePopupWidget());
  }
  QAction* MenuAction(QMenu* menu, const char* text) {
    for (QAction* action : menu->actions())
      if (action->text() == U(text)) return action;
    qWarning("no menu item %s", text);
    return nullptr;
  }
  void ClickCaption(int column) {
    QHeaderView* header = Table()->horizontalHeader();
    const QPoint at(header->sectionViewportPosition(column) + header->sectionSize(column) / 2,
                    header->height() / 2);
    QTest::mouseClick(header->viewport(), Qt::LeftButton, Qt::NoModifier, at);
  }

 private slots:
  void init() {
    FreshStart();
    ovrindle::Settings settings;
    settings.ItemHost = "item.example:8080";
    NewWindow(settings);
    for (const Product& p : kProducts) Add(window_->Model(), p);
    QApplication::clipboard()->clear();
  }
  void cleanup() { CloseWindow(); }

  void copyRows_data() {
    QTest::addColumn<QString>("how");
    QTest::addColumn<QString>("copied");
    const QString all = U(kCaptions) + Line(0) + Line(1) + Line(2) + Line(3);
    QTest::newRow("one row") << U("click 1") << U(kCaptions) + Line(1);
    QTest::newRow("Ctrl-click adds a row")
        << U("click 3, ctrl 0") << U(kCaptions) + Line(0) + Line(3);
    QTest::newRow("Shift-click adds a range")
        << U("click 1, shift 3") << U(kCaptions) + Line(1) + Line(2) + Line(3);
    QTest::newRow("Ctrl+A selects all") << U("click 2, all") << all;
    QTest::newRow("the menu's copy")
        << U("click 0, ctrl 2, menu") << U(kCaptions) + Line(0) + Line(2);
    QTest::newRow("nothing selected") << QString() << QString();
  }
  void copyRows() {
    QFETCH(QString, how);
    QFETCH(QString, copied);
    bool by_menu = false;
    for (const QString& step : how.split(QStringLiteral(", "), Qt::SkipEmptyParts)) {
      const QStringList words = step.split(u' ');
      if (words[0] == u"click") ClickRow(words[1].toInt());
      if (words[0] == u"ctrl") ClickRow(words[1].toInt(), Qt::ControlModifier);
      if (words[0] == u"shift") ClickRow(words[1].toInt(), Qt::ShiftModifier);
      if (words[0] == u"all") QTest::keyClick(Table(), Qt::Key_A, Qt::ControlModifier);
      if (words[0] == u"menu") by_menu = true;
    }
    if (by_menu) {
      // Right-clicking a selected row keeps the selection.
      QMenu* menu = OpenMenu(2);
      QVERIFY(menu);
      MenuAction(menu, "复制")->trigger();
    } else {
      Table()->setFocus();
      QTest::keyClick(Table(), Qt::Key_C, Qt::ControlModifier);
    }
    QCOMPARE(QApplication::clipboard()->text(), copied);
  }

  void copyLeavesHiddenColumnsOut() {
    // The seller box cleared: the seller columns are hidden, and so left out.
    auto* box = Find<QCheckBox>("sellerBox");
    QTest::mouseClick(box, Qt::LeftButton);
    QTest::mouseClick(box, Qt::LeftButton);
    ClickRow(1);
    QTest::keyClick(Table(), Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(
        QApplication::clipboard()->text(),
        U("序号\t标题\t价格\t图片\t推广链接\n2\t手机壳\t9.90\t"
          "http://img.example/bao/uploaded/i1/T1.jpg\thttp://s.click.example/t?e=B&p=mm_1_0_0\n"));
  }

  void menuCommands_data() {
    QTest::addColumn<int>("row");
    QTest::addColumn<QString>("item");
    QTest::addColumn<QString>("opened");  // the address opened, or empty
    QTest::addColumn<QString>("copied");  // the clipboard afterwards, or empty
    QTest::newRow("open item page")
        << 0 << U("打开商品页") << U("http://item.example:8080/item.htm?id=1001") << QString();
    QTest::newRow("open promotion link")
        << 1 << U("打开推广链接") << U(kProducts[1].click) << QString();
    QTest::newRow("open shop link") << 3 << U("打开店铺链接") << U(kProducts[3].shop) << QString();
    QTest::newRow("copy promotion link")
        << 3 << U("复制推广链接") << QString() << U(kProducts[3].click) + u'\n';
    QTest::newRow("copy shop link")
        << 0 << U("复制店铺链接") << QString() << U(kProducts[0].shop) + u'\n';
  }
  void menuCommands() {
    QFETCH(int, row);
    QFETCH(QString, item);
    QFETCH(QString, opened);
    QFETCH(QString, copied);
    QMenu* menu = OpenMenu(row);
    QVERIFY(menu);
    QCOMPARE(menu->objectName(), U("tableMenu"));
    QStringList items;
    for (QAction* action : menu->actions())
      if (!action->isSeparator()) items << action->text();
    QCOMPARE(
        items,
        QStringList({U("复制"),       U("复制推广链接"), U("复制店铺链接"), U("复制为推广文案"),
                     U("生成海报…"),  U("复制海报"),     U("复制图文"),     U("保存图片…"),
                     U("打开商品页"), U("打开推广链接"), U("打开店铺链接"), U("重新获取失败的链接"),
                     U("删除所选行"), U("撤销删除"),     U("筛选…"),        U("只看新商品"),
                     U("只看降价"),   U("历史记录…"),    U("采集选项…"),    U("任务")}));
    QAction* action = MenuAction(menu, item.toUtf8().constData());
    QVERIFY(action && action->isEnabled());
    action->trigger();
    if (opened.isEmpty()) {
      QVERIFY(dialogs_.opened.empty());
    } else {
      QCOMPARE(dialogs_.opened.size(), size_t{1});
      QCOMPARE(dialogs_.opened[0].toString(), opened);
    }
    QCOMPARE(QApplication::clipboard()->text(), copied);
  }

  void menuCommandsWithoutLinks() {
    // Row 3 (shown 2) has no promotion link, row 2 (shown 1) no shop link.
    QMenu* menu = OpenMenu(2);
    QVERIFY(menu);
    QVERIFY(!MenuAction(menu, "打开推广链接")->isEnabled());
    QVERIFY(!MenuAction(menu, "复制推广链接")->isEnabled());
    QVERIFY(MenuAction(menu, "打开店铺链接")->isEnabled());
    menu->close();
    menu = OpenMenu(1);
    QVERIFY(!MenuAction(menu, "打开店铺链接")->isEnabled());
    QVERIFY(MenuAction(menu, "打开推广链接")->isEnabled());
    // Several rows: the links of those that have one, one a line.
    menu->close();
    ClickRow(0);
    ClickRow(1, Qt::ControlModifier);
    ClickRow(2, Qt::ControlModifier);
    menu = OpenMenu(1);
    MenuAction(menu, "复制推广链接")->trigger();
    QCOMPARE(QApplication::clipboard()->text(),
             U(kProducts[0].click) + u'\n' + U(kProducts[1].click) + u'\n');
    // The item page needs the product id; a row without one cannot open it.
    window_->Model().SetItemId(1, QByteArray());
    menu = OpenMenu(1);
    QVERIFY(!MenuAction(menu, "打开商品页")->isEnabled());
  }

  void doubleClickOpensPromotionLink() {
    QTest::mouseClick(Table()->viewport(), Qt::LeftButton, Qt::NoModifier, CellCentre(3, 2));
    QTest::mouseDClick(Table()->viewport(), Qt::LeftButton, Qt::NoModifier, CellCentre(3, 2));
    QCOMPARE(dialogs_.opened.size(), size_t{1});
    QCOMPARE(dialogs_.opened[0].toString(), U(kProducts[3].click));
    // A row without a link opens nothing.
    QTest::mouseClick(Table()->viewport(), Qt::LeftButton, Qt::NoModifier, CellCentre(2, 2));
    QTest::mouseDClick(Table()->viewport(), Qt::LeftButton, Qt::NoModifier, CellCentre(2, 2));
    QCOMPARE(dialogs_.opened.size(), size_t{1});
  }

  void sortingByCaptions() {
    const QStringList collected = {U("1"), U("2"), U("3"), U("4")};
    ClickCaption(2);  // 价格, by value
    QCOMPARE(ShownColumn(2), QStringList({U("9.90"), U("35.50"), U("59.00"), U("128.00")}));
    ClickCaption(2);  // again: the other way round
    QCOMPARE(ShownColumn(2), QStringList({U("128.00"), U("59.00"), U("35.50"), U("9.90")}));
    ClickCaption(4);  // 推广链接: the empty cell goes last
    QCOMPARE(ShownColumn(0), QStringList({U("1"), U("2"), U("4"), U("3")}));
    QVERIFY(Table()->horizontalHeader()->isSortIndicatorShown());

    // Copies and menu commands follow what is shown.
    ClickRow(3);
    QTest::keyClick(Table(), Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(QApplication::clipboard()->text(), U(kCaptions) + Line(2));

    // Rows arriving while sorted take their place.
    Add(window_->Model(), {"1005", "袜子", "1.00", "http://s.click.example/t?e=E", " "});
    ClickCaption(2);
    QCOMPARE(ShownColumn(2).first(), U("1.00"));

    // 序号 brings back the collected order, clicked once or twice.
    for (int i = 0; i < 2; ++i) {
      ClickCaption(0);
      QCOMPARE(ShownColumn(0), collected + QStringList{U("5")});
      QVERIFY(!Table()->horizontalHeader()->isSortIndicatorShown());
    }

    // Exports write the collected order whatever the view shows.
    ClickCaption(1);
    QVERIFY(ShownColumn(0) != collected + QStringList{U("5")});
    QTemporaryDir dir;
    dialogs_.save = [&dir](QFileDialog& dialog) {
      dialog.selectFile(dir.filePath(QStringLiteral("out.csv")));
      dialog.selectNameFilter(QStringLiteral("CSV (*.csv)"));
      static_cast<QDialog&>(dialog).accept();
    };
    QTest::mouseClick(Find("exportButton"), Qt::LeftButton);
    QFile file(dir.filePath(QStringLiteral("out.csv")));
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(),
             QByteArray::fromStdString(
                 ovrindle::ExportBytes(window_->Model().table(), ovrindle::SellerColumns::Without,
                                       {ovrindle::ExportFormat::Csv, ovrindle::ExportEncoding::Gbk})
                     .bytes));
    QCOMPARE(QString::fromStdString(ovrindle::GbkToUtf8(window_->Model().table()[0].Cells[0])),
             U(kProducts[0].title));
  }

  void cutOffCellsShowTheirText_data() {
    QTest::addColumn<int>("row");
    QTest::addColumn<int>("column");
    QTest::addColumn<QString>("tip");
    QTest::newRow("long title") << 0 << 1 << U(kProducts[0].title);
    QTest::newRow("long link") << 1 << 4 << U(kProducts[1].click);
    QTest::newRow("short title fits") << 1 << 1 << QString();
    QTest::newRow("price fits") << 0 << 2 << QString();
  }
  void cutOffCellsShowTheirText() {
    QFETCH(int, row);
    QFETCH(int, column);
    QFETCH(QString, tip);
    QToolTip::hideText();
    QTRY_VERIFY(!QToolTip::isVisible());
    const QPoint at = CellCentre(row, column);
    QHelpEvent event(QEvent::ToolTip, at, Table()->viewport()->mapToGlobal(at));
    QApplication::sendEvent(Table()->viewport(), &event);
    if (tip.isEmpty()) {
      const int needed = Table()->sizeHintForIndex(Table()->indexAt(at)).width();
      const int width = Table()->visualRect(Table()->indexAt(at)).width();
#ifdef _WIN32
      // Qt's offscreen platform under Wine measures a price far wider (72 px for "128.00")
      // than the Windows platform draws it, which fits it in the column.
      if (needed > width) QSKIP("the offscreen platform's font is wider than the column");
#endif
      QVERIFY2(!QToolTip::isVisible(), qPrintable(QStringLiteral("%1: %2 px in a %3 px column")
                                                      .arg(QToolTip::text())
                                                      .arg(needed)
                                                      .arg(width)));
    } else {
      QTRY_VERIFY(QToolTip::isVisible());
      QCOMPARE(QToolTip::text(), tip);
    }
  }

  void followsNewRowsAtTheBottom() {
    QScrollBar* bar = Table()->verticalScrollBar();
    auto add = [this](int count) {
      for (int i = 0; i < count; ++i) Add(window_->Model(), kProducts[i % 4]);
      QApplication::processEvents();
    };
    // At the bottom (as at the start): the newest row stays in sight.
    add(100);
    QTRY_VERIFY(bar->maximum() > 0);
    QTRY_COMPARE(bar->value(), bar->maximum());
    const QModelIndex last = Shown()->index(Shown()->rowCount() - 1, 0);
    QVERIFY(Table()->viewport()->rect().intersects(Table()->visualRect(last)));
    add(30);
    QTRY_COMPARE(bar->value(), bar->maximum());

    // Scrolled up by the user: the view stays put.
    bar->setValue(10);
    add(50);
    QTest::qWait(50);
    QCOMPARE(bar->value(), 10);
    QVERIFY(bar->maximum() > 10);

    // Back at the bottom: following again.
    bar->setValue(bar->maximum());
    add(20);
    QTRY_COMPARE(bar->value(), bar->maximum());
    QCOMPARE(Shown()->rowCount(), 4 + 200);
  }

  // The sort arrow as drawn: ▲ (narrow at the top) for an ascending sort, ▼ for a
  // descending one.
  void sortArrowPointsTheRightWay_data() {
    QTest::addColumn<int>("clicks");
    QTest::addColumn<bool>("up");
    QTest::newRow("ascending") << 1 << true;
    QTest::newRow("descending") << 2 << false;
  }
  void sortArrowPointsTheRightWay() {
    QFETCH(int, clicks);
    QFETCH(bool, up);
    for (int i = 0; i < clicks; ++i) ClickCaption(2);
    QHeaderView* header = Table()->horizontalHeader();
    QCOMPARE(header->sortIndicatorOrder(), up ? Qt::AscendingOrder : Qt::DescendingOrder);
    const QImage image = header->grab().toImage();
    // The arrow is the darkest thing in the section's right part, clear of the caption.
    const int left = header->sectionViewportPosition(2) + header->sectionSize(2) / 2;
    const int right = header->sectionViewportPosition(2) + header->sectionSize(2) - 2;
    const QString caption = header->model()->headerData(2, Qt::Horizontal).toString();
    if (header->sectionViewportPosition(2) + header->style()->pixelMetric(QStyle::PM_HeaderMargin) +
            header->fontMetrics().horizontalAdvance(caption) >
        left)
      QSKIP("the platform's font draws the caption into the arrow's half of the section");
    QList<int> widths;  // dark pixels on each line, from the top
    for (int y = 0; y < image.height(); ++y) {
      int dark = 0;
      for (int x = left; x < right; ++x)
        if (qGray(image.pixel(x, y)) < 140) ++dark;
      if (dark > 0) widths << dark;
    }
    QVERIFY2(widths.size() >= 2, "no arrow drawn");
    if (up)
      QVERIFY2(widths.first() < widths.last(), qPrintable(QString::number(widths.first())));
    else
      QVERIFY2(widths.first() > widths.last(), qPrintable(QString::number(widths.first())));
  }

  void filterNarrowsTheView_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("shown");  // sequence numbers
    QTest::newRow("title") << U("手机") << QStringList{U("2")};
    QTest::newRow("price") << U("59.00") << QStringList{U("3")};
    QTest::newRow("link, any case") << U("E=D") << QStringList{U("4")};
    QTest::newRow("seller cell in every row")
        << U("杭州") << QStringList{U("1"), U("2"), U("3"), U("4")};
    QTest::newRow("nothing matches") << U("不存在") << QStringList{};
    QTest::newRow("blanks only") << U("  ") << QStringList{U("1"), U("2"), U("3"), U("4")};
  }
  void filterNarrowsTheView() {
    QFETCH(QString, text);
    QFETCH(QStringList, shown);
    auto* filter = Find<QLineEdit>("filterBox");
    QVERIFY(filter);
    QVERIFY(!filter->isVisible());
    QCOMPARE(Table()->geometry(), QRect(240, 8, 652, 506));

    // Ctrl+F shows it above the table, which moves down to make room; the count of rows
    // shown ends the filter's line.
    Table()->setFocus();
    QTest::keyClick(Table(), Qt::Key_F, Qt::ControlModifier);
    QTRY_VERIFY(filter->isVisible() && filter->hasFocus());
    auto* count = Find<QLabel>("filterCount");
    QVERIFY(count && count->isVisible());
    QCOMPARE(count->geometry().right(), 240 + 652 - 1);
    QCOMPARE(filter->geometry(), QRect(240, 8, count->geometry().left() - 4 - 240, 21));
    QCOMPARE(Table()->geometry(), QRect(240, 33, 652, 481));

    filter->insert(text);  // as typed (Chinese through an input method)
    QCOMPARE(ShownColumn(0), shown);
    // The collection keeps every row.
    QCOMPARE(window_->Model().rowCount(), 4);

    // Escape empties it and gives the table its place back.
    QTest::keyClick(filter, Qt::Key_Escape);
    QVERIFY(filter->text().isEmpty());
    QVERIFY(!filter->isVisible());
    QCOMPARE(Table()->geometry(), QRect(240, 8, 652, 506));
    QCOMPARE(ShownColumn(0), QStringList({U("1"), U("2"), U("3"), U("4")}));
  }

  void deleteUndoAndExport() {
    QTemporaryDir dir;
    const auto export_csv = [this, &dir] {
      QFile::remove(dir.filePath(QStringLiteral("out.csv")));  // no overwrite question
      dialogs_.save = [&dir](QFileDialog& dialog) {
        dialog.selectFile(dir.filePath(QStringLiteral("out.csv")));
        dialog.selectNameFilter(QStringLiteral("CSV (*.csv)"));
        static_cast<QDialog&>(dialog).accept();
      };
      QTest::mouseClick(Find("exportButton"), Qt::LeftButton);
      QFile file(dir.filePath(QStringLiteral("out.csv")));
      return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<none>");
    };
    const auto csv_of = [](const std::vector<int>& rows) {
      ovrindle::ResultTable table;
      for (int r : rows) {
        const size_t row = table.Append();
        table[row].Cells = RowOf(kProducts[r], row + 1).Cells;
      }
      return QByteArray::fromStdString(
          ovrindle::ExportBytes(table, ovrindle::SellerColumns::Without,
                                {ovrindle::ExportFormat::Csv, ovrindle::ExportEncoding::Gbk})
              .bytes);
    };

    // Rows 2 and 4 picked, and Delete: gone from the view and from the export.
    ClickRow(1);
    ClickRow(3, Qt::ControlModifier);
    QTest::keyClick(Table(), Qt::Key_Delete);
    QCOMPARE(ShownColumn(0), QStringList({U("1"), U("3")}));
    QCOMPARE(export_csv(), csv_of({0, 2}));

    // Ctrl+Z in the table brings them back in their places; the next export has them again.
    Table()->setFocus();
    QTest::keyClick(Table(), Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(ShownColumn(0), QStringList({U("1"), U("2"), U("3"), U("4")}));
    QCOMPARE(Table()->selectionModel()->selectedRows().size(), 2);
    QCOMPARE(export_csv(), csv_of({0, 1, 2, 3}));

    // One step only: a second Ctrl+Z does nothing.
    ClickRow(0);
    QTest::keyClick(Table(), Qt::Key_Delete);
    QTest::keyClick(Table(), Qt::Key_Z, Qt::ControlModifier);
    QTest::keyClick(Table(), Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(ShownColumn(0), QStringList({U("1"), U("2"), U("3"), U("4")}));

    // Deleting while sorted and filtered takes the rows the user sees.
    ClickCaption(2);  // 价格 ascending: 2, 4, 3, 1
    QTest::keyClick(Table(), Qt::Key_F, Qt::ControlModifier);
    auto* filter = Find<QLineEdit>("filterBox");
    QTest::keyClicks(filter, U("5"));  // 35.50 and 59.00
    QCOMPARE(ShownColumn(0), QStringList({U("4"), U("3")}));
    ClickRow(0);
    QMenu* menu = OpenMenu(0);
    QVERIFY(menu);
    QAction* erase = MenuAction(menu, "删除所选行");
    QVERIFY(erase && erase->isEnabled());
    erase->trigger();
    QCOMPARE(ShownColumn(0), QStringList({U("3")}));
    QTest::keyClick(filter, Qt::Key_Escape);
    ClickCaption(0);
    QCOMPARE(ShownColumn(0), QStringList({U("1"), U("2"), U("3")}));
    QCOMPARE(export_csv(), csv_of({0, 1, 2}));

    // During a run the rows stay: deleting and undoing wait for its end.
    window_->SetInputsEnabled(false);
    ClickRow(0);
    QTest::keyClick(Table(), Qt::Key_Delete);
    QCOMPARE(window_->Model().rowCount(), 3);
    window_->SetInputsEnabled(true);
  }

  void chatText_data() {
    QTest::addColumn<QString>("chatTemplate");  // empty: the one a new user has
    QTest::addColumn<QList<int>>("rows");       // shown rows, Ctrl-clicked
    QTest::addColumn<QString>("text");          // "unchanged": nothing copied
    QTest::addColumn<QString>("note");          // the box that counts rows left out, empty for none
    const QString link_b = U(kProducts[1].click);
    const QString link_d = U(kProducts[3].click);
    QTest::newRow("default, one product")
        << QString() << QList<int>{1} << U("手机壳\n【价格】9.90 元\n【抢购链接】") + link_b + u'\n'
        << QString();
    QTest::newRow("default, two products with a blank line between")
        << QString() << QList<int>{1, 3}
        << U("手机壳\n【价格】9.90 元\n【抢购链接】") + link_b +
               U("\n\nT恤 男 短袖\n【价格】35.50 元\n【抢购链接】") + link_d + u'\n'
        << QString();
    QTest::newRow("own template with seller fields")
        << U("{序号}. {标题} ¥{价格}\n店铺：{卖家}（{所在地}）{店铺链接}") << QList<int>{1}
        << U("2. 手机壳 ¥9.90\n店铺：卖家（杭州）\n") << QString();
    QTest::newRow("unknown names stay, empty cells are empty")
        << U("{标题}{库存} {店铺链接}|") << QList<int>{1} << U("手机壳{库存} |\n") << QString();
    QTest::newRow("a row without a promotion link is left out and counted")
        << QString() << QList<int>{1, 2}
        << U("手机壳\n【价格】9.90 元\n【抢购链接】") + link_b + u'\n'
        << U("已复制推广文案 1 条（1 条没有推广链接，未复制）");
    QTest::newRow("only rows without a promotion link: nothing copied")
        << QString() << QList<int>{2} << U("unchanged")
        << U("所选的 1 条商品都没有推广链接，未复制");
  }
  void chatText() {
    QFETCH(QString, chatTemplate);
    QFETCH(QList<int>, rows);
    QFETCH(QString, text);
    QFETCH(QString, note);
    if (!chatTemplate.isEmpty()) {
      // Typed into 采集选项 and kept there.
      dialogs_.answer = [&chatTemplate](QDialog& dialog) {
        auto* box = dialog.findChild<QPlainTextEdit*>(QStringLiteral("chatTemplate"));
        QVERIFY(box);
        QCOMPARE(box->toPlainText(), ovrindle::DefaultChatTemplate());
        box->setPlainText(chatTemplate);
        dialog.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
      };
      window_->EditRunOptions();
      QCOMPARE(dialogs_.dialogs, 1);
    }
    ClickRow(rows[0]);
    for (qsizetype i = 1; i < rows.size(); ++i) ClickRow(rows[i], Qt::ControlModifier);
    QMenu* menu = OpenMenu(rows.last());
    QVERIFY(menu);
    QAction* chat = MenuAction(menu, "复制为推广文案");
    QVERIFY(chat && chat->isEnabled());
    QApplication::clipboard()->setText(U("unchanged"));
    const size_t boxes = dialogs_.boxes.size();
    chat->trigger();
    QCOMPARE(QApplication::clipboard()->text(), text);
    if (note.isEmpty()) {
      QCOMPARE(dialogs_.boxes.size(), boxes);
    } else {
      QCOMPARE(dialogs_.boxes.size(), boxes + 1);
      QCOMPARE(dialogs_.boxes.back().text, note);
    }

    // The dialog opens with the template kept, and 恢复默认值 brings back the default.
    dialogs_.answer = [&chatTemplate](QDialog& dialog) {
      auto* box = dialog.findChild<QPlainTextEdit*>(QStringLiteral("chatTemplate"));
      QCOMPARE(box->toPlainText(),
               chatTemplate.isEmpty() ? ovrindle::DefaultChatTemplate() : chatTemplate);
      dialog.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::RestoreDefaults)->click();
      QCOMPARE(box->toPlainText(), ovrindle::DefaultChatTemplate());
    };
    window_->EditRunOptions();
  }
};

int main(int argc, char* argv[]) {
  return ovrindle::test::RunGuiTest<TableCommandsTest>(argc, argv);
}

#include "table_commands_test.moc"
