// Pictures for the picture column's tooltip, fetched from the demo site on a loopback port:
// a picture arrives scaled to tooltip size and is fetched only once; a missing one, a too
// large answer and an answer that is no picture fail with a reason; the fetcher lets go of
// a silent server when it goes. And in the window: hovering over a picture cell shows the
// picture.

#include "picture.h"

#include <QApplication>
#include <QHelpEvent>
#include <QLabel>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTableView>
#include <QtTest>
#include <memory>

#include "demo_site.h"
#include "ui/main_window.h"
#include "ui/picture_fetcher.h"
#include "ui/result_model.h"
#include "window_fixture.h"

using ovrindle::PictureFetcher;
using ovrindle::U;

namespace {

const char* const kPath = "/bao/uploaded/i1/T1abcdefghijklmn.jpg";

}  // namespace

class PictureTest : public ovrindle::test::WindowFixture {
  Q_OBJECT

 private:
  QString Address(const char* path) {
    return QStringLiteral("http://%1%2").arg(QString::fromStdString(site_->address()), U(path));
  }
  size_t Requests(const char* path) {
    size_t count = 0;
    for (const auto& request : site_->Requests()) count += request.path == path;
    return count;
  }

  std::unique_ptr<ovrindle::demo::DemoSite> site_;

 private slots:
  void init() {
    FreshStart();
    site_ = std::make_unique<ovrindle::demo::DemoSite>();
    QVERIFY2(site_->Start(), site_->error().c_str());
  }
  void cleanup() {
    CloseWindow();
    site_.reset();
  }

  void pictureIsFetchedOnce() {
    PictureFetcher fetcher;
    QSignalSpy done(&fetcher, &PictureFetcher::done);
    const QString url = Address(kPath);
    QCOMPARE(fetcher.StateOf(url), PictureFetcher::State::Unknown);
    fetcher.Request(url);
    QCOMPARE(fetcher.StateOf(url), PictureFetcher::State::Loading);
    fetcher.Request(url);  // already on its way
    QTRY_COMPARE(done.size(), 1);
    QCOMPARE(done[0][0].toString(), url);
    QCOMPARE(fetcher.StateOf(url), PictureFetcher::State::Ready);
    const QImage picture = fetcher.Picture(url);
    // The site's 160 x 160 picture fits the tooltip as it is.
    QCOMPARE(picture.size(), QSize(ovrindle::demo::kPictureSide, ovrindle::demo::kPictureSide));
    // The same address gives the same picture; another address another one.
    fetcher.Request(url);
    fetcher.Request(Address("/bao/uploaded/i2/T1zyxwvutsrqpon.jpg"));
    QTRY_COMPARE(done.size(), 2);
    QVERIFY(fetcher.Picture(Address("/bao/uploaded/i2/T1zyxwvutsrqpon.jpg")) != picture);
    QCOMPARE(Requests(kPath), size_t{1});
    QCOMPARE(fetcher.Picture(url), picture);
  }

  void failures_data() {
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QString>("reason");
    QTest::newRow("missing") << U("404") << U("HTTP 404");
    QTest::newRow("too large") << U("large") << U("图片太大");
    QTest::newRow("no picture") << U("html") << U("不是能显示的图片");
    // The run's own words for a failed fetch, never libcurl's English.
    QTest::newRow("cut short") << U("cut") << U("连接中断");
  }
  void failures() {
    QFETCH(QString, fault);
    QFETCH(QString, reason);
    ovrindle::demo::Faults faults;
    if (fault == u"404") faults.status[kPath] = 404;
    if (fault == u"large") faults.body[kPath] = std::string(PictureFetcher::kMaxBytes + 1, 'x');
    if (fault == u"html") faults.body[kPath] = "<html><body>no</body></html>";
    if (fault == u"cut") faults.cut_body.insert(kPath);
    site_->SetFaults(faults);
    PictureFetcher fetcher;
    QSignalSpy done(&fetcher, &PictureFetcher::done);
    const QString url = Address(kPath);
    fetcher.Request(url);
    QTRY_COMPARE(done.size(), 1);
    QCOMPARE(fetcher.StateOf(url), PictureFetcher::State::Failed);
    QVERIFY(fetcher.Picture(url).isNull());
    QVERIFY2(fetcher.Failure(url).startsWith(reason), qPrintable(fetcher.Failure(url)));
    // A failed picture is asked for again when wanted again.
    site_->SetFaults({});
    fetcher.Request(url);
    QTRY_COMPARE(done.size(), 2);
    QCOMPARE(fetcher.StateOf(url), PictureFetcher::State::Ready);
  }

  void lettingGoOfASilentServer() {
    ovrindle::demo::Faults faults;
    faults.silent.insert(kPath);
    site_->SetFaults(faults);
    auto fetcher = std::make_unique<PictureFetcher>();
    fetcher->Request(Address(kPath));
    QTRY_COMPARE(Requests(kPath), size_t{1});
    // Gone while the answer is awaited: no wait for the server.
    fetcher.reset();
    QCOMPARE(Requests(kPath), size_t{1});
  }

  void hoverShowsThePicture() {
    NewWindow(site_->settings());
    ovrindle::ResultTableModel& model = window_->Model();
    const std::string picture = Address(kPath).toStdString();
    model.AppendRow({{}, {"title", "1.00", picture, " ", " ", " ", " ", " "}});
    model.AppendRow({{}, {"title", "1.00", " ", " ", " ", " ", " ", " "}});

    auto* table = Find<QTableView>("resultsView");
    auto hover = [table](int row) {
      const QPoint at = table->visualRect(table->model()->index(row, 3)).center();
      QHelpEvent event(QEvent::ToolTip, at, table->viewport()->mapToGlobal(at));
      QApplication::sendEvent(table->viewport(), &event);
    };
    auto* tip = Find<QLabel>("pictureTip");
    QVERIFY(tip);
    hover(0);
    QVERIFY(tip->isVisible());  // at once, while the picture is on its way
    QTRY_VERIFY(!tip->pixmap().isNull());
    QCOMPARE(tip->pixmap().size(),
             QSize(ovrindle::demo::kPictureSide, ovrindle::demo::kPictureSide));

    // Moving off the cell hides it; hovering again shows it from memory.
    QTest::mouseMove(table->viewport(), table->visualRect(table->model()->index(1, 1)).center());
    QTRY_VERIFY(!tip->isVisible());
    hover(1);  // a cell without a picture address shows no picture
    QVERIFY(!tip->isVisible());
    hover(0);
    QVERIFY(tip->isVisible());
    QVERIFY(!tip->pixmap().isNull());
    QCOMPARE(Requests(kPath), size_t{1});
  }
};

int main(int argc, char* argv[]) {
  return ovrindle::test::RunGuiTest<PictureTest>(argc, argv);
}

#include "picture_test.moc"
