#include "collect/lookups.h"

#include <gtest/gtest.h>

#include <memory>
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

class LookupsTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(site.Start()) << site.error();
    scraper = std::make_unique<Scraper>(site.settings());
  }

  PageRow& Row(int k) { return scraper->table[static_cast<size_t>(k)]; }
  std::string ShopPageUrl(const demo::Seller& seller) const {
    return "http://" + site.address() + kShop + "?oid=" + std::to_string(seller.oid);
  }
  // A seller whose province and city differ, so the location has two parts.
  static const demo::Seller& SomeSeller() {
    for (const demo::Seller& s : demo::Catalogue::Get().sellers)
      if (s.province != s.city) return s;
    return demo::Catalogue::Get().sellers.front();
  }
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
    for (size_t at; (at = page.find(kFixtureHost)) != std::string::npos;)
      page.replace(at, kFixtureHost.size(), site.address());
    return page;
  }

  demo::DemoSite site;
  std::unique_ptr<Scraper> scraper;
  HttpClient m_http{ShortLimits()};
  HttpClient m_http2{ShortLimits()};
};

TEST_F(LookupsTest, PromotionLinkCarriesThePid) {
  const demo::Product& product = demo::Catalogue::Get().products[7];
  Row(3).ItemId = std::to_string(product.id);
  FetchPromotionLink(*scraper, m_http, 3, kPid);

  const auto requests = site.Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].target, std::string(kPromo) +
                                    "?_tb_token_=" + site.settings().AuctionCodeToken +
                                    "&auction_id=" + Row(3).ItemId);
  const std::string& link = Row(3).PromotionUrl;
  EXPECT_EQ(link.rfind("http://" + site.settings().ClickHost + "/", 0), 0u) << link;
  EXPECT_NE(link.find("mm_" + kPid + "_0_0"), std::string::npos) << link;
  EXPECT_EQ(link.find("26417937"), std::string::npos) << link;
  EXPECT_EQ(link.find('<'), std::string::npos) << link;
  for (int k : {0, 2, 4}) EXPECT_EQ(Row(k).PromotionUrl, "");
}

TEST_F(LookupsTest, WrongTokenLeavesThePromotionLinkEmpty) {
  Settings settings = site.settings();
  settings.AuctionCodeToken = "0000000000000";
  Scraper wrong(settings);
  wrong.table[0].ItemId = std::to_string(demo::Catalogue::Get().products[0].id);
  FetchPromotionLink(wrong, m_http, 0, kPid);
  EXPECT_EQ(wrong.table[0].PromotionUrl, "");
}

TEST_F(LookupsTest, UnknownProductLeavesThePromotionLinkEmpty) {
  Row(0).ItemId = "1";
  FetchPromotionLink(*scraper, m_http, 0, kPid);
  EXPECT_EQ(Row(0).PromotionUrl, "");
}

struct PromoCase {
  const char* name;
  std::string line;  // the rest of the line after the "foroverflow" marker
  std::string want;  // the promotion link; {pid} stands for the PID
};
class PromotionPageTest : public LookupsTest, public testing::WithParamInterface<PromoCase> {};

TEST_P(PromotionPageTest, LinkIsCutAndThePidPutIn) {
  Body(kPromo, "<html><body>\n<p>12345678</p>\n<div class=\"foroverflow\">" + GetParam().line +
                   "\n<p>87654321</p>\n</body></html>\n");
  Row(0).ItemId = "2200000137";
  FetchPromotionLink(*scraper, m_http, 0, kPid);
  std::string want = GetParam().want;
  for (size_t at; (at = want.find("{pid}")) != std::string::npos;) want.replace(at, 5, kPid);
  EXPECT_EQ(Row(0).PromotionUrl, want);
}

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
  Row(0).ItemId = "2200000137";
  FetchPromotionLink(*scraper, m_http, 0, kPid);
  EXPECT_EQ(Row(0).PromotionUrl,
            "http://s.click.taobao.com/t_8?e=7HZ6jHjzfkL7sB3bK%2BeMZSQ1pTfO2kQ%3D&p=mm_" + kPid +
                "_0_0&n=19&id=" + kPid);
}

// Seller pages on which a dot of the seller matcher runs over what ends the lines: every
// field still comes out whole.
class SellerPageTest : public LookupsTest, public testing::WithParamInterface<const char*> {};

TEST_P(SellerPageTest, GivesEveryField) {
  demo::Faults faults;
  faults.body[kShop] = AtTheSite(pages::ReadFixture(GetParam()));
  faults.body[kShopCode] =
      "<textarea>\nhttp://" + site.settings().ClickHost + "/t_8?e=x&p=mm_26417937_0_0&n=19\n";
  site.SetFaults(faults);
  Row(0).ShopPageUrl = ShopPageUrl(SomeSeller());
  EXPECT_TRUE(FetchSellerDetails(*scraper, m_http2, 0, kPid));
  EXPECT_EQ(Row(0).SellerNick, Gbk("小叶子服饰"));
  EXPECT_EQ(Row(0).SellerCredit, "4321");
  EXPECT_EQ(Row(0).SellerLocation, Gbk("浙江 杭州"));
  EXPECT_EQ(Row(0).ShopPromotionUrl,
            "http://" + site.settings().ClickHost + "/t_8?e=x&p=mm_" + kPid + "_0_0&n=19");
  const auto requests = site.Requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[1].target, std::string(kShopCode) + "?pid=58213");
}

INSTANTIATE_TEST_SUITE_P(Pages, SellerPageTest,
                         testing::Values("seller_cr_lines.html", "seller_one_line.html"),
                         [](const auto& info) {
                           return std::string(info.param) == "seller_cr_lines.html" ? "CrLineEnds"
                                                                                    : "OneLine";
                         });

TEST_F(LookupsTest, SellerDetailsFromTheShopPage) {
  const demo::Seller& seller = SomeSeller();
  Row(5).ShopPageUrl = ShopPageUrl(seller);
  EXPECT_TRUE(FetchSellerDetails(*scraper, m_http2, 5, kPid));
  EXPECT_EQ(Row(5).SellerNick, seller.nick);
  EXPECT_EQ(Row(5).SellerCredit, std::to_string(seller.credit_score));
  EXPECT_EQ(Row(5).SellerLocation, demo::LocationText(seller));
  const std::string& shop = Row(5).ShopPromotionUrl;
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
  ASSERT_TRUE(m_http2.Get(ShopPageUrl(seller), page));
  const size_t location = page.find(Gbk("掌柜地址"));
  ASSERT_NE(location, std::string::npos);
  const size_t line = page.rfind('\n', location) + 1;
  page.erase(line, page.find('\n', location) + 1 - line);
  Body(kShop, page);

  Row(0).ShopPageUrl = ShopPageUrl(seller);
  EXPECT_TRUE(FetchSellerDetails(*scraper, m_http2, 0, kPid));
  EXPECT_EQ(Row(0).SellerNick, seller.nick);
  EXPECT_EQ(Row(0).SellerCredit, std::to_string(seller.credit_score));
  EXPECT_EQ(Row(0).SellerLocation, "");
  EXPECT_NE(Row(0).ShopPromotionUrl.find("mm_" + kPid), std::string::npos);
}

TEST_F(LookupsTest, FailingShopCodePageLeavesOnlyTheShopLinkEmpty) {
  const demo::Seller& seller = SomeSeller();
  Fault(kShopCode, 500);
  Row(0).ShopPageUrl = ShopPageUrl(seller);
  EXPECT_TRUE(FetchSellerDetails(*scraper, m_http2, 0, kPid));
  EXPECT_EQ(Row(0).SellerNick, seller.nick);
  EXPECT_EQ(Row(0).SellerCredit, std::to_string(seller.credit_score));
  EXPECT_EQ(Row(0).SellerLocation, demo::LocationText(seller));
  EXPECT_EQ(Row(0).ShopPromotionUrl, "");
}

TEST_F(LookupsTest, FailingShopPageReportsFalseAndFillsNothing) {
  Fault(kShop, 404);
  Row(0).ShopPageUrl = ShopPageUrl(SomeSeller());
  EXPECT_FALSE(FetchSellerDetails(*scraper, m_http2, 0, kPid));
  for (const std::string* field :
       {&Row(0).SellerNick, &Row(0).SellerCredit, &Row(0).SellerLocation, &Row(0).ShopPromotionUrl})
    EXPECT_EQ(*field, "");
}

TEST_F(LookupsTest, RowWithoutShopPageSendsNothing) {
  EXPECT_FALSE(FetchSellerDetails(*scraper, m_http2, 0, kPid));
  EXPECT_TRUE(site.Requests().empty());
}

TEST_F(LookupsTest, RowsOutsideTheTableAreLeftAlone) {
  for (int k : {-1, kPageRows}) {
    FetchPromotionLink(*scraper, m_http, k, kPid);
    EXPECT_FALSE(FetchSellerDetails(*scraper, m_http2, k, kPid));
  }
  EXPECT_TRUE(site.Requests().empty());
}

TEST_F(LookupsTest, ShopPageWithoutDetailsLeavesTheFieldsEmpty) {
  Body(kShop, "<html><body>\n<p>" + Gbk("店铺已关闭") + "</p>\n</body></html>\n");
  Row(0).ShopPageUrl = ShopPageUrl(SomeSeller());
  EXPECT_TRUE(FetchSellerDetails(*scraper, m_http2, 0, kPid));
  for (const std::string* field :
       {&Row(0).SellerNick, &Row(0).SellerCredit, &Row(0).SellerLocation, &Row(0).ShopPromotionUrl})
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
  Row(0).ShopPageUrl = ShopPageUrl(SomeSeller());
  EXPECT_TRUE(FetchSellerDetails(*scraper, m_http2, 0, kPid));
  EXPECT_EQ(Row(0).SellerNick, Gbk("小店ABC"));
  EXPECT_EQ(Row(0).SellerCredit, "4321");
  EXPECT_EQ(Row(0).SellerLocation, Gbk("广东 深圳"));
}

TEST_F(LookupsTest, PromotionGoesThroughTheListClientAndSellerPagesThroughTheOther) {
  std::string list;
  ASSERT_TRUE(m_http.Get(
      "http://" + site.address() + "/spreader/auction_list.htm?q=&cat=0&loc=&toPage=1", list));
  const demo::Product& product = demo::Catalogue::Get().products[0];
  Row(0).ItemId = std::to_string(product.id);
  Row(0).ShopPageUrl = ShopPageUrl(demo::Catalogue::Get().SellerOf(product));
  FetchPromotionLink(*scraper, m_http, 0, kPid);
  EXPECT_TRUE(FetchSellerDetails(*scraper, m_http2, 0, kPid));

  const auto requests = site.Requests();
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
