// Posters: the QR code read back by another reader (zbarimg) over links of every shape,
// the poster against its golden picture, the title's lines, the placeholder, the price
// before, the file names, and posters written into a folder from the demo site.

#include "poster/poster.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QTextBoundaryFinder>
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "demo_site.h"
#include "poster/poster_batch.h"
#include "poster/poster_text.h"
#include "support/files.h"
#include "support/named_cases.h"
#include "support/qr_reader.h"
#include "text/gbk.h"

namespace ovrindle {
namespace {

using testing_support::PrintTo;
using testing_support::ReadQrCode;
using testing_support::TempDir;
namespace fs = std::filesystem;

// A row as the run gives it: GBK cells and the library's price before.
PostItem Item(const std::string& title, const std::string& price, const std::string& link,
              const std::string& before = "", const std::string& seller = "小店") {
  PostItem item;
  item.row.Sequence = "1";
  // The link goes through Gbk too, unlike the price, so that a link with Chinese text can be
  // tested: the poster has to turn it back into UTF-8 before it makes the code.
  item.row.Cells = {Gbk(title),  price,  "http://img/1.jpg", Gbk(link),
                    Gbk(seller), "1234", Gbk("浙江 杭州"),   "http://shop/1"};
  item.price_before = before;
  return item;
}

// A product picture's bytes: a fixed drawing, encoded as `format`.
QByteArray Picture(const char* format = "PNG") {
  // No channel leaves 0..255: red runs from 40 to 199 and green from 200 down to 81. The colours
  // change from pixel to pixel, so the drawing can't be taken for the placeholder's flat grey.
  QImage image(160, 120, QImage::Format_RGB32);
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x)
      image.setPixel(x, y, qRgb(40 + x, 200 - y, (x * y) % 256));
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, format);
  return bytes;
}

// PNG keeps the pixels exactly, so the reader sees what was drawn. The check is an EXPECT because
// ASSERT macros work only in functions that return void.
fs::path Saved(const QImage& image, const TempDir& dir, const std::string& name) {
  const fs::path path = dir / name;
  EXPECT_TRUE(image.save(QString::fromStdString(path.string()), "PNG"));
  return path;
}

// ---- QR codes -----------------------------------------------------------------------------

struct LinkCase {
  const char* name;
  std::string link;
};

class QrLinkTest : public testing::TestWithParam<LinkCase> {};

// The code alone and on a poster, at the poster's own size, read back to the very bytes.
TEST_P(QrLinkTest, ReadsBackExactly) {
  const std::string& link = GetParam().link;
  TempDir dir("qr");
  const QImage code = QrCodeImage(link, 3);
  // Stops here on a null image, which could not be saved, instead of failing later in the reader
  // with a less clear message.
  ASSERT_FALSE(code.isNull());
  EXPECT_EQ(ReadQrCode(Saved(code, dir, "code.png")), link);
  // On the poster the reader has to find the code among the picture, the title and the prices, so
  // this also covers its size and the space around it.
  const QImage poster = DrawPoster(Item("商品", "89.00", link), Picture(), PosterLayout{});
  EXPECT_EQ(ReadQrCode(Saved(poster, dir, "poster.png")), link);
}

// The first part has 34 bytes and each turn adds 20, so the loop ends after 14 turns with 314
// bytes, the first length not below 300.
std::string LongLink() {
  std::string link = "http://s.click.taobao.com/t_js?tu=";
  while (link.size() < 300) link += "abcdefghij0123456789";
  return link;
}

// The links must come back byte for byte: escapes such as %2B stay undecoded, the empty parameter
// in "&&" stays, and the Chinese text returns as UTF-8 although the row held it as GBK.
INSTANTIATE_TEST_SUITE_P(
    Links, QrLinkTest,
    testing::Values(
        LinkCase{"Short", "http://s.click.taobao.com/t?e=m%3D2"}, LinkCase{"Long300", LongLink()},
        LinkCase{"EndsInPid", "http://s.click.taobao.com/t_8?p=mm_26417937_0_0&n=1&pid=26417937"},
        LinkCase{"Ampersands", "http://item.taobao.com/item.htm?id=1&a=b&c=d&&e="},
        LinkCase{"PercentEscapes", "http://s.click.taobao.com/t?e=%E5%8C%85%E9%82%AE%2B%25%20x"},
        LinkCase{"Utf8Text", "http://example.com/包邮?q=女装"}),
    testing_support::CaseName());

// A null image is how QrCodeImage tells each failure: no text, a size of 0, or a text too long for
// any code.
TEST(QrCodeTest, NullWhenItCannotBeEncoded) {
  EXPECT_TRUE(QrCodeImage("", 4).isNull());
  EXPECT_TRUE(QrCodeImage("http://x", 0).isNull());
  // Beyond the largest code (2953 bytes at level L, fewer at M).
  EXPECT_TRUE(QrCodeImage(std::string(3000, 'a'), 1).isNull());
}

// ---- the poster ---------------------------------------------------------------------------

// The share of pixels that differ by more than `tolerance` in a channel (antialiasing and
// the font's rasteriser may move an edge by a shade).
double DifferentShare(const QImage& a, const QImage& b, int tolerance) {
  // Pictures of different sizes count as wholly different, so a limit on the share fails, and the
  // loops below never read outside the smaller one.
  if (a.size() != b.size()) return 1.0;
  // Both are brought to one format without alpha, so a picture loaded from a file compares by
  // colour alone, whatever format the loader chose.
  const QImage x = a.convertToFormat(QImage::Format_RGB32);
  const QImage y = b.convertToFormat(QImage::Format_RGB32);
  size_t differ = 0;
  for (int row = 0; row < x.height(); ++row)
    for (int col = 0; col < x.width(); ++col) {
      const QRgb p = x.pixel(col, row), q = y.pixel(col, row);
      // The comparison is strict: with a tolerance of 48 a channel off by 48 passes and one off by
      // 49 counts. With 0 the slightest change counts, which the tests for equal posters rely on.
      if (std::abs(qRed(p) - qRed(q)) > tolerance || std::abs(qGreen(p) - qGreen(q)) > tolerance ||
          std::abs(qBlue(p) - qBlue(q)) > tolerance)
        ++differ;
    }
  // The pictures must have pixels: two null images have equal sizes and would give 0/0.
  return static_cast<double>(differ) / (static_cast<double>(x.width()) * x.height());
}

// The golden poster: picture, a title wrapped over two lines, the price, the price before
// struck through, the shop, the code and its caption. OVRINDLE_UPDATE_GOLDEN=1 writes it
// anew (look at it before committing it).
TEST(PosterTest, MatchesGolden) {
  const QImage poster =
      DrawPoster(Item("夏季新款纯棉短袖T恤 男士宽松圆领半袖 包邮 多色可选 舒适透气", "89.00",
                      "http://s.click.taobao.com/t?e=m%3D2%26s%3Dabc&pid=mm_26417937_0_0", "129"),
                 Picture(), PosterLayout{});
  const QString golden = QStringLiteral(OVRINDLE_TESTS_DATA "/poster-golden.png");
  // Only the variable's presence is tested, so a value of 0 updates the picture too. The test then
  // goes on and compares against the file just written.
  if (std::getenv("OVRINDLE_UPDATE_GOLDEN")) {
    ASSERT_TRUE(poster.save(golden, "PNG"));
  }
  const QImage expected(golden);
  ASSERT_FALSE(expected.isNull()) << "missing " << golden.toStdString();
  // Fewer than 2 pixels in 1000 may differ by more than 48, which leaves room for shifted glyph
  // edges but not for a missing line of text.
  EXPECT_LT(DifferentShare(poster, expected, 48), 0.002);
}

TEST(PosterTest, LayoutSetsTheSize) {
  const QImage poster = DrawPoster(Item("商品", "1.00", "http://x/1"), {}, PosterLayout{600, 900});
  EXPECT_EQ(poster.size(), QSize(600, 900));
}

// The picture's square: its middle and a point near its corner.
QRgb PictureMiddle(const QImage& poster) {
  // The offsets belong to the default layout: the square starts 30 pixels from the top and 285 is
  // half its side. Posters of another size need other points.
  return poster.pixel(poster.width() / 2, 30 + 285);
}
QRgb PictureCorner(const QImage& poster) {
  return poster.pixel(90 + 10, 30 + 10);
}

// Missing, undecodable and cut-off pictures must all end in the very same poster.
TEST(PosterTest, NoOrUnreadablePictureGivesThePlaceholder) {
  const PostItem item = Item("商品", "1.00", "http://x/1");
  const QImage none = DrawPoster(item, {}, PosterLayout{});
  const QImage garbage = DrawPoster(item, QByteArray("not a picture at all"), PosterLayout{});
  // The first 40 bytes of a JPEG hold only part of its headers, so the format can be recognised
  // but there is no picture to decode.
  const QImage truncated = DrawPoster(item, Picture("JPG").left(40), PosterLayout{});
  const QImage real = DrawPoster(item, Picture("JPG"), PosterLayout{});
  EXPECT_EQ(PictureCorner(none), qRgb(0xEE, 0xEE, 0xEE));
  EXPECT_EQ(DifferentShare(none, garbage, 0), 0.0);
  EXPECT_EQ(DifferentShare(none, truncated, 0), 0.0);
  // Compared with the placeholder and not with a fixed colour, as JPEG and scaling change the
  // values of the drawing.
  EXPECT_NE(PictureMiddle(real), PictureMiddle(none));
}

struct BeforeCase {
  const char* name;
  std::string before;
  bool struck;  // the price before is drawn
};

class PriceBeforeTest : public testing::TestWithParam<BeforeCase> {};

// The two posters differ only in the price before, so a single changed pixel means it was drawn
// and none means it was left out.
TEST_P(PriceBeforeTest, DrawnOnlyWhenHigher) {
  const BeforeCase& c = GetParam();
  const QImage without = DrawPoster(Item("商品", "89.00", "http://x/1"), {}, PosterLayout{});
  const QImage with = DrawPoster(Item("商品", "89.00", "http://x/1", c.before), {}, PosterLayout{});
  EXPECT_EQ(DifferentShare(without, with, 0) > 0, c.struck);
}

// The prices are compared as numbers: "129" is higher than "89.00", although it would sort before
// it as text. The before price must be strictly higher, and text that is no number is treated like
// no price.
INSTANTIATE_TEST_SUITE_P(
    Prices, PriceBeforeTest,
    testing::Values(BeforeCase{"Higher", "129", true}, BeforeCase{"HigherByACent", "89.01", true},
                    BeforeCase{"Same", "89.00", false}, BeforeCase{"Lower", "50", false},
                    BeforeCase{"NotANumber", "abc", false}, BeforeCase{"None", "", false}),
    testing_support::CaseName());

// A blank seller must give the same poster as show_shop set to false, so no label or gap is left
// for an unknown shop.
TEST(PosterTest, ShopOnlyWhenAskedAndKnown) {
  const PostItem with_shop = Item("商品", "1.00", "http://x/1", "", "小店");
  PosterLayout no_shop;
  no_shop.show_shop = false;
  const QImage shown = DrawPoster(with_shop, {}, PosterLayout{});
  const QImage hidden = DrawPoster(with_shop, {}, no_shop);
  const QImage unknown =
      DrawPoster(Item("商品", "1.00", "http://x/1", "", " "), {}, PosterLayout{});
  EXPECT_GT(DifferentShare(shown, hidden, 0), 0);
  EXPECT_EQ(DifferentShare(hidden, unknown, 0), 0.0);
}

// ---- the title's lines --------------------------------------------------------------------

struct TitleCase {
  // Set elided when the title does not fit in three lines; the last line must then end in an
  // ellipsis.
  const char* name;
  QString title;
  bool elided;
};

class TitleLinesTest : public testing::TestWithParam<TitleCase> {};

// Text only, spaces aside: what the lines show against the title.
QString Bare(QString s) {
  // A line break swallows the space it falls on, so the joined lines can only be compared with the
  // title once spaces are gone from both.
  s.remove(QLatin1Char(' '));
  return s;
}

TEST_P(TitleLinesTest, LinesFitAndNeverCutACharacter) {
  const TitleCase& c = GetParam();
  // The poster's own font families, so that the widths measured here are those of real posters.
  QFont font;
  font.setFamilies(PosterFontFamilies());
  font.setPixelSize(28);
  constexpr int kWidth = 436;
  const QStringList lines = TitleLines(c.title, font, kWidth, 3);
  ASSERT_FALSE(lines.isEmpty());
  ASSERT_LE(lines.size(), 3);
  const QString ellipsis = QString(QChar(0x2026));
  QString shown;
  for (int i = 0; i < lines.size(); ++i) {
    // The width is taken before the ellipsis is removed, so the ellipsis has to fit in the line as
    // well.
    EXPECT_LE(QFontMetrics(font).horizontalAdvance(lines[i]), kWidth) << lines[i].toStdString();
    QString line = lines[i];
    if (i + 1 == lines.size() && c.elided) {
      ASSERT_TRUE(line.endsWith(ellipsis)) << line.toStdString();
      // The ellipsis is one UTF-16 unit, so one unit is chopped.
      line.chop(1);
    }
    shown += line;
  }
  const QString title = Bare(c.title);
  shown = Bare(shown);
  // A shortened title must show a true beginning of the title, with nothing skipped between lines.
  // One that fits must show all of it.
  if (c.elided) {
    ASSERT_LT(shown.size(), title.size());
    ASSERT_TRUE(title.startsWith(shown)) << shown.toStdString();
  } else {
    EXPECT_EQ(shown, title);
  }
  // Every place the text is cut (between lines, before the ellipsis) is a character's edge.
  QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, title);
  qsizetype at = 0;
  for (const QString& line : lines) {
    // Adds up the title's units shown so far, without the ellipsis: a last line "ab…" adds 2. The
    // sum is the cut's offset in the title without spaces, the same text the boundary finder
    // walks. In CombiningMarks, for example, each sum must be a multiple of 3.
    at += Bare(line).size() - (line.endsWith(ellipsis) && c.elided ? 1 : 0);
    graphemes.setPosition(at);
    EXPECT_TRUE(graphemes.isAtBoundary()) << "cut at " << at << " in " << c.title.toStdString();
  }
}

QString Repeat(const QString& s, int n) {
  QString r;
  for (int i = 0; i < n; ++i) r += s;
  return r;
}

// At 28 pixels a full-width character takes about 28, so a line of 436 holds some 15 and three
// lines about 45. LongChinese, with 7 x 12 = 84 characters, must therefore be shortened.
// LongLatinWord has 200 letters and no space, so it has to be broken inside the word.
INSTANTIATE_TEST_SUITE_P(
    Titles, TitleLinesTest,
    testing::Values(
        TitleCase{"Short", QStringLiteral("纯棉T恤"), false},
        TitleCase{"TwoLines", QStringLiteral("夏季新款纯棉短袖T恤 男士宽松圆领半袖 包邮 多色可选"),
                  false},
        TitleCase{"LongChinese", Repeat(QStringLiteral("包邮女装连衣裙"), 12), true},
        TitleCase{"LongLatinWord", Repeat(QStringLiteral("abcdefghij"), 20), true},
        // Each of these is one character of two UTF-16 units: never split.
        TitleCase{"SurrogatePairs",
                  Repeat(QString::fromUtf8("\xF0\xA0\x80\x80\xF0\x9F\x98\x80"), 40), true},
        // A letter with two combining marks: one character of three units.
        TitleCase{"CombiningMarks", Repeat(QString::fromUtf8("e\xCC\x81\xCC\xA3"), 120), true}),
    testing_support::CaseName());

// A title of blanks and a width with no room both give an empty list, which the caller must be
// ready for.
TEST(TitleLinesTest, BlankTitleGivesNoLine) {
  QFont font;
  font.setPixelSize(28);
  EXPECT_TRUE(TitleLines(QStringLiteral("  \t "), font, 400, 3).isEmpty());
  EXPECT_TRUE(TitleLines(QStringLiteral("商品"), font, 0, 3).isEmpty());
}

// ---- names and counts ---------------------------------------------------------------------

TEST(PosterFileNameTest, SortsInTheTablesOrder) {
  // The number is padded to four digits, and a longer one such as 12345 is written whole. Without
  // an id the dash goes too.
  EXPECT_EQ(PosterFileName(1, "123456"), "0001-123456.png");
  EXPECT_EQ(PosterFileName(12, "9"), "0012-9.png");
  EXPECT_EQ(PosterFileName(12345, "9"), "12345-9.png");
  EXPECT_EQ(PosterFileName(3, ""), "0003.png");
  // Slashes, the colon and dots each become one underscore, so ":.." turns into three and an id
  // can't lead into another folder.
  EXPECT_EQ(PosterFileName(2, "a/b\\c:..d"), "0002-a_b_c___d.png");
  // Without the padding "10-1" would sort before "9-999"; "0009" comes before "0010". The order
  // holds for rows 1 to 9999.
  EXPECT_LT(PosterFileName(9, "999"), PosterFileName(10, "1"));
}

struct CountCase {
  const char* name;
  // Filled in the order written, without link, placeholders, reasons for the missing pictures,
  // error.
  PosterCount count;
  std::string text;
};

class PosterCountTextTest : public testing::TestWithParam<CountCase> {};

TEST_P(PosterCountTextTest, Says) {
  EXPECT_EQ(PosterCountText(GetParam().count), GetParam().text);
}

// A bracket appears only when its count is above 0, with the missing links before the pictures. At
// most three reasons are listed: of a, b, c and d the text shows the first three and then "…".
INSTANTIATE_TEST_SUITE_P(
    Counts, PosterCountTextTest,
    testing::Values(CountCase{"All", {12, 0, 0, {}, {}}, "海报 12 张"},
                    CountCase{
                        "WithoutLink", {9, 3, 0, {}, {}}, "海报 9 张（3 条没有推广链接，未生成）"},
                    CountCase{"Placeholders",
                              {5, 0, 2, {"HTTP 404"}, {}},
                              "海报 5 张（2 张图片未能获取：HTTP 404，用了占位图）"},
                    CountCase{"Both",
                              {5, 1, 2, {"HTTP 404", "请求超时"}, {}},
                              "海报 5 张（1 条没有推广链接，未生成）（2 张图片未能获取：HTTP "
                              "404；请求超时，用了占位图）"},
                    CountCase{"ManyReasons",
                              {9, 0, 4, {"a", "b", "c", "d"}, {}},
                              "海报 9 张（4 张图片未能获取：a；b；c…，用了占位图）"}),
    testing_support::CaseName());

// ---- posters into a folder ----------------------------------------------------------------

constexpr const char* kFailingPicture = "/bao/uploaded/i1/missing.jpg";

class PosterBatchTest : public testing::Test {
 protected:
  void SetUp() override {
    demo::DemoSiteConfig config;
    // The site answers 404 for this one path. The fault goes into the configuration before the
    // site is built from it.
    config.faults.status[kFailingPicture] = 404;
    site_ = std::make_unique<demo::DemoSite>(config);
    // A fatal failure in SetUp keeps the test's body from running, so no test asks a site that did
    // not start.
    ASSERT_TRUE(site_->Start()) << site_->error();
  }

  PosterJob Job(const std::string& id, const std::string& link, const std::string& picture) {
    PosterJob job;
    job.item = Item("商品 " + id, "10.00", link);
    // Rows are numbered from 1 in the order Job is called, and the poster's file name starts with
    // this number.
    job.item.row.Sequence = std::to_string(++sequence_);
    job.item_id = id;
    // An empty picture stays an empty address; prefixing it would ask the site for its root page
    // instead.
    job.picture_url = picture.empty() ? "" : "http://" + site_->address() + picture;
    return job;
  }

  std::unique_ptr<demo::DemoSite> site_;
  size_t sequence_ = 0;
};

TEST_F(PosterBatchTest, WritesEachLinkedRowWithPlaceholdersCounted) {
  TempDir dir("posters");
  const fs::path folder = dir / "新文件夹" / "海报";  // made, with the folder above it
  // The calls in a braced list run from left to right, so the sequences 1 to 5 follow the order
  // written here.
  std::vector<PosterJob> jobs = {
      Job("101", "http://s.click.taobao.com/t?e=1&pid=mm_1_0_0", "/bao/uploaded/i1/a.jpg"),
      Job("102", " ", "/bao/uploaded/i1/b.jpg"),  // no link: no poster
      Job("103", "http://s.click.taobao.com/t?e=3", kFailingPicture),
      Job("104", "http://s.click.taobao.com/t?e=4", ""),  // no picture address
      Job("105", "http://s.click.taobao.com/t?e=5%20", "/bao/uploaded/i2/c.jpg"),
  };
  std::vector<std::pair<size_t, size_t>> steps;
  const PosterCount count = WritePosters(
      PictureFetch{}, jobs, folder.string(), PosterLayout{}, 3,
      [&](size_t done, size_t total) { steps.emplace_back(done, total); }, nullptr);
  EXPECT_EQ(count.error, "");
  // Of five rows, 102 has a blank link and gets no poster. The other four are written, two of them
  // with the placeholder: 103 for its 404 and 104 for want of an address.
  EXPECT_EQ(count.written, 4u);
  EXPECT_EQ(count.without_link, 1u);
  EXPECT_EQ(count.placeholder, 2u);
  // Only this reason is looked for, as other reasons may stand beside it.
  EXPECT_NE(std::find(count.picture_reasons.begin(), count.picture_reasons.end(), "HTTP 404"),
            count.picture_reasons.end());
  ASSERT_FALSE(steps.empty());
  // The total counts the rows that get a poster, so progress ends at 4 of 4 and not at 4 of 5.
  EXPECT_EQ(steps.back(), std::make_pair(size_t{4}, size_t{4}));

  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder))
    names.push_back(entry.path().filename().string());
  // A directory is listed in no particular order, so the names are sorted before they are
  // compared.
  std::sort(names.begin(), names.end());
  // The numbers are the rows' own sequences: 0002 is left free for the row without a link, and
  // later posters don't move up.
  EXPECT_EQ(names, (std::vector<std::string>{"0001-101.png", "0003-103.png", "0004-104.png",
                                             "0005-105.png"}));
  for (const PosterJob& job : jobs) {
    const fs::path file = folder / PosterFileName(std::stoul(job.item.row.Sequence), job.item_id);
    if (fs::exists(file)) {
      // These links are plain ASCII, so the GBK cell has the same bytes as the text read from the
      // code.
      EXPECT_EQ(ReadQrCode(file), job.item.row.cell(Column::PromotionLink));
    }
  }
  // The failed picture's poster is the placeholder's.
  const QImage failed(QString::fromStdString((folder / "0003-103.png").string()));
  EXPECT_EQ(PictureCorner(failed), qRgb(0xEE, 0xEE, 0xEE));
}

// The folder must not be made when there is nothing to put in it. Null for the progress callback
// and the stop flag is allowed.
TEST_F(PosterBatchTest, NoLinkedRowsWritesNothing) {
  TempDir dir("posters");
  const PosterCount count =
      WritePosters(PictureFetch{}, {Job("1", "", "/bao/uploaded/a.jpg")}, (dir / "none").string(),
                   PosterLayout{}, 2, nullptr, nullptr);
  EXPECT_EQ(count.written, 0u);
  EXPECT_EQ(count.without_link, 1u);
  EXPECT_FALSE(fs::exists(dir / "none"));
}

TEST_F(PosterBatchTest, FolderThatCannotBeMadeIsAnError) {
  TempDir dir("posters");
  // An ordinary file stands where the parent folder should be, so no folder can be made below it,
  // whatever rights the user has.
  const fs::path file = dir / "a-file";
  // Makes sure no file with content has this name before the empty one is made.
  ASSERT_TRUE(testing_support::ReadFile(file).empty());
  {
    std::FILE* f = std::fopen(file.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fclose(f);
  }
  const PosterCount count =
      WritePosters(PictureFetch{}, {Job("1", "http://x/1", "")}, (file / "sub").string(),
                   PosterLayout{}, 2, nullptr, nullptr);
  EXPECT_EQ(count.written, 0u);
  // The failure comes back as text in the count, with nothing written.
  EXPECT_NE(count.error, "");
}

TEST_F(PosterBatchTest, StopEndsEarlyWithWholeFilesOnly) {
  TempDir dir("posters");
  std::vector<PosterJob> jobs;
  for (int i = 0; i < 30; ++i)
    jobs.push_back(Job(std::to_string(1000 + i), "http://x/" + std::to_string(i),
                       "/bao/uploaded/i1/p" + std::to_string(i) + ".jpg"));
  // Atomic because the callback sets it while WritePosters is still running and reading it,
  // possibly on another thread.
  std::atomic<bool> stop{false};
  const PosterCount count = WritePosters(
      PictureFetch{}, jobs, dir.path().string(), PosterLayout{}, 2,
      [&](size_t done, size_t) {
        if (done >= 3) stop = true;
      },
      &stop);
  // Posters already under way may still be finished after the stop, so the exact number is not
  // fixed, only that it stays below 30.
  EXPECT_LT(count.written, jobs.size());
  size_t files = 0;
  for (const auto& entry : fs::directory_iterator(dir.path())) {
    ++files;
    // A poster broken off halfway would not load as a picture.
    EXPECT_FALSE(QImage(QString::fromStdString(entry.path().string())).isNull()) << entry.path();
  }
  // The folder holds exactly the counted posters, so a leftover partial or temporary file fails
  // here too.
  EXPECT_EQ(files, count.written);
}

}  // namespace
}  // namespace ovrindle

int main(int argc, char** argv) {
  // Drawing text needs Qt's application; no display needed.
  qputenv("QT_QPA_PLATFORM", QByteArray("offscreen"));
  // Qt picks its platform while this object is built, so the variable has to be set before. The
  // object must live until the tests have run, as fonts and their metrics depend on it.
  QGuiApplication application(argc, argv);
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
