#include "collect/page_parser.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "support/named_cases.h"
#include "support/pages.h"
#include "support/printers.h"

namespace ovrindle {
namespace {

using testing_support::PrintTo;

Settings TestSettings() {
  Settings s;
  s.ItemHost = "item.taobao.com";
  s.AffiliateHost = "u.alimama.com";
  return s;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// "" when the texts are equal, otherwise the first line where they differ.
std::string FirstDifference(const std::string& got, const std::string& want) {
  if (got == want) return "";
  const auto a = Lines(got), b = Lines(want);
  for (size_t i = 0; i < std::max(a.size(), b.size()); ++i) {
    const std::string x = i < a.size() ? a[i] : "(none)";
    const std::string y = i < b.size() ? b[i] : "(none)";
    if (x != y) return "line " + std::to_string(i + 1) + ": got [" + x + "] want [" + y + "]";
  }
  return "the texts differ at their ends";
}

// Whole list pages against their golden rows.
struct GoldenCase {
  const char* name;
  const char* page;
  const char* golden;
  size_t widen_to;      // 0: as it is; otherwise every line padded to this many bytes
  size_t ordinary_kib;  // ordinary lines put before the page
};

class GoldenPage : public testing::TestWithParam<GoldenCase> {};

TEST_P(GoldenPage, GivesTheGoldenRows) {
  const GoldenCase& c = GetParam();
  std::string page = pages::ReadFixture(c.page);
  if (c.widen_to) page = pages::WidenLines(page, c.widen_to);
  if (c.ordinary_kib) page = pages::AfterOrdinaryLines(c.ordinary_kib * 1024, page);
  Scraper scraper(TestSettings());
  const auto read = ParseListPage(scraper, page);
  ASSERT_TRUE(read);
  EXPECT_EQ(FirstDifference(pages::FormatRows(read->items), pages::ReadFixture(c.golden)), "");
  // What the run reads is what the four parsers find each on its own.
  const ListPage pieces = ReadListPieces(scraper, page);
  EXPECT_EQ(pages::FormatRows(pieces.items), pages::FormatRows(read->items));
  EXPECT_EQ(pieces.counts.titles, read->counts.titles);
  EXPECT_EQ(pieces.counts.shops, read->counts.shops);
  EXPECT_FALSE(read->counts.Differ());
}

INSTANTIATE_TEST_SUITE_P(
    ListPages, GoldenPage,
    testing::Values(
        GoldenCase{"Forty", "list_40.html", "list_40.golden.tsv", 0, 0},
        GoldenCase{"TwentyFive", "list_25.html", "list_25.golden.tsv", 0, 0},
        GoldenCase{"FortyWideLines", "list_40.html", "list_40.golden.tsv", 2048, 0},
        // Each price on its preprice line, followed there by about 1 KB of markup.
        GoldenCase{"FortyLongPriceLines", "list_40_long_price_lines.html", "list_40.golden.tsv", 0,
                   0},
        GoldenCase{"FortyVeryWideLines", "list_40.html", "list_40.golden.tsv", 40000, 0},
        GoldenCase{"FortyAfterOrdinaryLines", "list_40.html", "list_40.golden.tsv", 0, 512}),
    testing_support::CaseName());

TEST(PageParser, StopsAtTheEndOfTheTable) {
  // 65 products: rows 0..40 fill, nothing is written beyond, the rest is left unread.
  const std::string page = pages::ReadFixture("list_40.html") + pages::ReadFixture("list_25.html");
  Scraper scraper(TestSettings());
  const auto read = ParseListPage(scraper, page);
  ASSERT_TRUE(read);
  const std::string first25 = pages::ReadFixture("list_25.golden.tsv");
  const std::string row40 = "40" + first25.substr(1, first25.find('\n'));
  EXPECT_EQ(pages::FormatRows(read->items), pages::ReadFixture("list_40.golden.tsv") + row40);
  EXPECT_EQ(read->items.size(), static_cast<size_t>(kListPieces));
  EXPECT_EQ(read->counts.titles, kListPieces);
  EXPECT_EQ(read->counts.shops, kListPieces);
}

TEST(PageParser, PageWithoutProducts) {
  Scraper scraper(TestSettings());
  const std::string page = pages::ReadFixture("no_items.html");
  EXPECT_FALSE(ParseListPage(scraper, page));
  EXPECT_EQ(pages::FormatRows(ReadListPieces(scraper, page).items), "");
}

TEST(PageParser, PiecesLineUpByTheirOrderOnly) {
  // The second product has no picture: the third's picture goes with it, and the counts
  // tell.
  const std::string page =
      R"x(<a onclick="getSingleCode('11')" href="http://item.taobao.com/item.htm?id=11">one</a>)x"
      "\n<img src=\"http://p/1.jpg_sum.jpg\n"
      R"x(<a onclick="getSingleCode('22')" href="http://item.taobao.com/item.htm?id=22">two</a>)x"
      "\n"
      R"x(<a onclick="getSingleCode('33')" href="http://item.taobao.com/item.htm?id=33">three</a>)x"
      "\n<img src=\"http://p/3.jpg_sum.jpg\n";
  Scraper scraper(TestSettings());
  const auto read = ParseListPage(scraper, page);
  ASSERT_TRUE(read);
  ASSERT_EQ(read->items.size(), 3u);
  EXPECT_EQ(read->items[0].picture, "http://p/1.jpg");
  EXPECT_EQ(read->items[1].picture, "http://p/3.jpg");
  EXPECT_EQ(read->items[2].picture, "");
  EXPECT_EQ(read->counts.titles, 3);
  EXPECT_EQ(read->counts.pictures, 2);
  EXPECT_TRUE(read->counts.Differ());
}

// Small pages for the cases at the edges of the cut rules, each beside its golden rows
// (edge_<name>.golden.tsv; make_fixtures.py says why each row is what it is).
struct EdgeCase {
  const char* name;
  const char* page;                     // edge_<page>.html and edge_<page>.golden.tsv
  bool items, pictures, prices, shops;  // what each parser returns
};

class EdgePage : public testing::TestWithParam<EdgeCase> {};

TEST_P(EdgePage, GivesTheGoldenRows) {
  const EdgeCase& c = GetParam();
  const std::string page = std::string("edge_") + c.page;
  Scraper scraper(TestSettings());
  const ListPage found = ReadListPieces(scraper, pages::ReadFixture(page + ".html"));
  EXPECT_EQ(found.counts.titles > 0, c.items);
  EXPECT_EQ(found.counts.pictures > 0, c.pictures);
  EXPECT_EQ(found.counts.prices > 0, c.prices);
  EXPECT_EQ(found.counts.shops > 0, c.shops);
  EXPECT_EQ(
      FirstDifference(pages::FormatRows(found.items), pages::ReadFixture(page + ".golden.tsv")),
      "");
}

INSTANTIATE_TEST_SUITE_P(
    Cuts, EdgePage,
    testing::Values(
        EdgeCase{"PidBeforeId", "pid_before_id", false, false, false, false},
        EdgeCase{"TitleOf200BytesKeeps124", "long_title", true, false, false, false},
        EdgeCase{"CutInsideDoubleByteCharacter", "title_cut_dbcs", true, false, false, false},
        // The row still counts.
        EdgeCase{"PictureOf18Bytes", "picture_18", false, true, false, false},
        EdgeCase{"PriceIsTheFirstNumberWithAPoint", "price_38", false, false, true, false},
        EdgeCase{"MorePicturesThanItems", "more_pictures", true, true, false, false},
        EdgeCase{"TitleHolding0x85", "title_0x85", true, true, false, false}),
    testing_support::CaseName());

TEST(PageParser, ShopPageUsesTheAffiliateHost) {
  Settings settings = TestSettings();
  settings.AffiliateHost = "127.0.0.1:8123";
  Scraper scraper(settings);
  const ListPage found =
      ReadListPieces(scraper, R"(<a href="/spreader/ADSHOPHOTLIST.htm?oid=77">x</a>)");
  ASSERT_EQ(found.counts.shops, 1);
  EXPECT_EQ(found.items.at(0).shop_page, "http://127.0.0.1:8123/spreader/ADSHOPHOTLIST.htm?oid=77");
}

TEST(PageParser, PriceFollowedByMarkupOnItsLineInALargePage) {
  // The price search looks back over the whole line from its end, however far that is.
  const std::string filler(16 * 1024, ' ');
  const std::string page = filler + "\n<td><span class=\"preprice\">price: 12.50</span>" +
                           std::string(800, 'x') + "</td>\n" + filler;
  Scraper scraper(TestSettings());
  const ListPage found = ReadListPieces(scraper, page);
  ASSERT_EQ(found.counts.prices, 1);
  EXPECT_EQ(found.items.at(0).price, "12.50");
}

// Hostile pages: each would make a backtracking search of a pattern run without end. Every
// parser must come back (quickly; bench/parse_bench measures how quickly) with nothing
// found.
struct HostileCase {
  const char* name;
  std::string page;
};

class HostilePage : public testing::TestWithParam<HostileCase> {};

TEST_P(HostilePage, FindsNothing) {
  Scraper scraper(TestSettings());
  const ListPage found = ReadListPieces(scraper, GetParam().page);
  EXPECT_EQ(found.counts.titles, 0);
  EXPECT_EQ(pages::FormatRows(found.items), "");
  EXPECT_FALSE(ParseListPage(scraper, GetParam().page));
}

INSTANTIATE_TEST_SUITE_P(
    Pages, HostilePage,
    testing::Values(
        // One line of 1 MiB: getSingleCode and href again and again, never the item host.
        HostileCase{"ItemPiecesOnOneLine", pages::HostileItemLine(1 << 20)},
        HostileCase{"ItemPiecesOnManyLines",
                    [] {
                      std::string page;
                      while (page.size() < (1 << 20)) page += pages::HostileItemLine(3000) + "\n";
                      return page;
                    }()},
        HostileCase{"PictureStartsWithoutEnd",
                    [] {
                      std::string page;
                      while (page.size() < (1 << 20)) page += "<img src=\"x.jpg";
                      return page;
                    }()},
        // A price match holding a megabyte of digits with no decimal point in them.
        HostileCase{"PriceOfDigitsOnly", "preprice x\n" + std::string(1 << 20, '7') + ".x"},
        HostileCase{"PriceWithoutNumber",
                    "preprice" + std::string(1 << 18, ' ') + std::string(1 << 18, '\n') + "x"}),
    testing_support::CaseName());

}  // namespace
}  // namespace ovrindle
