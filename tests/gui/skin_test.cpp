// The skin's text and dialog buttons on the system the test runs on: the window, its boxes
// and its save dialog show Latin text in a sans-serif face (a family missing there must not
// fall back to a serif one), and on Windows their 确定, 保存 and 取消 buttons are no smaller
// than Windows makes a dialog button (75 by 23 pixels at 96 dots per inch), whatever the
// text. On Linux the buttons keep the size they have always had there.

#include <QDialog>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFontDatabase>
#include <QFontInfo>
#include <QMessageBox>
#include <QPushButton>
#include <QSysInfo>
#include <QtTest>
#include <memory>

#include "window_fixture.h"

using ovrindle::U;

namespace {

// A face is a serif one when its name says so; Qt's and the systems' serif defaults (Times,
// Times New Roman, DejaVu Serif, Liberation Serif, Noto Serif) all do.
bool SerifFamily(const QString& family) {
  return family.contains(QLatin1String("Serif"), Qt::CaseInsensitive) ||
         family.contains(QLatin1String("Times"), Qt::CaseInsensitive);
}

// Where the tested buttons are: a box as the dialogs seam makes them, a dialog of the
// window's own with a button row, or the window's save dialog.
enum class Holder { MessageBox, ButtonBox, SaveDialog };

}  // namespace

Q_DECLARE_METATYPE(Holder)

namespace ovrindle::test {

class SkinTest : public WindowFixture {
  Q_OBJECT

 private slots:
  void init() {
    FreshStart();
    NewWindow();
  }
  void cleanup() { CloseWindow(); }

  void windowTextIsSansSerif() {
    // (Qt's offscreen platform on Windows reads fonts from a folder of its own, which the
    // test programs do not have: nothing to resolve there.)
    if (QFontDatabase::families().isEmpty()) QSKIP("no fonts on this platform");
    const QString family = QFontInfo(window_->font()).family();
    QVERIFY2(!SerifFamily(family), qPrintable(family));
    QCOMPARE(QFontInfo(window_->font()).pixelSize(), 11);
  }

  void dialogButtons_data() {
    QTest::addColumn<Holder>("holder");
    QTest::addColumn<int>("which");  // the QDialogButtonBox::StandardButton
    QTest::addColumn<QString>("text");
    QTest::newRow("确定 of a box") << Holder::MessageBox << int(QDialogButtonBox::Ok) << U("确定");
    QTest::newRow("保存 of a box")
        << Holder::MessageBox << int(QDialogButtonBox::Save) << U("保存");
    QTest::newRow("取消 of a box")
        << Holder::MessageBox << int(QDialogButtonBox::Cancel) << U("取消");
    QTest::newRow("确定 of a dialog")
        << Holder::ButtonBox << int(QDialogButtonBox::Ok) << U("确定");
    QTest::newRow("保存 of the save dialog")
        << Holder::SaveDialog << int(QDialogButtonBox::Save) << U("保存");
  }
  void dialogButtons() {
    QFETCH(Holder, holder);
    QFETCH(int, which);
    QFETCH(QString, text);

    std::unique_ptr<QDialog> made;
    QDialog* dialog = nullptr;
    switch (holder) {
      case Holder::MessageBox:
        // As the dialogs seam makes its boxes: owned by the window.
        made = std::make_unique<QMessageBox>(
            QMessageBox::NoIcon, U("Ovrindle"), U("导出完毕"),
            QMessageBox::Ok | QMessageBox::Save | QMessageBox::Cancel, window_.get());
        break;
      case Holder::ButtonBox:
        made = std::make_unique<QDialog>(window_.get());
        new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, made.get());
        break;
      case Holder::SaveDialog:
        dialog = Find<QFileDialog>("saveDialog");
        QVERIFY(dialog);
        break;
    }
    if (made) dialog = made.get();
    dialog->show();
    QVERIFY(QTest::qWaitForWindowExposed(dialog));

    auto* buttons = dialog->findChild<QDialogButtonBox*>();
    QVERIFY(buttons);
    QPushButton* button = buttons->button(QDialogButtonBox::StandardButton(which));
    QVERIFY(button);
    // The save dialog's button also carries its key: 保存(&S).
    QVERIFY2(button->text().startsWith(text), qPrintable(button->text()));
    const QString family = QFontInfo(button->font()).family();
    QVERIFY2(!SerifFamily(family), qPrintable(family));
    const QString size = QStringLiteral("%1 x %2 pixels in %3")
                             .arg(button->width())
                             .arg(button->height())
                             .arg(family);
    dialog->hide();
    if (QSysInfo::productType() != QLatin1String("windows"))
      QSKIP("Windows' least button size is checked on Windows");
    QVERIFY2(button->width() >= 75 && button->height() >= 23, qPrintable(size));
  }
};

}  // namespace ovrindle::test

int main(int argc, char* argv[]) {
  return ovrindle::test::RunGuiTest<ovrindle::test::SkinTest>(argc, argv);
}

#include "skin_test.moc"
