/*
 * Checks the two lookups made for a listed product, its promotion link and its seller's details,
 * against a demo site started for each test. The scraper is built from the running site's
 * settings; a test may then replace a page's body or status, runs a lookup, and compares both the
 * fields it returns and the requests the site received. A seller lookup takes two steps, the shop
 * page and then the shop code page it leads to, so several cases look at what is left when one of
 * them fails or lacks a part. Promotion and seller lookups use separate clients, and the last test
 * checks that their cookies stay apart.
 */
#include "collect/lookups.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <ostream>

#include "catalogue.h"
#include "demo_site.h"
#include "pages.h"
#include "support/demo_paths.h"
#include "support/lookup_fetch.h"
#include "support/named_cases.h"
#include "text/gbk.h"

namespace ovrindle {
namespace {

using namespace testing_support;
using testing_support::PrintTo;

using namespace std::chrono_literals;

const std::string kPid = "99887766";

// Members are destroyed in reverse order, so the clients and the scraper are gone before the site
// they talk to.
class LookupsTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(site.Start()) << site.error();
    // Built here and held by pointer because the settings come from the site once it has started.
    scraper = std::make_unique<Scraper>(site.settings());
  }

  // This wrapper and SellerOf fix which client each lookup uses; tests that look at cookies or
  // requests rely on that split.
  std::string PromotionLinkOf(const std::string& item_id) {
    return FetchPromotionLink(*scraper, list_client, item_id, kPid);
  }
  std::optional<SellerCells> SellerOf(const std::string& shop_page) {
    return FetchSellerDetails(*scraper, seller_client, shop_page, kPid);
  }
  std::string ShopPageUrl(const demo::Seller& seller) const {
    return "http://" + site.address() + kShop + "?oid=" + std::to_string(seller.oid);
  }
  // A seller whose province and city differ, so the location has two parts.
  static const demo::Seller& SomeSeller() {
    for (const demo::Seller& s : demo::Catalogue::Get().sellers)
      if (s.province != s.city) return s;
    return demo::Catalogue::Get().sellers.front();
  }
  // Builds a Faults of its own, as Body does. A test that needs two replaced pages at once fills a
  // single Faults itself, as SellerPageTest does.
  void Fault(const std::string& path, int status) {
    demo::Faults faults;
    faults.status[path] = status;
    site.SetFaults(faults);
  }
  void Body(const std::string& path, const std::string& body) {
    demo::Faults faults;
    faults.body[path] = body;
    site.SetFaults(faults);
  }
  // The fixture's links to the affiliate platform lead to the demo site.
  std::string AtTheSite(std::string page) const {
    static constexpr std::string_view kFixtureHost = "u.alimama.com";
    // Searches from the start again after each replacement, so it ends only because the site's
    // address does not contain the host name being replaced.
    for (size_t at; (at = page.find(kFixtureHost)) != std::string::npos;)
      page.replace(at, kFixtureHost.size(), site.address());
    return page;
  }

  demo::DemoSite site;
  std::unique_ptr<Scraper> scraper;
  BlockingClient list_client{ShortLimits()};
  BlockingClient seller_client{ShortLimits()};
};

TEST_F(LookupsTest, PromotionLinkCarriesThePid) {
  const demo::Product& product = demo::Catalogue::Get().products[7];
  const std::string id = std::to_string(product.id);
  const std::string link = PromotionLinkOf(id);

  const auto requests = site.Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].target, std::string(kPromo) + "?_tb_token_=" +
                                    site.settings().AuctionCodeToken + "&auction_id=" + id);
  // rfind with position 0 can match only at the start, so this tests for a prefix.
  EXPECT_EQ(link.rfind("http://" + site.settings().ClickHost + "/", 0), 0u) << link;
  EXPECT_NE(link.find("mm_" + kPid + "_0_0"), std::string::npos) << link;
  // The number that stands in the mm_ code until the PID takes its place; SellerPageTest puts the
  // same one in its shop code page.
  EXPECT_EQ(link.find("26417937"), std::string::npos) << link;
  EXPECT_EQ(link.find('<'), std::string::npos) << link;
}

TEST_F(LookupsTest, WrongTokenLeavesThePromotionLinkEmpty) {
  Settings settings = site.settings();
  // The token is the only difference from the working settings. The refusal comes back as an empty
  // link, just as for a product that is not known.
  settings.AuctionCodeToken = "0000000000000";
  Scraper wrong(settings);
  EXPECT_EQ(FetchPromotionLink(wrong, list_client,
                               std::to_string(demo::Catalogue::Get().products[0].id), kPid),
            "");
}

TEST_F(LookupsTest, UnknownProductLeavesThePromotionLinkEmpty) {
  EXPECT_EQ(PromotionLinkOf("1"), "");
}

struct PromoCase {
  const char* name;
  std::string line;  // the rest of the line after the "foroverflow" marker
  std::string want;  // the promotion link; {pid} stands for the PID
};
class PromotionPageTest : public LookupsTest, public testing::WithParamInterface<PromoCase> {};

// The lines around the marker hold eight-digit numbers of their own. A match that began too early
// or ran past its line would bring one of them into the link.
TEST_P(PromotionPageTest, LinkIsCutAndThePidPutIn) {
  Body(kPromo, "<html><body>\n<p>12345678</p>\n<div class=\"foroverflow\">" + GetParam().line +
                   "\n<p>87654321</p>\n</body></html>\n");
  std::string want = GetParam().want;
  // Ends because the PID itself does not contain the placeholder.
  for (size_t at; (at = want.find("{pid}")) != std::string::npos;) want.replace(at, 5, kPid);
  EXPECT_EQ(PromotionLinkOf("2200000137"), want);
}

// Six digits in a row stay; longer runs are replaced, at most twelve digits at a time. Thirteen
// thus become the PID plus the last digit, 3, and nineteen split into 12 + 7, each giving the PID.
// The link ends at the last digit of its line, so " tail" is cut, and a line without digits gives
// no link.
INSTANTIATE_TEST_SUITE_P(
    Cases, PromotionPageTest,
    testing::Values(
        PromoCase{"SixDigitsStay", "http://c.example/t?n=123456</div>",
                  "http://c.example/t?n=123456"},
        PromoCase{"EightDigitsReplaced", "http://c.example/t?p=mm_12345678_0_0</div>",
                  "http://c.example/t?p=mm_{pid}_0_0"},
        PromoCase{"TenDigitsReplaced", "http://c.example/t?id=1234567890</div>",
                  "http://c.example/t?id={pid}"},
        PromoCase{"ThirteenDigitsLoseTheirFirstTwelve", "http://c.example/t?id=1234567890123</div>",
                  "http://c.example/t?id={pid}3"},
        PromoCase{"NineteenDigitsBecomeThePidTwice",
                  "http://c.example/t?id=1234567890123456789</div>",
                  "http://c.example/t?id={pid}{pid}"},
        PromoCase{"AffiliateAndItemNumbersBoth",
                  "http://c.example/t?p=mm_12345678_0_0&id=1234567890</div>",
                  "http://c.example/t?p=mm_{pid}_0_0&id={pid}"},
        PromoCase{"LinkEndsAtTheLastDigitOfItsLine", "http://c.example/t?n=7&x=12345678 tail</div>",
                  "http://c.example/t?n=7&x={pid}"},
        PromoCase{"NoDigitAfterTheMarkerFindsNothing", "http://c.example/t?n=abc</div>", ""}),
    testing_support::CaseName());

TEST_F(LookupsTest, LinkFollowedByALongLineWithoutDigitsInALargePage) {
  Body(kPromo, pages::ReadFixture("promotion_long_line.html"));
  // The number after id= turns into the PID as well, while n=19 is too short to be touched.
  EXPECT_EQ(PromotionLinkOf("2200000137"),
            "http://s.click.taobao.com/t_8?e=7HZ6jHjzfkL7sB3bK%2BeMZSQ1pTfO2kQ%3D&p=mm_" + kPid +
                "_0_0&n=19&id=" + kPid);
}

// Seller pages on which a dot of the seller matcher runs over what ends the lines: every
// field still comes out whole.
class SellerPageTest : public LookupsTest, public testing::WithParamInterface<const char*> {};

TEST_P(SellerPageTest, GivesEveryField) {
  // Both pages are replaced in one Faults, since the seller lookup reads the shop page and then
  // the shop code page.
  demo::Faults faults;
  faults.body[kShop] = AtTheSite(pages::ReadFixture(GetParam()));
  faults.body[kShopCode] =
      "<textarea>\nhttp://" + site.settings().ClickHost + "/t_8?e=x&p=mm_26417937_0_0&n=19\n";
  site.SetFaults(faults);
  const auto seller = SellerOf(ShopPageUrl(SomeSeller()));
  ASSERT_TRUE(seller);
  EXPECT_EQ(seller->nick, Gbk("小叶子服饰"));
  EXPECT_EQ(seller->credit, "4321");
  EXPECT_EQ(seller->location, Gbk("浙江 杭州"));
  EXPECT_EQ(seller->shop_link,
            "http://" + site.settings().ClickHost + "/t_8?e=x&p=mm_" + kPid + "_0_0&n=19");
  const auto requests = site.Requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[1].target, std::string(kShopCode) + "?pid=58213");
}

INSTANTIATE_TEST_SUITE_P(Pages, SellerPageTest,
                         testing::Values("seller_cr_lines.html", "seller_one_line.html"),
                         [](const auto& info) {
                           // Test names may not contain dots or other punctuation, so the file
                           // names are mapped to plain words.
                           return std::string(info.param) == "seller_cr_lines.html" ? "CrLineEnds"
                                                                                    : "OneLine";
                         });

TEST_F(LookupsTest, SellerDetailsFromTheShopPage) {
  const demo::Seller& seller = SomeSeller();
  const auto read = SellerOf(ShopPageUrl(seller));
  // The site serves GBK text and the fields are compared as bytes, so expected values have to be
  // in GBK too.
  ASSERT_TRUE(read);
  EXPECT_EQ(read->nick, seller.nick);
  EXPECT_EQ(read->credit, std::to_string(seller.credit_score));
  EXPECT_EQ(read->location, demo::LocationText(seller));
  const std::string& shop = read->shop_link;
  EXPECT_EQ(shop.rfind("http://" + site.settings().ClickHost + "/", 0), 0u) << shop;
  EXPECT_NE(shop.find("mm_" + kPid + "_0_0"), std::string::npos) << shop;
  EXPECT_EQ(shop.find('\n'), std::string::npos);

  const auto requests = site.Requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].path, kShop);
  EXPECT_EQ(requests[1].target, std::string(kShopCode) + "?pid=" + std::to_string(seller.oid));
}

TEST_F(LookupsTest, ShopPageWithoutLocationLineStillGivesTheRest) {
  const demo::Seller& seller = SomeSeller();
  std::string page;
  // Takes the site's real page first and cuts one line from it, so everything but the location
  // stays as served.
  ASSERT_TRUE(seller_client.Get(ShopPageUrl(seller), page));
  const size_t location = page.find(Gbk("掌柜地址"));
  ASSERT_NE(location, std::string::npos);
  // Start of the line that holds the label. If there is no line end before it, rfind gives npos,
  // and adding 1 wraps to 0, the start of the page.
  const size_t line = page.rfind('\n', location) + 1;
  page.erase(line, page.find('\n', location) + 1 - line);
  Body(kShop, page);

  const auto read = SellerOf(ShopPageUrl(seller));
  ASSERT_TRUE(read);
  EXPECT_EQ(read->nick, seller.nick);
  EXPECT_EQ(read->credit, std::to_string(seller.credit_score));
  EXPECT_EQ(read->location, "");
  EXPECT_NE(read->shop_link.find("mm_" + kPid), std::string::npos);
}

// The shop page has already given the other fields when the second request fails, so they are
// kept.
TEST_F(LookupsTest, FailingShopCodePageLeavesOnlyTheShopLinkEmpty) {
  const demo::Seller& seller = SomeSeller();
  Fault(kShopCode, 500);
  const auto read = SellerOf(ShopPageUrl(seller));
  ASSERT_TRUE(read);
  EXPECT_EQ(read->nick, seller.nick);
  EXPECT_EQ(read->credit, std::to_string(seller.credit_score));
  EXPECT_EQ(read->location, demo::LocationText(seller));
  EXPECT_EQ(read->shop_link, "");
}

// Without the shop page there is no result at all, unlike a page that was read but holds no
// details, which gives a result with empty fields.
TEST_F(LookupsTest, FailingShopPageGivesNothing) {
  Fault(kShop, 404);
  EXPECT_FALSE(SellerOf(ShopPageUrl(SomeSeller())));
}

TEST_F(LookupsTest, ProductWithoutShopPageSendsNothing) {
  EXPECT_FALSE(SellerOf(""));
  EXPECT_TRUE(site.Requests().empty());
}

TEST_F(LookupsTest, ShopPageWithoutDetailsLeavesTheFieldsEmpty) {
  Body(kShop, "<html><body>\n<p>" + Gbk("店铺已关闭") + "</p>\n</body></html>\n");
  const auto read = SellerOf(ShopPageUrl(SomeSeller()));
  ASSERT_TRUE(read);
  for (const std::string* field : {&read->nick, &read->credit, &read->location, &read->shop_link})
    EXPECT_EQ(*field, "");
  EXPECT_EQ(site.Requests().size(), 1u);  // no shop code page to follow
}

TEST_F(LookupsTest, ShopPageCutsFollowTheMarkup) {
  // The nick between the link's "> and </a>, the first digits after the credit label
  // (across a line end), the location after its 19 leading bytes and before </li>.
  const std::string page =
      Gbk("<ul>\n<li>掌柜：<a href=\"http://x.example/s?id=1\" title=\"t\">小店ABC</a>"
          "<i></i></li>\n"
          "<li>掌柜信用：\n  <b>4321</b> 99<i></i></li>\n"
          "<li><span>掌柜地址：</span>  广东 深圳</li>\n</ul>\n");
  Body(kShop, page);
  const auto read = SellerOf(ShopPageUrl(SomeSeller()));
  ASSERT_TRUE(read);
  EXPECT_EQ(read->nick, Gbk("小店ABC"));
  EXPECT_EQ(read->credit, "4321");
  // The 19 bytes are the label with its colon, five characters of two bytes each in GBK, then the
  // 7 of </span> and two spaces: 10 + 7 + 2. In UTF-8 the label would take 15 bytes and the cut
  // would fall elsewhere.
  EXPECT_EQ(read->location, Gbk("广东 深圳"));
}

TEST_F(LookupsTest, PromotionGoesThroughTheListClientAndSellerPagesThroughTheOther) {
  std::string list;
  // Reading a list page first gives list_client its session cookie, which the promotion request
  // then has to send.
  ASSERT_TRUE(list_client.Get(
      "http://" + site.address() + "/spreader/auction_list.htm?q=&cat=0&loc=&toPage=1", list));
  const demo::Product& product = demo::Catalogue::Get().products[0];
  EXPECT_NE(PromotionLinkOf(std::to_string(product.id)), "");
  EXPECT_TRUE(SellerOf(ShopPageUrl(demo::Catalogue::Get().SellerOf(product))));

  const auto requests = site.Requests();
  // In order: the list page, the promotion page, the shop page and the shop code page. The last
  // two carry no cookie, as seller_client shares none with list_client.
  ASSERT_EQ(requests.size(), 4u);
  EXPECT_EQ(requests[1].path, kPromo);
  EXPECT_TRUE(requests[1].HasCookie("ovr_session"));
  EXPECT_EQ(requests[2].path, kShop);
  EXPECT_EQ(requests[3].path, kShopCode);
  EXPECT_EQ(requests[2].cookie, "");
  EXPECT_EQ(requests[3].cookie, "");
}

}  // namespace
}  // namespace ovrindle
