// What the window tells back about the table: a sort shows its first rows, the filter's
// count of rows shown, a note after each copy, a warning box when the system cannot open a
// link or a folder, the columns fitted again when a maximised window comes back to its size,
// and the PID box's note clear of 开始.

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScrollBar>
#include <QTableView>
#include <QTimer>
#include <QtTest>

#include "text/gbk.h"
#include "ui/result_model.h"
#include "window_fixture.h"

using ovrindle::U;
using ovrindle::test::Box;

namespace {

// A row numbered `number`; every third one has no promotion link.
ovrindle::ResultRow RowOf(int number) {
  ovrindle::ResultRow values;
  values.Sequence = std::to_string(number);
  values.Cells = {ovrindle::Gbk("商品 ") + std::to_string(number),
                  std::to_string(1000 - number) + ".00",
                  "http://img.example/bao/uploaded/i1/T1.jpg",
                  number % 3 == 0 ? " " : "http://s.click.example/t?e=" + std::to_string(number),
                  ovrindle::Gbk("卖家"),
                  "12",
                  ovrindle::Gbk("杭州"),
                  "http://s.click.example/t?e=shop" + std::to_string(number)};
  return values;
}

}  // namespace

class TableFeedbackTest : public ovrindle::test::WindowFixture {
  Q_OBJECT

 private:
  QTableView* Table() { return Find<QTableView>("resultsView"); }
  void AddRows(int count) {
    for (int i = 0; i < count; ++i) {
      const int number = window_->Model().rowCount() + 1;
      window_->Model().AppendRow(RowOf(number), QByteArray::number(1000 + number));
    }
    QApplication::processEvents();
  }
  QPoint CellCentre(int row, int column) {
    return Table()->visualRect(Table()->model()->index(row, column)).center();
  }
  void ClickRow(int row, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QTest::mouseClick(Table()->viewport(), Qt::LeftButton, modifiers, CellCentre(row, 1));
  }
  // Right-clicks the shown row and triggers the menu's item `text`.
  void MenuItem(int row, const QString& text) {
    const QPoint at = CellCentre(row, 1);
    QContextMenuEvent event(QContextMenuEvent::Mouse, at, Table()->viewport()->mapToGlobal(at));
    QApplication::sendEvent(Table()->viewport(), &event);
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    QVERIFY(menu);
    for (QAction* action : menu->actions())
      if (action->text() == text) {
        QVERIFY(action->isEnabled());
        menu->close();
        action->trigger();
        return;
      }
    QFAIL(qPrintable(U("no menu item ") + text));
  }
  void ClickCaption(int column) {
    QHeaderView* header = Table()->horizontalHeader();
    const QPoint at(header->sectionViewportPosition(column) + header->sectionSize(column) / 2,
                    header->height() / 2);
    QTest::mouseClick(header->viewport(), Qt::LeftButton, Qt::NoModifier, at);
  }
  // The right edge of the last column with a width, in the rows area.
  int ColumnsRight() {
    QHeaderView* header = Table()->horizontalHeader();
    int right = 0;
    for (int column = 0; column < header->count(); ++column)
      if (header->sectionSize(column) > 0)
        right = header->sectionPosition(column) + header->sectionSize(column);
    return right;
  }

 private slots:
  void init() {
    FreshStart();
    ovrindle::Settings settings;
    settings.ItemHost = "item.example:8080";
    NewWindow(settings);
    QApplication::clipboard()->clear();
  }
  void cleanup() { CloseWindow(); }

  // Scrolled to the end (where a run leaves the table), a click on a caption shows the
  // first rows of the new order; 序号 too.
  void sortShowsFirstRows_data() {
    QTest::addColumn<int>("caption");
    QTest::addColumn<QString>("first");  // 序号 of the first row shown
    QTest::newRow("price") << 2 << U("120");
    QTest::newRow("title") << 1 << U("1");
    QTest::newRow("sequence, after a sort") << 0 << U("1");
  }
  void sortShowsFirstRows() {
    QFETCH(int, caption);
    QFETCH(QString, first);
    AddRows(120);
    QScrollBar* bar = Table()->verticalScrollBar();
    QTRY_VERIFY(bar->maximum() > 0);
    if (caption == 0) ClickCaption(2);
    bar->setValue(bar->maximum());
    ClickCaption(caption);
    QTRY_COMPARE(bar->value(), 0);
    QCOMPARE(Table()->indexAt(QPoint(5, 5)).siblingAtColumn(0).data().toString(), first);
    // New rows do not pull the view back to the end.
    AddRows(5);
    QTest::qWait(20);
    QCOMPARE(bar->value(), 0);
  }

  // The filter's line ends with the rows shown of all, while the filter box shows.
  void filterCountsRows() {
    AddRows(85);
    auto* filter = Find<QLineEdit>("filterBox");
    auto* count = Find<QLabel>("filterCount");
    QVERIFY(filter && count);
    QVERIFY(!count->isVisible());
    Table()->setFocus();
    QTest::keyClick(Table(), Qt::Key_F, Qt::ControlModifier);
    QTRY_VERIFY(count->isVisible());
    QCOMPARE(count->text(), U("85/85 条"));
    filter->insert(U("商品 1"));  // 商品 1 and 商品 10..19
    QCOMPARE(count->text(), U("11/85 条"));
    AddRows(15);  // 86..100: 100 matches
    QCOMPARE(count->text(), U("12/100 条"));
    filter->setText(U("不存在"));
    QCOMPARE(count->text(), U("0/100 条"));
    // Beside the box, on its line, covering nothing of it or of the table.
    QCOMPARE(count->geometry().top(), filter->geometry().top());
    QVERIFY(count->geometry().left() > filter->geometry().right());
    QVERIFY(!count->geometry().intersects(Table()->geometry()));
    QVERIFY(count->width() >= count->sizeHint().width());
    QTest::keyClick(filter, Qt::Key_Escape);
    QVERIFY(!count->isVisible());
  }

  // Every copy says how many it copied, on a line of its own under the table that takes
  // its room from the table for a while (so it covers no text), and goes again.
  void copySaysHowMany_data() {
    QTest::addColumn<QString>("how");
    QTest::addColumn<QString>("note");
    QTest::newRow("Ctrl+C") << U("Ctrl+C") << U("已复制 3 条");
    QTest::newRow("复制") << U("复制") << U("已复制 3 条");
    // Row 3 has no promotion link.
    QTest::newRow("复制推广链接") << U("复制推广链接") << U("已复制 2 条");
    QTest::newRow("复制店铺链接") << U("复制店铺链接") << U("已复制 3 条");
    QTest::newRow("复制为推广文案") << U("复制为推广文案") << U("已复制 2 条");
  }
  void copySaysHowMany() {
    QFETCH(QString, how);
    QFETCH(QString, note);
    AddRows(4);
    auto* label = Find<QLabel>("copyNote");
    QVERIFY(label);
    QVERIFY(!label->isVisible());
    const QRect table = Table()->geometry();
    ClickRow(0);
    ClickRow(2, Qt::ShiftModifier);
    if (how == u"Ctrl+C")
      QTest::keyClick(Table(), Qt::Key_C, Qt::ControlModifier);
    else
      MenuItem(1, how);
    QVERIFY(!QApplication::clipboard()->text().isEmpty());
    QTRY_VERIFY(label->isVisible());
    QCOMPARE(label->text(), note);
    // Under the table, which is as much shorter, inside the table's old place.
    QVERIFY(!label->geometry().intersects(Table()->geometry()));
    QCOMPARE(Table()->geometry().top(), table.top());
    QVERIFY(Table()->geometry().bottom() < label->geometry().top());
    QVERIFY(table.contains(label->geometry()));
    QVERIFY(label->height() >= label->sizeHint().height());
    // Gone after a while (its timer cut short here), the table whole again.
    auto* timer = window_->findChild<QTimer*>(QStringLiteral("copyNoteTimer"));
    QVERIFY(timer && timer->isActive() && timer->interval() >= 2000);
    timer->start(0);
    QTRY_VERIFY(!label->isVisible());
    QCOMPARE(Table()->geometry(), table);
  }

  // When the system cannot open an address, a warning box names it; it is tried once.
  void openFailureIsShown_data() {
    QTest::addColumn<QString>("how");
    QTest::addColumn<QString>("named");
    QTest::newRow("double-click") << U("double-click")
                                  << U("无法打开链接：\nhttp://s.click.example/t?e=2\n");
    QTest::newRow("打开商品页") << U("打开商品页")
                                << U("无法打开链接：\nhttp://item.example:8080/item.htm?id=1002\n");
    QTest::newRow("打开推广链接") << U("打开推广链接")
                                  << U("无法打开链接：\nhttp://s.click.example/t?e=2\n");
    QTest::newRow("打开店铺链接") << U("打开店铺链接")
                                  << U("无法打开链接：\nhttp://s.click.example/t?e=shop2\n");
    QTest::newRow("打开文件夹") << U("打开文件夹") << U("无法打开文件夹：\n");
  }
  void openFailureIsShown() {
    QFETCH(QString, how);
    QFETCH(QString, named);
    AddRows(3);
    dialogs_.open_fails = true;
    QTemporaryDir dir;
    if (how == u"double-click") {
      ClickRow(1);
      QTest::mouseDClick(Table()->viewport(), Qt::LeftButton, Qt::NoModifier, CellCentre(1, 1));
    } else if (how == u"打开文件夹") {
      dialogs_.save = [&dir](QFileDialog& dialog) {
        dialog.selectFile(dir.filePath(QStringLiteral("out.csv")));
        static_cast<QDialog&>(dialog).accept();
      };
      dialogs_.take_action = true;
      QTest::mouseClick(Find("exportButton"), Qt::LeftButton);
      named += QDir::toNativeSeparators(dir.path()) + U("\n\n系统没有可以打开文件夹的程序。");
    } else {
      MenuItem(1, how);
    }
    QCOMPARE(dialogs_.opened.size(), size_t{1});
    const Box& box = dialogs_.boxes.back();
    QCOMPARE(box.kind, Box::Warning);
    QCOMPARE(box.caption, U("无法打开"));
    QVERIFY2(box.text.startsWith(named), qPrintable(box.text));
    QCOMPARE(box.owner, window_.get());
  }

  void openMissingFolderSaysSo() {
    dialogs_.open_fails = true;
    QTemporaryDir dir;
    const QString gone = dir.filePath(QStringLiteral("gone"));
    ovrindle::OpenOrWarn(dialogs_, window_.get(), QUrl::fromLocalFile(gone));
    QCOMPARE(dialogs_.boxes.size(), size_t{1});
    QCOMPARE(dialogs_.boxes[0].text,
             U("无法打开文件夹：\n") + QDir::toNativeSeparators(gone) + U("\n\n文件夹已不存在。"));
    // Opened, no box.
    dialogs_.open_fails = false;
    ovrindle::OpenOrWarn(dialogs_, window_.get(), QUrl(QStringLiteral("http://a.example/")));
    QCOMPARE(dialogs_.boxes.size(), size_t{1});
  }

  // Maximised, the title column takes the room; back at its size, the columns fit the table
  // again, also when the title was widened by hand meanwhile, only the title giving way;
  // columns that fitted before and were left alone come back as they were.
  void columnsFitAfterMaximised_data() {
    QTest::addColumn<int>("rows");
    QTest::addColumn<bool>("seller");  // 包括卖家信息 ticked (every column 76 wide)
    QTest::addColumn<int>("widened");  // the title widened by hand while maximised
    QTest::newRow("seller columns, no rows, left alone") << 0 << true << 0;
    QTest::newRow("seller columns, title widened") << 40 << true << 400;
    QTest::newRow("product columns, title widened") << 40 << false << 300;
    QTest::newRow("product columns, left alone, scroll bar after") << 40 << false << 0;
  }
  void columnsFitAfterMaximised() {
    QFETCH(int, rows);
    QFETCH(bool, seller);
    QFETCH(int, widened);
    AddRows(rows);
    auto* box = Find<QAbstractButton>("sellerBox");
    QTest::mouseClick(box, Qt::LeftButton);
    if (!seller) QTest::mouseClick(box, Qt::LeftButton);
    QHeaderView* header = Table()->horizontalHeader();
    QList<int> before;
    for (int column = 0; column < header->count(); ++column) before << header->sectionSize(column);
    const bool fitted = ColumnsRight() <= Table()->viewport()->width();

    window_->showMaximized();
    QTRY_VERIFY(Table()->width() > 652);
    QVERIFY(header->sectionSize(1) > before[1]);
    header->resizeSection(1, header->sectionSize(1) + widened);
    window_->showNormal();
    QTRY_COMPARE(Table()->width(), 652);
    QTRY_VERIFY2(
        ColumnsRight() <= Table()->viewport()->width(),
        qPrintable(
            QStringLiteral("%1 > %2").arg(ColumnsRight()).arg(Table()->viewport()->width())));
    QList<int> after;
    for (int column = 0; column < header->count(); ++column) after << header->sectionSize(column);
    if (fitted && widened == 0) QCOMPARE(after, before);
    for (int column = 0; column < header->count(); ++column)
      if (column != 1) QCOMPARE(after[column], before[column]);
    QVERIFY(after[1] >= 60);
  }

  // A paste without a PID says so beside the box, clear of 开始 under it.
  void pidNoteClearOfStart() {
    auto* pid = Find<QLineEdit>("pidEdit");
    auto* start = Find<QPushButton>("startButton");
    auto* note = Find<QLabel>("pidStatus");
    QApplication::clipboard()->setText(U("没有"));
    pid->setFocus();
    QTest::keyClick(pid, Qt::Key_V, Qt::ControlModifier);
    QTRY_VERIFY(note->isVisible());
    const QRect shown(note->pos(), note->size());  // a window of its own: global
    const QRect start_rect(start->mapToGlobal(QPoint(0, 0)), start->size());
    const QRect pid_rect(pid->mapToGlobal(QPoint(0, 0)), pid->size());
    QVERIFY2(!shown.intersects(start_rect), qPrintable(QStringLiteral("%1,%2 %3x%4")
                                                           .arg(shown.x())
                                                           .arg(shown.y())
                                                           .arg(shown.width())
                                                           .arg(shown.height())));
    QVERIFY(!shown.intersects(pid_rect));
    // Next to the box, on its line.
    QVERIFY(shown.left() > pid_rect.right() && shown.left() - pid_rect.right() < 10);
    QVERIFY(shown.top() < pid_rect.bottom() && shown.bottom() > pid_rect.top());
  }
};

int main(int argc, char* argv[]) {
  return ovrindle::test::RunGuiTest<TableFeedbackTest>(argc, argv);
}

#include "table_feedback_test.moc"
