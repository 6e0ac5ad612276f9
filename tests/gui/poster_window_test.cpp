// The table's picture commands against the demo site on a loopback port: 复制图文 puts the
// picture, HTML with the picture inline and the chat text on the clipboard; 复制海报 a poster
// of the size chosen in 采集选项, with the price before when the product cost more; 生成海报…
// writes a PNG poster for each selected row with a promotion link, named in the table's order, and
// counts the rest and the pictures that failed; 保存图片… writes the pictures' bytes as the site
// served them and counts those it could not fetch; the folders picked come back next time; a
// command chosen while a job runs offers to stop it.

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QTableView>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>

#include "demo_site.h"
#include "picture.h"
#include "poster/poster.h"
#include "poster/poster_batch.h"
#include "text/gbk.h"
#include "ui/clipboard_text.h"
#include "ui/main_window.h"
#include "ui/picture_job.h"
#include "ui/result_model.h"
#include "ui/run_options_dialog.h"
#include "window_fixture.h"

using ovrindle::U;
using ovrindle::test::Box;

namespace {

struct Product {
  const char* id;
  const char* title;
  const char* price;
  const char* picture;  // a path on the demo site; empty for a row without one
  const char* click;    // promotion link; blank for none
};

// Collected in this order.
const Product kProducts[] = {
    {"2200000101", "连衣裙 韩版修身 <显瘦> & 包邮", "128.00", "/bao/uploaded/i1/T1aaaa.jpg",
     "http://s.click.example/t?e=A&p=mm_1_0_0"},
    {"2200000102", "手机壳", "9.90", "/bao/uploaded/i2/T1bbbb.jpg", " "},
    {"2200000103", "爱国者 移动电源", "59.00", "/bao/uploaded/i3/T1cccc.jpg",
     "http://s.click.example/t?e=C&p=mm_1_0_0"},
    {"2200000104", "T恤 男 短袖", "35.50", "", "http://s.click.example/t?e=D&p=mm_1_0_0"},
};

}  // namespace

class PosterWindowTest : public ovrindle::test::WindowFixture {
  Q_OBJECT

 private:
  QTableView* Table() { return Find<QTableView>("resultsView"); }
  QString Address(const char* path) {
    return QStringLiteral("http://%1%2").arg(QString::fromStdString(site_->address()), U(path));
  }
  void AddProducts() {
    ovrindle::ResultTableModel& model = window_->Model();
    for (const Product& p : kProducts) {
      ovrindle::ResultRow values;
      values.Sequence = std::to_string(model.rowCount() + 1);
      values.Cells = {ovrindle::Gbk(p.title),
                      p.price,
                      *p.picture ? Address(p.picture).toStdString() : std::string(" "),
                      p.click,
                      ovrindle::Gbk("数码之家"),
                      "12",
                      ovrindle::Gbk("杭州"),
                      " "};
      model.AppendRow(values, p.id);
    }
  }
  // Selects the shown rows and right-clicks the first; the menu that pops up.
  QMenu* OpenMenu(const QList<int>& rows) {
    QTableView* table = Table();
    table->clearSelection();
    for (int row : rows)
      table->selectionModel()->select(table->model()->index(row, 0),
                                      QItemSelectionModel::Select | QItemSelectionModel::Rows);
    const QPoint at = table->visualRect(table->model()->index(rows.front(), 1)).center();
    QContextMenuEvent event(QContextMenuEvent::Mouse, at, table->viewport()->mapToGlobal(at));
    QApplication::sendEvent(table->viewport(), &event);
    return qobject_cast<QMenu*>(QApplication::activePopupWidget());
  }
  // Chooses the command in the menu over `rows` and waits for its job's end.
  void Choose(const char* command, const QList<int>& rows) {
    QMenu* menu = OpenMenu(rows);
    QVERIFY(menu);
    auto* action = menu->findChild<QAction*>(QString::fromLatin1(command));
    QVERIFY2(action && action->isEnabled(), command);
    menu->close();
    action->trigger();
    QTRY_VERIFY_WITH_TIMEOUT(!Job().Running(), 30'000);
  }
  ovrindle::PictureJob& Job() { return *window_->findChild<ovrindle::PictureJob*>(); }
  // The folder dialog picks `folder`.
  void PickFolder(const QString& folder) {
    dialogs_.save = [folder](QFileDialog& dialog) {
      dialog.setDirectory(folder);
      dialog.selectFile(folder);
      static_cast<QDialog&>(dialog).accept();
    };
  }
  QStringList Texts() {
    QStringList texts;
    for (const Box& box : dialogs_.boxes) texts << box.text;
    return texts;
  }
  QStringList Files(const QString& folder) {
    return QDir(folder).entryList(QDir::Files, QDir::Name);
  }

  std::unique_ptr<ovrindle::demo::DemoSite> site_;

 private slots:
  void init() {
    FreshStart();
    site_ = std::make_unique<ovrindle::demo::DemoSite>();
    QVERIFY2(site_->Start(), site_->error().c_str());
    NewWindow(site_->settings());
    AddProducts();
  }
  void cleanup() {
    CloseWindow();
    site_.reset();
  }

  void menuEntries() {
    QMenu* menu = OpenMenu({0});
    QVERIFY(menu);
    QStringList items;
    for (QAction* action : menu->actions())
      if (!action->isSeparator()) items << action->text();
    const qsizetype chat = items.indexOf(U("复制为推广文案"));
    QVERIFY(chat >= 0);
    QCOMPARE(items.mid(chat + 1, 4),
             QStringList({U("生成海报…"), U("复制海报"), U("复制图文"), U("保存图片…")}));
    // 复制海报 and 复制图文 want a row with a promotion link.
    menu->close();
    menu = OpenMenu({1});
    QVERIFY(!menu->findChild<QAction*>(QStringLiteral("CopyPoster"))->isEnabled());
    QVERIFY(!menu->findChild<QAction*>(QStringLiteral("CopyPictureAndText"))->isEnabled());
    QVERIFY(menu->findChild<QAction*>(QStringLiteral("GeneratePosters"))->isEnabled());
  }

  void copyPictureAndText_data() {
    QTest::addColumn<int>("row");
    QTest::addColumn<int>("status");  // the picture's answer; 0 for the picture itself
    QTest::newRow("picture") << 0 << 0;
    QTest::newRow("picture missing") << 2 << 404;
    QTest::newRow("no picture address") << 3 << 0;
  }
  void copyPictureAndText() {
    QFETCH(int, row);
    QFETCH(int, status);
    if (status != 0) {
      ovrindle::demo::Faults faults;
      faults.status[kProducts[row].picture] = status;
      site_->SetFaults(faults);
    }
    Choose("CopyPictureAndText", {row});
    const QString text =
        ovrindle::RowsAsChatText(window_->Model(), {row}, ovrindle::DefaultChatTemplate()).text;
    QVERIFY(text.contains(U(kProducts[row].click)));
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    QVERIFY(data);
    QCOMPARE(data->text(), text);
    const QString html = data->html();
    // The title's < and & are escaped, the lines apart.
    QVERIFY2(html.contains(text.toHtmlEscaped().replace(u'\n', QStringLiteral("<br>\n"))),
             qPrintable(html));
    const bool pictured = status == 0 && *kProducts[row].picture;
    QCOMPARE(data->hasImage(), pictured);
    QCOMPARE(html.contains(QStringLiteral("<img src=\"data:image/png;base64,")), pictured);
    if (pictured) {
      const QImage image = qvariant_cast<QImage>(data->imageData());
      QCOMPARE(image.size(), QSize(ovrindle::demo::kPictureSide, ovrindle::demo::kPictureSide));
      QVERIFY(dialogs_.boxes.empty());
    } else {
      // Why the picture is missing.
      QCOMPARE(dialogs_.boxes.size(), size_t{1});
      QVERIFY2(dialogs_.boxes[0].text.contains(status ? U("HTTP 404") : U("没有图片地址")),
               qPrintable(dialogs_.boxes[0].text));
    }
  }

  void copyPoster_data() {
    QTest::addColumn<int>("size");  // the choice in 采集选项
    QTest::addColumn<QSize>("poster");
    QTest::newRow("750×1000") << 0 << QSize(750, 1000);
    QTest::newRow("1080×1440") << 1 << QSize(1080, 1440);
  }
  void copyPoster() {
    QFETCH(int, size);
    QFETCH(QSize, poster);
    // The choice in 采集选项, kept in the settings.
    dialogs_.answer = [size](QDialog& dialog) {
      dialog.findChild<QComboBox*>(QStringLiteral("posterSize"))->setCurrentIndex(size);
      dialog.accept();
    };
    window_->EditRunOptions();
    QCOMPARE(ovrindle::LoadPosterLayout(*ovrindle::ProgramSettings()).width, poster.width());
    Choose("CopyPoster", {2});
    QCOMPARE(QGuiApplication::clipboard()->image().size(), poster);
    QVERIFY(dialogs_.boxes.empty());
  }

  void posterPriceBefore_data() {
    QTest::addColumn<QString>("previous");  // the price the last earlier run saw
    QTest::addColumn<QString>("shown");     // the price before the poster shows
    QTest::newRow("cheaper now") << U("139.00") << U("139.00");
    QTest::newRow("dearer now") << U("99.00") << QString();
    QTest::newRow("new product") << QString() << QString();
  }
  void posterPriceBefore() {
    QFETCH(QString, previous);
    QFETCH(QString, shown);
    ovrindle::RowMark mark;
    mark.previous_price = previous.toStdString();
    mark.lowest_price = "99.00";
    window_->Model().SetMark(0, mark);
    Choose("CopyPoster", {0});
    // The poster as drawn from the row, with the price struck through only when it was higher.
    ovrindle::PostItem item{window_->Model().rows()[0].values, shown.toStdString(), "99.00"};
    const QImage expected = ovrindle::DrawPoster(
        item, QByteArray::fromStdString(ovrindle::demo::PictureFor(kProducts[0].picture)), {});
    QCOMPARE(QGuiApplication::clipboard()->image().convertToFormat(expected.format()), expected);
  }

  void posterChoiceKept() {
    ovrindle::PosterLayout layout;
    QCOMPARE(ovrindle::LoadPosterLayout(*ovrindle::ProgramSettings()).show_shop, true);
    dialogs_.answer = [](QDialog& dialog) {
      dialog.findChild<QComboBox*>(QStringLiteral("posterSize"))->setCurrentIndex(1);
      dialog.findChild<QCheckBox*>(QStringLiteral("posterShowShop"))->setChecked(false);
      dialog.accept();
    };
    window_->EditRunOptions();
    layout = ovrindle::LoadPosterLayout(*ovrindle::ProgramSettings());
    QCOMPARE(QSize(layout.width, layout.height), QSize(1080, 1440));
    QVERIFY(!layout.show_shop);
    // The dialog shows the choice kept, and 恢复默认 brings back 750×1000 with the shop.
    dialogs_.answer = [](QDialog& dialog) {
      QCOMPARE(dialog.findChild<QComboBox*>(QStringLiteral("posterSize"))->currentIndex(), 1);
      QVERIFY(!dialog.findChild<QCheckBox*>(QStringLiteral("posterShowShop"))->isChecked());
      dialog.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::RestoreDefaults)->click();
      dialog.accept();
    };
    window_->EditRunOptions();
    layout = ovrindle::LoadPosterLayout(*ovrindle::ProgramSettings());
    QCOMPARE(QSize(layout.width, layout.height), QSize(750, 1000));
    QVERIFY(layout.show_shop);
  }

  void generatePosters_data() {
    QTest::addColumn<QList<int>>("rows");
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<QString>("count");
    auto name = [](int row) {
      return QString::fromStdString(ovrindle::PosterFileName(size_t(row) + 1, kProducts[row].id));
    };
    QTest::newRow("all rows") << QList<int>{0, 1, 2, 3} << QStringList{name(0), name(2), name(3)}
                              << QString::fromStdString(
                                     ovrindle::PosterCountText({3, 1, 1, {"没有图片地址"}, {}}));
    QTest::newRow("rows with links")
        << QList<int>{0, 2} << QStringList{name(0), name(2)}
        << QString::fromStdString(ovrindle::PosterCountText({2, 0, 0, {}, {}}));
  }
  void generatePosters() {
    QFETCH(QList<int>, rows);
    QFETCH(QStringList, files);
    QFETCH(QString, count);
    QTemporaryDir folder;
    PickFolder(folder.path());
    Choose("GeneratePosters", rows);
    QCOMPARE(Files(folder.path()), files);
    for (const QString& file : files) {
      const QImage poster(QDir(folder.path()).filePath(file));
      QCOMPARE(poster.size(), QSize(750, 1000));
    }
    QCOMPARE(Texts(), QStringList{count});
  }

  void savePictures_data() {
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QString>("count");
    QTest::newRow("all there") << QString() << U("图片 3 张已保存（1 张未能获取：没有图片地址）");
    QTest::newRow("one missing") << U("404")
                                 << U("图片 2 张已保存（2 张未能获取：HTTP 404；没有图片地址）");
    QTest::newRow("one cut short")
        << U("cut") << U("图片 2 张已保存（2 张未能获取：连接中断；没有图片地址）");
  }
  void savePictures() {
    QFETCH(QString, fault);
    QFETCH(QString, count);
    ovrindle::demo::Faults faults;
    const char* failing = kProducts[2].picture;
    if (fault == u"404") faults.status[failing] = 404;
    if (fault == u"cut") faults.cut_body.insert(failing);
    site_->SetFaults(faults);
    QTemporaryDir folder;
    PickFolder(folder.path());
    Choose("SavePictures", {0, 1, 2, 3});
    QCOMPARE(Texts(), QStringList{count});
    QStringList expected;
    for (int row : {0, 1, 2}) {
      if (row == 2 && !fault.isEmpty()) continue;
      const QString name = QStringLiteral("%1-%2.bmp")
                               .arg(row + 1, 4, 10, QLatin1Char('0'))
                               .arg(U(kProducts[row].id));
      expected << name;
      // The bytes as the site serves them.
      QCOMPARE(ovrindle::test::ReadFile(QDir(folder.path()).filePath(name)),
               QByteArray::fromStdString(ovrindle::demo::PictureFor(kProducts[row].picture)));
    }
    QCOMPARE(Files(folder.path()), expected);
  }

  void folderKept() {
    QTemporaryDir first;
    PickFolder(first.path());
    Choose("SavePictures", {0});
    // The next time the dialog opens in the folder picked before, also after a restart.
    NewWindow(site_->settings());
    AddProducts();
    QString shown;
    dialogs_.save = [&shown](QFileDialog& dialog) { shown = dialog.directory().absolutePath(); };
    QMenu* menu = OpenMenu({0});
    auto* save = menu->findChild<QAction*>(QStringLiteral("SavePictures"));
    menu->close();
    save->trigger();
    QCOMPARE(shown, QDir(first.path()).absolutePath());
    // The posters' folder is a folder of its own.
    menu = OpenMenu({0});
    auto* generate = menu->findChild<QAction*>(QStringLiteral("GeneratePosters"));
    menu->close();
    generate->trigger();
    QVERIFY(shown != QDir(first.path()).absolutePath());
    QVERIFY(!Job().Running());
  }

  void stopWhileRunning_data() {
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("doing");  // what the progress and the question say
    QTest::addColumn<bool>("stop");
    QTest::addColumn<QString>("told");  // the box after the stop
    const QString saved = U("已停止。图片 0 张已保存");
    const QString posters = U("已停止。") + QString::fromStdString(ovrindle::PosterCountText({}));
    QTest::newRow("pictures stopped") << U("SavePictures") << U("正在保存图片") << true << saved;
    QTest::newRow("pictures kept going")
        << U("SavePictures") << U("正在保存图片") << false << QString();
    QTest::newRow("posters stopped")
        << U("GeneratePosters") << U("正在生成海报") << true << posters;
    QTest::newRow("posters kept going")
        << U("GeneratePosters") << U("正在生成海报") << false << QString();
  }
  void stopWhileRunning() {
    QFETCH(QString, command);
    QFETCH(QString, doing);
    QFETCH(bool, stop);
    QFETCH(QString, told);
    // The picture is held until the site lets go of it.
    ovrindle::demo::Faults faults;
    faults.silent.insert(kProducts[0].picture);
    site_->SetFaults(faults);
    QTemporaryDir folder;
    PickFolder(folder.path());
    QMenu* menu = OpenMenu({0});
    auto* start = menu->findChild<QAction*>(command);
    menu->close();
    start->trigger();
    QVERIFY(Job().Running());
    QVERIFY(Find("PictureJobProgressText")->isVisible());
    QCOMPARE(Find<QLabel>("PictureJobProgressText")->text(), doing + U(" 0/1"));
    // Any of the commands, chosen again, asks whether to stop.
    dialogs_.answer_yes = stop;
    menu = OpenMenu({0});
    auto* copy = menu->findChild<QAction*>(QStringLiteral("CopyPictureAndText"));
    QVERIFY(copy->isEnabled());
    menu->close();
    copy->trigger();
    QCOMPARE(dialogs_.boxes.size(), size_t{1});
    QCOMPARE(dialogs_.boxes[0].kind, Box::Question);
    QCOMPARE(dialogs_.boxes[0].text, doing + U("，要停止吗？"));
    if (stop) {
      QTRY_VERIFY(!Job().Running());
      QCOMPARE(dialogs_.boxes.back().text, told);
      QVERIFY(!Find("PictureJobProgressText")->isVisible());
    } else {
      QVERIFY(Job().Running());
    }
    // Closing the window while the picture is awaited ends the job without a wait.
    QVERIFY(Files(folder.path()).isEmpty());
  }
};

int main(int argc, char* argv[]) {
  return ovrindle::test::RunGuiTest<PosterWindowTest>(argc, argv);
}

#include "poster_window_test.moc"
