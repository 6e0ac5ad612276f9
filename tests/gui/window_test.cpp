// The main window on Qt's offscreen platform, found by object names: its start-up state,
// its size and what it keeps between program runs, its inputs, the PID box, the seller
// columns switch, Start without a PID, the end-of-run boxes and the export through the
// save dialog. The boxes and the save dialog go through FakeDialogs.

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFile>
#include <QFileDialog>
#include <QHeaderView>
#include <QInputMethodEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QSpinBox>
#include <QTableView>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>
#include <cerrno>
#include <cstring>
#include <memory>

#include "export/export.h"
#include "text/gbk.h"
#include "ui/main_window.h"
#include "ui/result_model.h"
#include "ui/run_observer.h"
#include "ui/run_options_dialog.h"
#include "ui/skin.h"
#include "window_fixture.h"

using ovrindle::U;
using ovrindle::test::Box;
using ovrindle::test::FakeDialogs;
using ovrindle::test::ReadFile;

namespace {

const char* const kCreditItems[] = {"⑤皇冠", "④皇冠", "③皇冠", "②皇冠", "①皇冠", "⑤蓝冠", "④蓝冠",
                                    "③蓝冠", "②蓝冠", "①蓝冠", "⑤钻",   "④钻",   "③钻",   "②钻",
                                    "①钻",   "⑤心",   "④心",   "③心",   "②心",   "①心"};

// The inputs and buttons in tab order, ending at the result table.
const char* const kTabOrder[] = {"keywordEdit",   "categoryList", "commissionFrom", "commissionTo",
                                 "promotionFrom", "promotionTo",  "priceFrom",      "priceTo",
                                 "creditFrom",    "creditTo",     "locationList",   "mallOnlyBox",
                                 "pagesSpin",     "sellerBox",    "pidEdit",        "startButton",
                                 "pauseButton",   "stopButton",   "exportButton",   "resultsView"};

// The controls that a run disables: the inputs, Start and Export.
const char* const kInputs[] = {
    "keywordEdit", "categoryList", "commissionFrom", "commissionTo", "promotionFrom", "promotionTo",
    "priceFrom",   "priceTo",      "creditFrom",     "creditTo",     "locationList",  "mallOnlyBox",
    "pagesSpin",   "sellerBox",    "pidEdit",        "startButton",  "exportButton"};

// A row as a run leaves it: title, price, picture, link and the seller's four cells.
ovrindle::ResultRow RowOf(const char* title, bool with_seller, size_t row) {
  ovrindle::ResultRow values;
  values.Sequence = std::to_string(row + 1);
  values.Cells[0] = ovrindle::Gbk(title);
  values.Cells[1] = "9.90";
  values.Cells[2] = "http://img.example/1.jpg";
  values.Cells[3] = "http://click.example/t?e=a&pid=1";
  if (with_seller) {
    values.Cells[4] = ovrindle::Gbk("卖家");
    values.Cells[5] = "12";
    values.Cells[6] = ovrindle::Gbk("杭州");
    values.Cells[7] = "http://shop.example/";
  }
  return values;
}
void AddRow(ovrindle::ResultTableModel& model, const char* title, bool with_seller) {
  model.AppendRow(RowOf(title, with_seller, static_cast<size_t>(model.rowCount())));
}

// Presses the save dialog's Save button.
void PressSave(QFileDialog& dialog) {
  auto* buttons = dialog.findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"));
  QVERIFY(buttons);
  QPushButton* save = buttons->button(QDialogButtonBox::Save);
  QVERIFY(save && save->isEnabled());
  save->click();
}

// The export's bytes, with the seller columns when `seller` is set.
std::string ExportBytes(const ovrindle::ResultTable& table, bool seller,
                        ovrindle::ExportFormat format,
                        ovrindle::ExportEncoding encoding = ovrindle::ExportEncoding::Gbk) {
  const auto columns = seller ? ovrindle::SellerColumns::With : ovrindle::SellerColumns::Without;
  return ovrindle::ExportBytes(table, columns, {format, encoding}).bytes;
}

// What a person does in the save dialog: picks the file type from its list, types the
// file name and presses Save.
std::function<void(QFileDialog&)> SaveAs(int type, const QString& name) {
  return [type, name](QFileDialog& dialog) {
    dialog.show();
    auto* types = dialog.findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
    auto* file = dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    QVERIFY(types && file);
    while (types->currentIndex() < type) QTest::keyClick(types, Qt::Key_Down);
    while (types->currentIndex() > type) QTest::keyClick(types, Qt::Key_Up);
    file->setText(name);
    PressSave(dialog);
  };
}

}  // namespace

class WindowTest : public ovrindle::test::WindowFixture {
  Q_OBJECT

 private:
  QTableView* Table() { return Find<QTableView>("resultsView"); }
  QList<int> ColumnWidths() {
    QList<int> widths;
    for (int c = 0; c < ovrindle::ResultTableModel::kColumns; ++c)
      widths << Table()->columnWidth(c);
    return widths;
  }
  bool HasFocus(const char* name) {
    QWidget* focus = QApplication::focusWidget();
    QWidget* widget = Find(name);
    return focus && widget && (focus == widget || widget->isAncestorOf(focus));
  }
  void ExpectIdle() {
    QCOMPARE(window_->windowTitle(), U(ovrindle::kWindowTitle));
    for (const char* name : kInputs) QVERIFY2(Find(name)->isEnabled(), name);
    QVERIFY(!Find("pauseButton")->isEnabled());
    QVERIFY(!Find("stopButton")->isEnabled());
    QVERIFY(Find<QPushButton>("startButton")->isDefault());
    QVERIFY(!window_->RunActive());
  }

  std::unique_ptr<QTemporaryDir> dir_;

 private slots:
  void init() {
    // Every test starts as a first program run.
    FreshStart();
    dir_ = std::make_unique<QTemporaryDir>();
    QVERIFY(dir_->isValid());
    NewWindow();
  }
  void cleanup() {
    CloseWindow();
    dir_.reset();
  }

  void startUpWindow() {
    QCOMPARE(window_->windowTitle(), U("Ovrindle V1.1(修正版)"));
    // The first size is the smallest; the window grows and maximises from there.
    QCOMPARE(window_->size(), QSize(898, 521));
    QCOMPARE(window_->minimumSize(), QSize(898, 521));
    QCOMPARE(window_->maximumSize(), QSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX));
    const Qt::WindowFlags flags = window_->windowFlags();
    QVERIFY(flags & Qt::WindowMaximizeButtonHint);
    QVERIFY(flags & Qt::WindowMinimizeButtonHint);
    QVERIFY(flags & Qt::WindowSystemMenuHint);
    QVERIFY(!window_->windowIcon().isNull());
    QVERIFY(!window_->windowIcon().pixmap(32, 32).isNull());
#ifdef Q_OS_WIN
    // A Chinese Windows' own fonts first, Tahoma after them.
    QCOMPARE(window_->font().families().value(0), U("Microsoft YaHei UI"));
    QVERIFY(window_->font().families().contains(U("Tahoma")));
#else
    QCOMPARE(window_->font().families().value(0), U("Tahoma"));
#endif
    QVERIFY(window_->font().families().contains(U("WenQuanYi Micro Hei")));
    QCOMPARE(window_->font().pixelSize(), 11);
    QVERIFY(window_->findChild<QObject*>(QStringLiteral("skin")));
    QCOMPARE(QApplication::style()->name().toLower(), U("fusion"));

    // Centred on the screen, 10 pixels above the centre, by the outer size.
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    const QRect outer = window_->frameGeometry();
    QCOMPARE(outer.left(), screen.left() + (screen.width() - outer.width()) / 2);
    QCOMPARE(outer.top(), screen.top() + (screen.height() - outer.height()) / 2 - 10);
  }

  // Where the controls stand at the first size, and the seller columns' widths.
  QList<QRect> LeftSide() {
    QList<QRect> places;
    for (const char* name : kTabOrder)
      if (QByteArray(name) != "resultsView") places << Find(name)->geometry();
    return places;
  }

  void resizeAndRestore() {
    QTableView* table = Table();
    const QList<QRect> left = LeftSide();
    QCOMPARE(table->geometry(), QRect(240, 8, 652, 506));

    // Larger: the inputs stay where they are, the table takes the room, the title column
    // the table's extra width.
    window_->resize(1098, 621);
    QTRY_COMPARE(window_->size(), QSize(1098, 621));
    QCOMPARE(LeftSide(), left);
    QCOMPARE(table->geometry(), QRect(240, 8, 852, 606));
    QCOMPARE(ColumnWidths(), QList<int>({40, 370, 60, 170, 207, 76, 76, 76, 76}));

    // The user widens the price column by hand; the seller box keeps the slack with the
    // title.
    table->horizontalHeader()->resizeSection(2, 90);
    QTest::mouseClick(Find("sellerBox"), Qt::LeftButton);
    QCOMPARE(ColumnWidths(), QList<int>({40, 276, 76, 76, 76, 76, 76, 76, 76}));
    QTest::mouseClick(Find("sellerBox"), Qt::LeftButton);
    QCOMPARE(ColumnWidths(), QList<int>({40, 370, 60, 170, 207, 0, 0, 0, 0}));
    table->horizontalHeader()->resizeSection(2, 90);

    // Smaller than the first size it does not go.
    window_->resize(600, 300);
    QTRY_COMPARE(window_->size(), QSize(898, 521));
    QCOMPARE(table->geometry(), QRect(240, 8, 652, 506));
    QCOMPARE(ColumnWidths(), QList<int>({40, 170, 90, 170, 207, 0, 0, 0, 0}));
    QCOMPARE(LeftSide(), left);

    // Kept between program runs: the size and the columns.
    window_->resize(1000, 600);
    QTRY_COMPARE(window_->size(), QSize(1000, 600));
    QVERIFY(window_->close());
    NewWindow();
    QCOMPARE(window_->size(), QSize(1000, 600));
    QCOMPARE(Table()->geometry(), QRect(240, 8, 754, 585));
    QCOMPARE(ColumnWidths(), QList<int>({40, 272, 90, 170, 207, 0, 0, 0, 0}));
    // Centred by its outer size, as at the first size.
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    const QRect outer = window_->frameGeometry();
    QCOMPARE(outer.left(), screen.left() + (screen.width() - outer.width()) / 2);
    QCOMPARE(outer.top(), screen.top() + (screen.height() - outer.height()) / 2 - 10);

    // Maximised: the table fills the screen's room; the next run starts maximised too,
    // and comes back to the size it had.
    window_->showMaximized();
    QTRY_VERIFY(window_->isMaximized());
    QTRY_VERIFY(Table()->width() > 754);
    QCOMPARE(Table()->width(), window_->width() - 246);
    QCOMPARE(ColumnWidths()[1], 272 + Table()->width() - 754);
    QVERIFY(window_->close());
    NewWindow();
    QTRY_VERIFY(window_->isMaximized());
    QTRY_COMPARE(ColumnWidths()[1], 272 + Table()->width() - 754);
    window_->showNormal();
    QTRY_COMPARE(window_->size(), QSize(1000, 600));
    QCOMPARE(ColumnWidths(), QList<int>({40, 272, 90, 170, 207, 0, 0, 0, 0}));
  }

  void storedWindowStateIsChecked_data() {
    QTest::addColumn<QVariant>("size");
    QTest::addColumn<QVariant>("widths");
    QTest::newRow("nothing stored") << QVariant() << QVariant();
    QTest::newRow("smaller than the first size") << QVariant(QSize(10, 10)) << QVariant();
    QTest::newRow("not a size") << QVariant(U("big")) << QVariant(U("wide"));
    QTest::newRow("huge") << QVariant(QSize(900000, 900000)) << QVariant();
    QTest::newRow("too few widths") << QVariant() << QVariant(QVariantList{1, 2, 3});
    QTest::newRow("a negative width")
        << QVariant() << QVariant(QVariantList{40, 170, 60, 170, -5, 76, 76, 76, 76});
  }
  void storedWindowStateIsChecked() {
    QFETCH(QVariant, size);
    QFETCH(QVariant, widths);
    window_.reset();
    {
      auto stored = ovrindle::ProgramSettings();
      stored->setValue(QStringLiteral("window/size"), size);
      stored->setValue(QStringLiteral("window/columnWidths"), widths);
    }
    NewWindow();
    // As at a first run.
    QCOMPARE(window_->size(), QSize(898, 521));
    QCOMPARE(Table()->geometry(), QRect(240, 8, 652, 506));
    QCOMPARE(ColumnWidths(), QList<int>({40, 170, 60, 170, 207, 76, 76, 76, 76}));
  }

  void criteriaKeptBetweenRuns() {
    window_->SetRunBody([](const ovrindle::SearchCriteria&, ovrindle::RunControl&,
                           ovrindle::RunObserver& o, const ovrindle::RunOptions&) {
      o.Finished({});
      return ovrindle::RunResult{};
    });
    Find<QLineEdit>("keywordEdit")->setText(U("手机 壳"));
    Find<QComboBox>("categoryList")->setCurrentIndex(3);
    Find<QSpinBox>("commissionFrom")->setValue(5);
    Find<QSpinBox>("commissionTo")->setValue(2);  // cleaned on Start: the range turns round
    Find<QSpinBox>("priceFrom")->setValue(10);
    Find<QSpinBox>("priceTo")->setValue(80);
    Find<QComboBox>("creditFrom")->setCurrentIndex(4);
    Find<QComboBox>("locationList")->setCurrentIndex(2);
    Find<QCheckBox>("mallOnlyBox")->setChecked(true);
    Find<QSpinBox>("pagesSpin")->setValue(7);
    QTest::mouseClick(Find("sellerBox"), Qt::LeftButton);
    Find<QLineEdit>("pidEdit")->setText(U("26417937"));
    QTest::mouseClick(Find("startButton"), Qt::LeftButton);
    QTRY_VERIFY(!window_->RunActive());
    // As Start cleaned them.
    const int conts = Find<QSpinBox>("commissionFrom")->value();
    const int conte = Find<QSpinBox>("commissionTo")->value();
    const int cs = Find<QSpinBox>("priceFrom")->value();

    // Typed after the Start: not kept.
    Find<QLineEdit>("keywordEdit")->setText(U("不要"));
    QVERIFY(window_->close());
    NewWindow();
    QCOMPARE(Find<QLineEdit>("keywordEdit")->text(), U("手机 壳"));
    QCOMPARE(Find<QComboBox>("categoryList")->currentIndex(), 3);
    QCOMPARE(Find<QSpinBox>("commissionFrom")->value(), conts);
    QCOMPARE(Find<QSpinBox>("commissionTo")->value(), conte);
    QCOMPARE(Find<QSpinBox>("priceFrom")->value(), cs);
    QCOMPARE(Find<QComboBox>("creditFrom")->currentIndex(), 4);
    QCOMPARE(Find<QComboBox>("locationList")->currentIndex(), 2);
    QVERIFY(Find<QCheckBox>("mallOnlyBox")->isChecked());
    QCOMPARE(Find<QSpinBox>("pagesSpin")->value(), 7);
    QVERIFY(Find<QCheckBox>("sellerBox")->isChecked());
    QCOMPARE(Find<QLineEdit>("pidEdit")->text(), U("26417937"));

    // Stored values that do not fit are left at their defaults.
    window_.reset();
    {
      auto stored = ovrindle::ProgramSettings();
      stored->setValue(QStringLiteral("criteria/pid"), U("12ab"));
      stored->setValue(QStringLiteral("criteria/category"), 100000);
      stored->setValue(QStringLiteral("criteria/pages"), -3);
      stored->setValue(QStringLiteral("criteria/keyword"), U("\U0001F600"));
    }
    NewWindow();
    QCOMPARE(Find<QLineEdit>("pidEdit")->text(), QString());
    QCOMPARE(Find<QComboBox>("categoryList")->currentIndex(), 0);
    QCOMPARE(Find<QSpinBox>("pagesSpin")->value(), 1);
    QCOMPARE(Find<QLineEdit>("keywordEdit")->text(), QString());
  }

  void startUpStates() {
    ExpectIdle();
    QCOMPARE(Find<QPushButton>("startButton")->text(), U("开始"));
    QCOMPARE(Find<QPushButton>("pauseButton")->text(), U("暂停"));
    QCOMPARE(Find<QPushButton>("stopButton")->text(), U("停止"));
    QCOMPARE(Find<QPushButton>("exportButton")->text(), U("导出"));
    QVERIFY(Find<QPushButton>("startButton")->isDefault());
    QCOMPARE(Find<QCheckBox>("mallOnlyBox")->text(), U("淘宝商城"));
    QCOMPARE(Find<QCheckBox>("sellerBox")->text(), U("包括卖家信息"));
    QVERIFY(!Find<QCheckBox>("mallOnlyBox")->isChecked());
    QVERIFY(!Find<QCheckBox>("sellerBox")->isChecked());
    QVERIFY(Find<QLineEdit>("keywordEdit")->text().isEmpty());
    QVERIFY(Find<QLineEdit>("pidEdit")->text().isEmpty());
    QCOMPARE(window_->Model().rowCount(), 0);
  }

  void inputsSwitch() {
    window_->SetInputsEnabled(false);
    for (const char* name : kInputs) QVERIFY2(!Find(name)->isEnabled(), name);
    QVERIFY(Find("pauseButton")->isEnabled());
    QVERIFY(Find("stopButton")->isEnabled());
    QVERIFY(Find("resultsView")->isEnabled());
    window_->SetInputsEnabled(true);
    for (const char* name : kInputs) QVERIFY2(Find(name)->isEnabled(), name);
    QVERIFY(!Find("pauseButton")->isEnabled());
    QVERIFY(!Find("stopButton")->isEnabled());
  }

  void controlPlaces_data() {
    QTest::addColumn<QString>("className");
    QTest::addColumn<QRect>("place");
    auto row = [](const char* name, const char* cls, int x, int y, int w, int h) {
      QTest::newRow(name) << QString::fromUtf8(cls) << QRect(x, y, w, h);
    };
    row("keywordEdit", "QLineEdit", 57, 8, 176, 21);
    row("categoryList", "QComboBox", 57, 43, 176, 21);
    row("commissionFrom", "ovrindle::SpinEdit", 57, 78, 72, 22);
    row("commissionTo", "ovrindle::SpinEdit", 146, 78, 72, 22);
    row("promotionFrom", "ovrindle::SpinEdit", 57, 115, 72, 22);
    row("promotionTo", "ovrindle::SpinEdit", 146, 115, 72, 22);
    row("priceFrom", "ovrindle::SpinEdit", 57, 152, 72, 22);
    row("priceTo", "ovrindle::SpinEdit", 146, 152, 72, 22);
    row("creditFrom", "QComboBox", 57, 187, 71, 21);
    row("creditTo", "QComboBox", 146, 187, 71, 21);
    row("locationList", "QComboBox", 57, 222, 81, 21);
    row("mallOnlyBox", "QCheckBox", 144, 224, 74, 17);
    row("pagesSpin", "ovrindle::SpinEdit", 57, 254, 72, 22);
    row("sellerBox", "QCheckBox", 137, 257, 90, 14);
    row("pidEdit", "QLineEdit", 57, 286, 128, 21);
    row("startButton", "QPushButton", 11, 315, 217, 46);
    row("pauseButton", "QPushButton", 11, 366, 217, 46);
    row("stopButton", "QPushButton", 11, 417, 217, 46);
    row("exportButton", "QPushButton", 10, 468, 217, 46);
    row("resultsView", "QTableView", 240, 8, 652, 506);
  }
  void controlPlaces() {
    QFETCH(QString, className);
    QFETCH(QRect, place);
    QWidget* widget = Find(QTest::currentDataTag());
    QVERIFY(widget);
    QCOMPARE(QString::fromUtf8(widget->metaObject()->className()), className);
    QCOMPARE(widget->geometry(), place);
    QVERIFY(widget->isVisible());
  }

  void labels_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QRect>("place");
    auto row = [](const char* name, int x, int y, int w, int h, const char* text) {
      QTest::newRow(name) << QString::fromUtf8(text) << QRect(x, y, w, h);
    };
    row("keywordLabel", 14, 11, 36, 13, "关键字");
    row("categoryLabel", 7, 46, 48, 13, "商品类目");
    row("commissionLabel", 6, 81, 48, 13, "佣金比率");
    row("commissionDash", 132, 81, 10, 13, "—");
    row("commissionUnit", 222, 81, 11, 13, "%");
    row("promotionLabel", 6, 118, 48, 13, "30天推广");
    row("promotionDash", 132, 118, 10, 13, "—");
    row("promotionUnit", 222, 118, 12, 13, "个");
    row("priceLabel", 6, 156, 48, 13, "价格区间");
    row("priceDash", 132, 155, 10, 13, "—");
    row("priceUnit", 222, 155, 12, 13, "元");
    row("creditLabel", 6, 190, 48, 13, "卖家信用");
    row("creditDash", 131, 190, 10, 13, "—");
    row("locationLabel", 7, 225, 48, 13, "所在地区");
    row("pagesLabel", 6, 257, 48, 13, "搜索页数");
    row("pidLabel", 6, 291, 44, 13, "淘客 PID");
  }
  void labels() {
    QFETCH(QString, text);
    QFETCH(QRect, place);
    auto* label = Find<QLabel>(QTest::currentDataTag());
    QVERIFY(label);
    QCOMPARE(label->text(), text);
    QCOMPARE(label->geometry(), place);
  }

  void lists_data() {
    QTest::addColumn<int>("count");
    QTest::addColumn<QString>("firstItem");
    QTest::addColumn<int>("current");
    QTest::addColumn<int>("visible");
    QTest::newRow("categoryList") << 69 << U("所有分类") << 0 << 20;
    QTest::newRow("creditFrom") << 20 << U("⑤皇冠") << -1 << 14;
    QTest::newRow("creditTo") << 20 << U("⑤皇冠") << -1 << 14;
    QTest::newRow("locationList") << 62 << U("所有地区") << 0 << 18;
  }
  void lists() {
    QFETCH(int, count);
    QFETCH(QString, firstItem);
    QFETCH(int, current);
    QFETCH(int, visible);
    auto* list = Find<QComboBox>(QTest::currentDataTag());
    QVERIFY(list);
    QVERIFY(!list->isEditable());
    QCOMPARE(list->count(), count);
    QCOMPARE(list->itemText(0), firstItem);
    QCOMPARE(list->currentIndex(), current);
    QCOMPARE(list->maxVisibleItems(), visible);
    if (current < 0) QVERIFY(list->currentText().isEmpty());

    // Opened, the list shows exactly that many items and scrolls for the rest.
    list->showPopup();
    QAbstractItemView* view = list->view();
    QTRY_VERIFY(view->isVisible());
    const int rows = view->viewport()->height() / view->sizeHintForRow(0);
    list->hidePopup();
    QCOMPARE(rows, visible);
  }

  void creditItems() {
    for (const char* name : {"creditFrom", "creditTo"}) {
      auto* list = Find<QComboBox>(name);
      QVERIFY(list);
      QStringList items;
      for (int i = 0; i < list->count(); ++i) items << list->itemText(i);
      QStringList want;
      for (const char* item : kCreditItems) want << U(item);
      QCOMPARE(items, want);
    }
  }

  void spinBoxes_data() {
    QTest::addColumn<int>("minimum");
    QTest::addColumn<int>("maximum");
    QTest::addColumn<int>("value");
    QTest::newRow("commissionFrom") << 0 << 50 << 0;
    QTest::newRow("commissionTo") << 0 << 50 << 0;
    QTest::newRow("promotionFrom") << 0 << 999999 << 0;
    QTest::newRow("promotionTo") << 0 << 999999 << 0;
    QTest::newRow("priceFrom") << 0 << 999999 << 0;
    QTest::newRow("priceTo") << 0 << 999999999 << 0;
    QTest::newRow("pagesSpin") << 1 << 100 << 1;
  }
  void spinBoxes() {
    QFETCH(int, minimum);
    QFETCH(int, maximum);
    QFETCH(int, value);
    auto* spin = Find<QSpinBox>(QTest::currentDataTag());
    QVERIFY(spin);
    QCOMPARE(spin->minimum(), minimum);
    QCOMPARE(spin->maximum(), maximum);
    QCOMPARE(spin->value(), value);
    QCOMPARE(spin->singleStep(), 1);
    // The arrows step by one and stop at the limits.
    spin->setFocus();
    QTest::keyClick(spin, Qt::Key_Up);
    QCOMPARE(spin->value(), value + 1);
    QTest::keyClick(spin, Qt::Key_Down);
    QTest::keyClick(spin, Qt::Key_Down);
    QCOMPARE(spin->value(), minimum);
    spin->setValue(maximum);
    QTest::keyClick(spin, Qt::Key_Up);
    QCOMPARE(spin->value(), maximum);
  }

  void spinBoxTyping_data() {
    QTest::addColumn<QString>("box");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("value");
    QTest::newRow("in range") << U("commissionFrom") << U("37") << 37;
    QTest::newRow("above the limit comes to it") << U("commissionFrom") << U("57") << 50;
    QTest::newRow("far above the limit") << U("priceTo") << U("1234567890") << 999999999;
    QTest::newRow("below the lowest comes to it") << U("pagesSpin") << U("0") << 1;
    QTest::newRow("emptied reads as lowest") << U("pagesSpin") << QString() << 1;
    QTest::newRow("emptied reads as zero") << U("promotionFrom") << QString() << 0;
    QTest::newRow("letters are not typed") << U("promotionTo") << U("4x2") << 42;
    QTest::newRow("leading zeros") << U("priceFrom") << U("007") << 7;
  }
  void spinBoxTyping() {
    QFETCH(QString, box);
    QFETCH(QString, typed);
    QFETCH(int, value);
    auto* spin = Find<QSpinBox>(box.toUtf8().constData());
    QVERIFY(spin);
    spin->setValue(spin->minimum() + 5);
    spin->setFocus();
    QTRY_VERIFY(HasFocus(box.toUtf8().constData()));
    QTest::keyClick(spin, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(spin, Qt::Key_Delete);
    QTest::keyClicks(spin, typed);
    // Leaving the box settles the value.
    Find("keywordEdit")->setFocus();
    QTRY_VERIFY(HasFocus("keywordEdit"));
    QCOMPARE(spin->value(), value);
    QCOMPARE(spin->text(), QString::number(value));
  }

  void resultTable() {
    QTableView* table = Table();
    QVERIFY(table);
    QStringList captions;
    for (int c = 0; c < table->model()->columnCount(); ++c)
      captions << table->model()->headerData(c, Qt::Horizontal).toString();
    QCOMPARE(captions, QStringList({U("序号"), U("标题"), U("价格"), U("图片"), U("推广链接"),
                                    U("卖家"), U("信用"), U("所在地"), U("店铺链接")}));
    // The seller columns start visible although the seller box starts clear.
    QCOMPARE(ColumnWidths(), QList<int>({40, 170, 60, 170, 207, 76, 76, 76, 76}));
    QVERIFY(table->showGrid());
    QCOMPARE(table->selectionBehavior(), QAbstractItemView::SelectRows);
    QCOMPARE(table->editTriggers(), QAbstractItemView::NoEditTriggers);
    QVERIFY(!table->verticalHeader()->isVisible());
  }

  void tabOrder() {
    QWidget* first = Find(kTabOrder[0]);
    first->setFocus();
    QTRY_VERIFY(HasFocus(kTabOrder[0]));
    // Pause and Stop are disabled at start-up, so Tab passes over them.
    for (size_t i = 1; i < std::size(kTabOrder); ++i) {
      if (!Find(kTabOrder[i])->isEnabled()) continue;
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
      QVERIFY2(HasFocus(kTabOrder[i]), kTabOrder[i]);
    }
    // With every control enabled, each one is in the chain.
    window_->SetInputsEnabled(true);
    Find("pauseButton")->setEnabled(true);
    Find("stopButton")->setEnabled(true);
    first->setFocus();
    for (size_t i = 1; i < std::size(kTabOrder); ++i) {
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
      QVERIFY2(HasFocus(kTabOrder[i]), kTabOrder[i]);
    }
  }

  void pidFilter_data() {
    QTest::addColumn<QList<int>>("keys");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("beeps");
    using K = QList<int>;
    QTest::newRow("digits pass") << K{Qt::Key_1, Qt::Key_2, Qt::Key_3} << U("123") << 0;
    QTest::newRow("a letter beeps and is dropped") << K{Qt::Key_A} << QString() << 1;
    QTest::newRow("letters among digits")
        << K{Qt::Key_4, Qt::Key_X, Qt::Key_5, Qt::Key_Minus} << U("45") << 2;
    QTest::newRow("space") << K{Qt::Key_Space} << QString() << 1;
    QTest::newRow("backspace works") << K{Qt::Key_7, Qt::Key_8, Qt::Key_Backspace} << U("7") << 0;
    QTest::newRow("escape is a control character") << K{Qt::Key_Escape} << QString() << 1;
    QTest::newRow("moving is no character")
        << K{Qt::Key_9, Qt::Key_Left, Qt::Key_8} << U("89") << 0;
  }
  void pidFilter() {
    QFETCH(QList<int>, keys);
    QFETCH(QString, text);
    QFETCH(int, beeps);
    auto* pid = Find<QLineEdit>("pidEdit");
    pid->setFocus();
    for (int key : keys) QTest::keyClick(pid, static_cast<Qt::Key>(key));
    QCOMPARE(pid->text(), text);
    QCOMPARE(dialogs_.beeps, beeps);
  }

  void pidPaste_data() {
    QTest::addColumn<QString>("clipboard");
    QTest::addColumn<QString>("pid");  // what a paste leaves in the box; empty: no PID
    QTest::newRow("digits") << U("789") << U("789");
    QTest::newRow("digits between blanks") << U(" 26417937\n") << U("26417937");
    QTest::newRow("back end form") << U("mm_26417937_0_0") << U("26417937");
    QTest::newRow("back end form, capitals") << U("MM_26417937_12_34") << U("26417937");
    QTest::newRow("click link carrying it")
        << U("http://s.click.taobao.com/t_8?e=7HZ6jHQw&p=mm_26417937_0_0&n=19") << U("26417937");
    QTest::newRow("pid parameter") << U("http://u.alimama.com/x.htm?pid=4567&cat=0") << U("4567");
    QTest::newRow("twelve digits, the longest PID") << U("123456789012") << U("123456789012");
    QTest::newRow("thirteen digits") << U("1234567890123") << QString();
    QTest::newRow("back end form, too long") << U("mm_1234567890123_0_0") << QString();
    QTest::newRow("letters") << U("7a9") << QString();
    QTest::newRow("full-width digits") << U("７８９") << QString();
    QTest::newRow("back end form without digits") << U("mm_abc_0_0") << QString();
    QTest::newRow("digits inside words") << U("订单 26417937 已付") << QString();
    QTest::newRow("empty") << QString() << QString();
  }
  void pidPaste() {
    QFETCH(QString, clipboard);
    QFETCH(QString, pid);
    auto* box = Find<QLineEdit>("pidEdit");
    auto* status = Find<QLabel>("pidStatus");
    auto* menu = window_->findChild<QMenu*>(QStringLiteral("pidMenu"));
    QVERIFY(box && status && menu);
    QAction* paste_item = nullptr;
    for (QAction* action : menu->actions())
      if (action->text() == U("粘贴")) paste_item = action;
    QVERIFY(paste_item);
    box->setFocus();
    QApplication::clipboard()->setText(clipboard);

    // Every way of pasting, each one twice over what is in the box: Ctrl+V, Shift+Insert,
    // the box's menu. A PID replaces the whole box (no appending on the second paste);
    // without one the box stays as it was, a beep sounds and the status text says why.
    const std::function<void()> pastes[] = {
        [box] { QTest::keyClick(box, Qt::Key_V, Qt::ControlModifier); },
        [box] { QTest::keyClick(box, Qt::Key_Insert, Qt::ShiftModifier); },
        [paste_item] { paste_item->trigger(); },
    };
    int beeps = 0;
    for (const auto& paste : pastes) {
      box->setText(U("12"));
      box->setCursorPosition(1);
      for (int time = 0; time < 2; ++time) {
        paste();
        QCOMPARE(box->text(), pid.isEmpty() ? U("12") : pid);
        if (pid.isEmpty()) ++beeps;
        QCOMPARE(dialogs_.beeps, beeps);
        QCOMPARE(status->isVisible(), pid.isEmpty());
        if (pid.isEmpty())
          QVERIFY2(status->text().contains(U("剪贴板中没有 PID")), qPrintable(status->text()));
      }
      // Each paste is an edit: Ctrl+Z takes them back one by one to what was there.
      if (!pid.isEmpty()) {
        QTest::keyClick(box, Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(box->text(), pid);
        QTest::keyClick(box, Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(box->text(), U("12"));
      }
      // The next key clears the note.
      QTest::keyClick(box, Qt::Key_End);
      QVERIFY(!status->isVisible());
    }

    // Text from an input method is held to digits (and to the PID's length).
    box->setText(U("12"));
    box->end(false);
    QInputMethodEvent commit;
    commit.setCommitString(clipboard);
    QApplication::sendEvent(box, &commit);
    const bool digits = QRegularExpression(QStringLiteral("^[0-9]+$")).match(clipboard).hasMatch();
    QCOMPARE(box->text(), digits ? (U("12") + clipboard).left(12) : U("12"));
    QCOMPARE(dialogs_.beeps, beeps);
  }

  void pidEditing_data() {
    QTest::addColumn<QList<int>>("keys");
    QTest::addColumn<QString>("text");       // the box afterwards
    QTest::addColumn<QString>("clipboard");  // the clipboard afterwards
    using K = QList<int>;
    const int ctrl = Qt::ControlModifier;
    const int shift = Qt::ShiftModifier;
    QTest::newRow("select all and copy")
        << K{ctrl | Qt::Key_A, ctrl | Qt::Key_C} << U("26417937") << U("26417937");
    QTest::newRow("select all and cut")
        << K{ctrl | Qt::Key_A, ctrl | Qt::Key_X} << QString() << U("26417937");
    QTest::newRow("select all and type")
        << K{ctrl | Qt::Key_A, Qt::Key_5} << U("5") << U("untouched");
    QTest::newRow("cut, then undo") << K{ctrl | Qt::Key_A, ctrl | Qt::Key_X, ctrl | Qt::Key_Z}
                                    << U("26417937") << U("26417937");
    QTest::newRow("select with Shift")
        << K{Qt::Key_End, shift | Qt::Key_Left, shift | Qt::Key_Left, ctrl | Qt::Key_C}
        << U("26417937") << U("37");
    QTest::newRow("no more than twelve digits")
        << K{Qt::Key_End, Qt::Key_1, Qt::Key_2, Qt::Key_3, Qt::Key_4, Qt::Key_5}
        << U("264179371234") << U("untouched");
  }
  void pidEditing() {
    QFETCH(QList<int>, keys);
    QFETCH(QString, text);
    QFETCH(QString, clipboard);
    auto* box = Find<QLineEdit>("pidEdit");
    box->setFocus();
    box->setText(U("26417937"));
    box->setCursorPosition(0);
    QApplication::clipboard()->setText(U("untouched"));
    for (int key : keys)
      QTest::keyClick(box, static_cast<Qt::Key>(key & ~Qt::KeyboardModifierMask),
                      Qt::KeyboardModifiers(key & Qt::KeyboardModifierMask));
    QCOMPARE(box->text(), text);
    QCOMPARE(QApplication::clipboard()->text(), clipboard);
    QCOMPARE(dialogs_.beeps, 0);
    QCOMPARE(box->maxLength(), 12);
  }

  void pidContextMenu() {
    auto* pid = Find<QLineEdit>("pidEdit");
    auto* menu = window_->findChild<QMenu*>(QStringLiteral("pidMenu"));
    QVERIFY(menu);
    QVERIFY(!pid->acceptDrops());
    pid->setText(U("26417937"));
    pid->setSelection(0, 4);
    QApplication::clipboard()->setText(U("mm_555_0_0"));
    const QPoint at = pid->rect().center();
    QContextMenuEvent event(QContextMenuEvent::Mouse, at, pid->mapToGlobal(at));
    QApplication::sendEvent(pid, &event);
    QTRY_COMPARE(QApplication::activePopupWidget(), menu);
    QStringList items;
    QStringList enabled;
    for (QAction* action : menu->actions()) {
      if (action->isSeparator()) continue;
      items << action->text();
      if (action->isEnabled()) enabled << action->text();
    }
    QCOMPARE(items, QStringList({U("撤销"), U("重做"), U("剪切"), U("复制"), U("粘贴"), U("删除"),
                                 U("全选")}));
    QCOMPARE(enabled, QStringList({U("剪切"), U("复制"), U("粘贴"), U("删除"), U("全选")}));
    menu->close();
    for (QAction* action : menu->actions())
      if (action->text() == U("复制")) action->trigger();
    QCOMPARE(QApplication::clipboard()->text(), U("2641"));
  }

  void keywordHoldsOnlyGbkText() {
    auto* keyword = Find<QLineEdit>("keywordEdit");
    keyword->setFocus();
    // Chinese comes from an input method; Latin letters are typed.
    auto commit = [keyword](const QString& text) {
      QInputMethodEvent event;
      event.setCommitString(text);
      QApplication::sendEvent(keyword, &event);
    };
    commit(U("手机"));
    QTest::keyClicks(keyword, U(" abc"));
    QCOMPARE(keyword->text(), U("手机 abc"));
    // An emoji and Korean: GBK has no such characters, so they do not go in.
    commit(U("\U0001F600"));
    commit(U("한국"));
    keyword->insert(U("\U0001F600"));
    QCOMPARE(keyword->text(), U("手机 abc"));
  }

  void sellerColumnsSwitch() {
    ovrindle::ResultTableModel& model = window_->Model();
    AddRow(model, "连衣裙 2013新款", true);
    AddRow(model, "手机壳", false);
    QAbstractItemModel* shown = Table()->model();
    QCOMPARE(shown->rowCount(), 2);
    auto cells = [shown] {
      QStringList all;
      for (int r = 0; r < shown->rowCount(); ++r)
        for (int c = 0; c < shown->columnCount(); ++c) all << shown->index(r, c).data().toString();
      return all;
    };
    const QStringList before = cells();
    QCOMPARE(before.value(1), U("连衣裙 2013新款"));
    QCOMPARE(before.value(5), U("卖家"));
    QCOMPARE(before.value(9 + 5), U(" "));

    auto* box = Find<QCheckBox>("sellerBox");
    QTest::mouseClick(box, Qt::LeftButton);
    QVERIFY(box->isChecked());
    QCOMPARE(ColumnWidths(), QList<int>({40, 76, 76, 76, 76, 76, 76, 76, 76}));
    QCOMPARE(cells(), before);

    QTest::mouseClick(box, Qt::LeftButton);
    QVERIFY(!box->isChecked());
    QCOMPARE(ColumnWidths(), QList<int>({40, 170, 60, 170, 207, 0, 0, 0, 0}));
    QCOMPARE(cells(), before);

    // A column narrowed by hand is put back as well.
    Table()->setColumnWidth(2, 15);
    box->setFocus();
    QTest::keyClick(box, Qt::Key_Space);
    QVERIFY(box->isChecked());
    QCOMPARE(ColumnWidths(), QList<int>({40, 76, 76, 76, 76, 76, 76, 76, 76}));
  }

  void startWithoutPid_data() {
    QTest::addColumn<QString>("pid");
    QTest::addColumn<bool>("byEnter");
    QTest::newRow("empty, Start clicked") << QString() << false;
    QTest::newRow("only spaces, Start clicked") << U("   ") << false;
    QTest::newRow("only spaces and a tab, Start clicked") << U(" \t ") << false;
    QTest::newRow("empty, Enter in the keyword") << QString() << true;
  }
  void startWithoutPid() {
    QFETCH(QString, pid);
    QFETCH(bool, byEnter);
    Find<QLineEdit>("pidEdit")->setText(pid);
    Find<QLineEdit>("keywordEdit")->setText(U("  手机 "));
    if (byEnter) {
      Find("keywordEdit")->setFocus();
      QTest::keyClick(Find("keywordEdit"), Qt::Key_Return);
    } else {
      QTest::mouseClick(Find("startButton"), Qt::LeftButton);
    }
    QCOMPARE(dialogs_.boxes.size(), size_t{1});
    const Box& box = dialogs_.boxes[0];
    QCOMPARE(box.kind, Box::Information);
    QCOMPARE(box.owner, window_.get());
    QCOMPARE(box.caption, U("pid 呢"));
    QCOMPARE(box.text, U("麻烦你输入 PID，OK？"));
    QTRY_VERIFY(HasFocus("pidEdit"));
    // Nothing else: the fields keep their text and no run starts.
    QCOMPARE(Find<QLineEdit>("pidEdit")->text(), pid);
    QCOMPARE(Find<QLineEdit>("keywordEdit")->text(), U("  手机 "));
    QTest::qWait(50);
    ExpectIdle();
  }

  void endOfRunBoxes() {
    // A run that collects three rows, then one whose first page holds nothing.
    bool collects = true;
    window_->SetRunBody([&collects](const ovrindle::SearchCriteria&, ovrindle::RunControl&,
                                    ovrindle::RunObserver& o, const ovrindle::RunOptions&) {
      ovrindle::RunResult result;
      if (collects) {
        for (size_t row = 0; row < 3; ++row) {
          o.RowStarted({row, "1", {}});
          o.RowCompleted({row, "1", {}, RowOf("A", false, row), {}});
        }
        result.outcome = ovrindle::RunOutcome::Collected;
      } else {
        result.first_page_empty = true;
      }
      o.Finished(result);
      return result;
    });
    Find<QLineEdit>("pidEdit")->setText(U("26417937"));
    QTest::mouseClick(Find("startButton"), Qt::LeftButton);
    QTRY_COMPARE(dialogs_.boxes.size(), size_t{1});
    QCOMPARE(dialogs_.boxes[0].kind, Box::Information);
    QCOMPARE(dialogs_.boxes[0].owner, window_.get());
    QCOMPARE(dialogs_.boxes[0].caption, U("Ovrindle"));
    QCOMPARE(dialogs_.boxes[0].text, U("总共获取 3 条数据"));

    QTRY_VERIFY(!window_->RunActive());
    collects = false;
    QTest::mouseClick(Find("startButton"), Qt::LeftButton);
    // (After the question whether the three unexported rows may go.)
    QTRY_COMPARE(dialogs_.boxes.size(), size_t{3});
    QCOMPARE(dialogs_.boxes[2].caption, U("Ovrindle"));
    QCOMPARE(dialogs_.boxes[2].text,
             U("灰常抱歉，未能给你采集到数据，对此我表示深深的遗憾。杯具啊！！！"));
  }

  void saveDialogSettings() {
    auto* dialog = window_->findChild<QFileDialog*>(QStringLiteral("saveDialog"));
    QVERIFY(dialog);
    QCOMPARE(dialog->windowTitle(), U("导出文件"));
    QCOMPARE(dialog->acceptMode(), QFileDialog::AcceptSave);
    QCOMPARE(dialog->nameFilters(),
             QStringList({U("XML (*.xml)"), U("CSV (*.csv)"), U("JSON (*.json)"),
                          U("Excel 工作簿 (*.xlsx)"), U("CSV UTF-8 (*.csv)"),
                          U("JSON UTF-8 (*.json)"), U("XML UTF-8 (*.xml)")}));
    QCOMPARE(dialog->selectedNameFilter(), U("XML (*.xml)"));
    QCOMPARE(dialog->defaultSuffix(), U("xml"));
    QVERIFY(!dialog->testOption(QFileDialog::DontConfirmOverwrite));
    QVERIFY(!dialog->testOption(QFileDialog::ReadOnly));
    QVERIFY(dialog->isSizeGripEnabled());
    auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    QVERIFY(name);
    QCOMPARE(name->text(), U("taoke"));
  }

  void exportThroughDialog_data() {
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("written");
    QTest::addColumn<bool>("seller");
    QTest::addColumn<int>("format");
    QTest::addColumn<bool>("utf8");
    using F = ovrindle::ExportFormat;
    QTest::newRow("XML") << 0 << U("taoke") << U("taoke.xml") << false << int(F::Xml) << false;
    QTest::newRow("CSV") << 1 << U("taoke") << U("taoke.csv") << false << int(F::Csv) << false;
    QTest::newRow("JSON") << 2 << U("taoke") << U("taoke.json") << false << int(F::Json) << false;
    QTest::newRow("XML with seller") << 0 << U("s") << U("s.xml") << true << int(F::Xml) << false;
    QTest::newRow("CSV with seller") << 1 << U("s") << U("s.csv") << true << int(F::Csv) << false;
    QTest::newRow("JSON with seller")
        << 2 << U("s") << U("s.json") << true << int(F::Json) << false;
    QTest::newRow("CSV typed with .xml")
        << 1 << U("out.xml") << U("out.xml") << false << int(F::Csv) << false;
    QTest::newRow("JSON typed with .csv")
        << 2 << U("out.csv") << U("out.csv") << true << int(F::Json) << false;
    QTest::newRow("Chinese file name")
        << 0 << U("淘客 结果") << U("淘客 结果.xml") << false << int(F::Xml) << false;
    QTest::newRow("Excel") << 3 << U("taoke") << U("taoke.xlsx") << true << int(F::Xlsx) << true;
    QTest::newRow("CSV UTF-8") << 4 << U("taoke") << U("taoke.csv") << false << int(F::Csv) << true;
    QTest::newRow("JSON UTF-8") << 5 << U("taoke") << U("taoke.json") << true << int(F::Json)
                                << true;
    QTest::newRow("XML UTF-8") << 6 << U("taoke") << U("taoke.xml") << false << int(F::Xml) << true;
  }
  void exportThroughDialog() {
    QFETCH(int, type);
    QFETCH(QString, typed);
    QFETCH(QString, written);
    QFETCH(bool, seller);
    QFETCH(int, format);
    QFETCH(bool, utf8);
    // Rows collected without seller details: the seller box at export time decides.
    AddRow(window_->Model(), "连衣裙 & 短裙", false);
    AddRow(window_->Model(), "手机, 壳", false);
    if (seller) QTest::mouseClick(Find("sellerBox"), Qt::LeftButton);

    dialogs_.save = SaveAs(type, dir_->filePath(typed));
    QTest::mouseClick(Find("exportButton"), Qt::LeftButton);

    QCOMPARE(dialogs_.save_dialogs, 1);
    QCOMPARE(dialogs_.boxes.size(), size_t{1});
    // The saved text names the file, and offers its folder.
    QCOMPARE(dialogs_.boxes[0].text,
             U("保存完毕啦！！！！！\n") + QDir::toNativeSeparators(dir_->filePath(written)));
    QCOMPARE(dialogs_.boxes[0].kind, Box::Information);
    QCOMPARE(dialogs_.boxes[0].caption, U("Ovrindle"));
    QCOMPARE(dialogs_.actions, std::vector<QString>{U("打开文件夹")});
    QVERIFY(dialogs_.opened.empty());
    const auto expected = QByteArray::fromStdString(
        ExportBytes(window_->Model().table(), seller, static_cast<ovrindle::ExportFormat>(format),
                    utf8 ? ovrindle::ExportEncoding::Utf8 : ovrindle::ExportEncoding::Gbk));
    if (format == int(ovrindle::ExportFormat::Xlsx)) {
      // A workbook carries the time it was made, which may compress a few bytes shorter
      // or longer; the seller's columns add about a hundred.
      const QByteArray book = ReadFile(dir_->filePath(written));
      QCOMPARE(book.left(4), QByteArray("PK\x03\x04"));
      QVERIFY2(qAbs(book.size() - expected.size()) < 16, qPrintable(QString::number(book.size())));
    } else {
      QCOMPARE(ReadFile(dir_->filePath(written)), expected);
    }
    QCOMPARE(QDir(dir_->path()).entryList(QDir::Files | QDir::Hidden), QStringList{written});
  }

  void exportRemembersTypeAndName() {
    AddRow(window_->Model(), "A", false);
    auto* dialog = window_->findChild<QFileDialog*>(QStringLiteral("saveDialog"));
    dialogs_.save = SaveAs(1, dir_->filePath(U("first")));
    QTest::mouseClick(Find("exportButton"), Qt::LeftButton);
    QVERIFY(QFile::exists(dir_->filePath(U("first.csv"))));
    // The type chosen set the default extension, and the dialog keeps both.
    QCOMPARE(dialog->defaultSuffix(), U("csv"));
    QCOMPARE(dialog->selectedNameFilter(), U("CSV (*.csv)"));

    // Next time the user only presses Save: same type, same name.
    dialogs_.save = [](QFileDialog& d) {
      d.show();
      PressSave(d);
    };
    QFile::remove(dir_->filePath(U("first.csv")));
    QTest::mouseClick(Find("exportButton"), Qt::LeftButton);
    QCOMPARE(ReadFile(dir_->filePath(U("first.csv"))),
             QByteArray::fromStdString(
                 ExportBytes(window_->Model().table(), false, ovrindle::ExportFormat::Csv)));
    QCOMPARE(dialogs_.boxes.size(), size_t{2});
  }

  void exportWithEmptyTableSaysSo() {
    dialogs_.save = SaveAs(0, dir_->filePath(U("never")));
    QTest::mouseClick(Find("exportButton"), Qt::LeftButton);
    QCOMPARE(dialogs_.save_dialogs, 0);
    QCOMPARE(dialogs_.boxes.size(), size_t{1});
    QCOMPARE(dialogs_.boxes[0].kind, Box::Information);
    QCOMPARE(dialogs_.boxes[0].text, U("表格中还没有数据，没有可导出的内容。"));
    QVERIFY(QDir(dir_->path()).isEmpty());
  }

  void openFolderAfterSaving() {
    AddRow(window_->Model(), "A", false);
    dialogs_.save = SaveAs(0, dir_->filePath(U("sub")));
    dialogs_.take_action = true;
    QTest::mouseClick(Find("exportButton"), Qt::LeftButton);
    QVERIFY(QFile::exists(dir_->filePath(U("sub.xml"))));
    QCOMPARE(dialogs_.opened.size(), size_t{1});
    QCOMPARE(QDir(dialogs_.opened[0].toLocalFile()).canonicalPath(),
             QDir(dir_->path()).canonicalPath());
  }

  void exportTypeKeptBetweenRuns_data() {
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("suffix");
    QTest::newRow("CSV") << 1 << U("csv");
    QTest::newRow("Excel") << 3 << U("xlsx");
    QTest::newRow("XML UTF-8") << 6 << U("xml");
  }
  void exportTypeKeptBetweenRuns() {
    QFETCH(int, type);
    QFETCH(QString, suffix);
    AddRow(window_->Model(), "A", false);
    dialogs_.save = SaveAs(type, dir_->filePath(U("a")));
    QTest::mouseClick(Find("exportButton"), Qt::LeftButton);
    QVERIFY(QFile::exists(dir_->filePath(U("a.") + suffix)));

    // The next program run's dialog has that type chosen, its extension the default.
    NewWindow();
    auto* dialog = window_->findChild<QFileDialog*>(QStringLiteral("saveDialog"));
    QCOMPARE(dialog->selectedNameFilter(), dialog->nameFilters().value(type));
    QCOMPARE(dialog->defaultSuffix(), suffix);

    // A stored type that is no type falls back to XML.
    window_.reset();
    ovrindle::ProgramSettings()->setValue(QStringLiteral("export/type"), 99);
    NewWindow();
    dialog = window_->findChild<QFileDialog*>(QStringLiteral("saveDialog"));
    QCOMPARE(dialog->selectedNameFilter(), U("XML (*.xml)"));
  }

  void exportCancelled() {
    AddRow(window_->Model(), "A", false);
    dialogs_.save = nullptr;
    QTest::mouseClick(Find("exportButton"), Qt::LeftButton);
    QCOMPARE(dialogs_.save_dialogs, 1);
    QVERIFY(dialogs_.boxes.empty());
  }

  void exportFailureShowsReason() {
#ifdef _WIN32
    constexpr int kUnderAFile = ENOENT;  // Windows finds no such path
#else
    constexpr int kUnderAFile = ENOTDIR;
#endif
    AddRow(window_->Model(), "A", false);
    // A folder that is a file: nothing can be created under it.
    QFile blocker(dir_->filePath(U("plain-file")));
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.write("keep");
    blocker.close();
    dialogs_.save = SaveAs(0, dir_->filePath(U("plain-file/out.xml")));
    QTest::mouseClick(Find("exportButton"), Qt::LeftButton);
    QCOMPARE(dialogs_.boxes.size(), size_t{1});
    QCOMPARE(dialogs_.boxes[0].kind, Box::Error);
    QCOMPARE(dialogs_.boxes[0].owner, window_.get());
    QVERIFY2(dialogs_.boxes[0].text.contains(QString::fromLocal8Bit(std::strerror(kUnderAFile))),
             qPrintable(dialogs_.boxes[0].text));
    QCOMPARE(ReadFile(blocker.fileName()), QByteArray("keep"));
    QCOMPARE(window_->Model().rowCount(), 1);
  }

  void exportAsksBeforeOverwriting_data() {
    QTest::addColumn<bool>("replace");
    QTest::newRow("No keeps the file") << false;
    QTest::newRow("Yes replaces it") << true;
  }
  void exportAsksBeforeOverwriting() {
    QFETCH(bool, replace);
    AddRow(window_->Model(), "A", false);
    const QString path = dir_->filePath(U("old.xml"));
    QFile old(path);
    QVERIFY(old.open(QIODevice::WriteOnly));
    old.write("old");
    old.close();

    // The dialog's own question; answered as soon as it is up.
    QString question;
    QTimer::singleShot(0, this, [&] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      if (!box) return;
      question = box->text();
      box->button(replace ? QMessageBox::Yes : QMessageBox::No)->click();
    });
    dialogs_.save = SaveAs(0, path);
    QTest::mouseClick(Find("exportButton"), Qt::LeftButton);

    QVERIFY2(question.contains(U("old.xml")), qPrintable(question));
    if (replace) {
      QCOMPARE(ReadFile(path), QByteArray::fromStdString(ExportBytes(
                                   window_->Model().table(), false, ovrindle::ExportFormat::Xml)));
      QCOMPARE(dialogs_.boxes.size(), size_t{1});
    } else {
      QCOMPARE(ReadFile(path), QByteArray("old"));
      QVERIFY(dialogs_.boxes.empty());
    }
  }
};

int main(int argc, char* argv[]) {
  return ovrindle::test::RunGuiTest<WindowTest>(argc, argv);
}

#include "window_test.moc"
