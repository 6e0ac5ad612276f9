// The posts' renderer: a template's fields filled from a row and the library's prices, the
// products put together, rows without a promotion link left out and counted, and the
// post file written whole.

#include "export/post.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/files.h"
#include "support/named_cases.h"
#include "text/gbk.h"

namespace ovrindle {
namespace {

using testing_support::PrintTo;

// A row as the run gives it: GBK cells, the sequence, and the library's two prices.
PostItem Item(const char* title, const char* price, const char* link, const char* before = "",
              const char* lowest = "", const char* sequence = "1") {
  PostItem item;
  item.row.Sequence = sequence;
  // The cells stand in column order: title, price, picture, promotion link, seller, credit, place,
  // shop page. Only the title, the seller and the place go through Gbk, so a price or link passed
  // in should be plain ASCII, which has the same bytes in both encodings.
  item.row.Cells = {Gbk(title),  price,  "http://img/1.jpg", link,
                    Gbk("小店"), "1234", Gbk("浙江 杭州"),   "http://shop/1"};
  item.price_before = before;
  item.lowest_price = lowest;
  return item;
}

// The template and the expected text are UTF-8 while the item's cells are GBK, so a case with
// Chinese cells also checks the conversion on the way out.
struct RenderCase {
  const char* name;
  std::string post_template;
  PostItem item;
  std::string text;
};

class RenderTest : public testing::TestWithParam<RenderCase> {};

TEST_P(RenderTest, FillsTheFields) {
  EXPECT_EQ(RenderPost(GetParam().post_template, GetParam().item), GetParam().text);
}

const char* const kLink = "http://s.click/t?e=1";

// A line that names {降价} goes as a whole when there is no drop, even if its other fields have
// values: 10.00 before and 12.00 now leave only "t". A line with just an empty {原价} stays, as "[]"
// shows. DropRoundsToFen guards against cutting digits off: 0.30 - 0.10 falls just under 0.2 in
// binary floating point and must still read 0.20. In CellOnOneLineTrimmed the CR and the LF each
// become a space, hence two between the characters.
INSTANTIATE_TEST_SUITE_P(
    Cases, RenderTest,
    testing::Values(
        RenderCase{"DefaultTemplate", DefaultPostTemplate(), Item("手机壳", "9.90", kLink),
                   std::string("手机壳\n【价格】9.90 元\n【抢购链接】") + kLink},
        RenderCase{"DropTemplate", DropPostTemplate(),
                   Item("手机壳", "7.50", kLink, "10.00", "7.50"),
                   std::string("手机壳\n【降价】原价 10.00 元，现价 7.50 元，直降 2.50 元\n"
                               "【历史最低】7.50 元\n【抢购链接】") +
                       kLink},
        RenderCase{"EverySellerFieldAndSequence",
                   "{序号}. {标题} ¥{价格}\n{卖家}|{信用}|{所在地}|{店铺链接}|{图片}",
                   Item("手机壳", "9.90", kLink, "", "", "12"),
                   "12. 手机壳 ¥9.90\n小店|1234|浙江 杭州|http://shop/1|http://img/1.jpg"},
        RenderCase{"NotCheaperLeavesOutTheDropLine", "{原价}>{价格}:{降价};\n{标题}",
                   Item("t", "12.00", kLink, "10.00"), "t"},
        RenderCase{"NewProductLeavesOutTheDropLine", "[{原价}]\n[{降价}]\n[{最低价}]",
                   Item("t", "12.00", kLink, "", "12.00"), "[]\n[12.00]"},
        RenderCase{"DropTemplateForANewProduct", DropPostTemplate(),
                   Item("手机壳", "12.00", kLink, "", "12.00"),
                   std::string("手机壳\n【历史最低】12.00 元\n【抢购链接】") + kLink},
        RenderCase{"DropRoundsToFen", "{降价}", Item("t", "0.10", kLink, "0.30"), "0.20"},
        RenderCase{"UnknownNamesAndBracesStayAsWritten", "{库存}{{标题}}{}{标题\n}",
                   Item("壳", "1.00", kLink), "{库存}{壳}{}{标题\n}"},
        RenderCase{"NamesTrimmedOfBlanks", "{ 标题　}", Item("壳", "1.00", kLink), "壳"},
        RenderCase{"CellOnOneLineTrimmed", "<{标题}>", Item(" \t甲\r\n乙\t", "1.00", kLink),
                   "<甲  乙>"},
        RenderCase{"LineEndsAndBlankEndsOfTheTemplate", "\n\r\n{标题}\r\n\n\n",
                   Item("壳", "1.00", kLink), "壳"},
        RenderCase{"LoneCarriageReturnKept", "{标题}\r{价格}", Item("壳", "1.00", kLink),
                   "壳\r1.00"}),
    testing_support::CaseName());

// A link of one space counts as missing just like an empty one, since a blank cell may hold a
// space.
TEST(PostsTest, ProductsApartByABlankLineAndRowsWithoutLinksCounted) {
  const std::vector<PostItem> items = {Item("甲", "1.00", kLink), Item("乙", "2.00", " "),
                                       Item("丙", "3.00", kLink), Item("丁", "4.00", "")};
  const Posts posts = RenderPosts("{标题} {价格}", items);
  // The rows left out add no blank line of their own, and the text ends in a single line end.
  EXPECT_EQ(posts.text, "甲 1.00\n\n丙 3.00\n");
  EXPECT_EQ(posts.written, 2u);
  EXPECT_EQ(posts.without_link, 2u);
  EXPECT_EQ(PostCountText(posts), "推广文案 2 条（2 条没有推广链接，未写入）");

  // An empty list must give an empty text, not a lone line end, and the count text then drops its
  // bracket.
  const Posts none = RenderPosts("{标题}", {});
  EXPECT_EQ(none.text, "");
  EXPECT_EQ(PostCountText(none), "推广文案 0 条");
}

TEST(PostsTest, FileWrittenWholeOrLeftAsItWas) {
  testing_support::TempDir dir{"post"};
  const std::string file = (dir.path() / "post.txt").string();
  const Posts posts = RenderPosts(DefaultPostTemplate(), {Item("甲", "1.00", kLink)});
  // WritePosts returns something that tests true on an error, so false is the success here.
  ASSERT_FALSE(WritePosts(file, posts));
  EXPECT_EQ(testing_support::ReadFile(file), posts.text);
  // A folder that is not there: an error, and nothing written.
  EXPECT_TRUE(WritePosts((dir.path() / "missing" / "post.txt").string(), posts));
}

}  // namespace
}  // namespace ovrindle
