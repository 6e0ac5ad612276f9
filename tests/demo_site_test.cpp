/*
 * Checks the demo catalogue and the local web site that serves it, with the catalogue itself as
 * the source of expected answers. The first tests look at the data alone: its text, and whether it
 * covers the entries of the category and location lists. The fixture then starts a site for each
 * test, builds list addresses from search criteria, fetches pages over HTTP and turns the ids in
 * the markup back into catalogue products, so that a page can be compared with a count made
 * directly over the products. The last tests cover the promotion code page, the request record,
 * many connections at once and the refusal of an address.
 */
#include "demo_site.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "catalogue.h"
#include "collect/criteria.h"
#include "collect/data/lookup_tables.h"
#include "collect/http_engine.h"
#include "collect/matcher.h"
#include "collect/patterns.h"
#include "query.h"
#include "support/blocking_client.h"
#include "support/named_cases.h"
#include "text/gbk.h"

namespace ovrindle {
namespace {

using testing_support::PrintTo;

using demo::Catalogue;
using demo::Product;
using demo::Seller;

TEST(CatalogueTest, TitlesSurviveTheListPatterns) {
  // Titles go between tags on one line: whole GBK characters, no byte that a matcher takes
  // for a line end (0x85 among them), no markup, short enough never to be cut.
  for (const Product& p : Catalogue::Get().products) {
    EXPECT_TRUE(IsValidGbk(p.title)) << p.id;
    EXPECT_LE(p.title.size(), 124u) << p.id;
    // The search is by byte, not by character. The second byte of a GBK pair can itself be 0x85,
    // so a title of valid characters still fails here if one of them ends in that byte.
    for (char c : std::string("\x85\x0B\x0C\r\n<>\"&"))
      EXPECT_EQ(p.title.find(c), std::string::npos) << p.id;
  }
  for (const Seller& s : Catalogue::Get().sellers)
    for (const std::string* text : {&s.nick, &s.province, &s.city}) {
      EXPECT_TRUE(IsValidGbk(*text));
      EXPECT_EQ(text->find('\x85'), std::string::npos);
    }
}

TEST(CatalogueTest, CoversEveryChoiceOfTheWindow) {
  const Catalogue& c = Catalogue::Get();
  std::set<std::string> categories;
  for (const Product& p : c.products) categories.insert(p.category_id);
  // Entry 0 is skipped, so its value need not occur as a product's category. The location loop
  // below starts at 1 in the same way.
  for (size_t i = 1; i < CategoryIds().size(); ++i)
    EXPECT_TRUE(categories.count(CategoryIds()[i].value)) << CategoryIds()[i].item;

  std::set<std::string> places;
  std::set<int> levels;
  for (const Seller& s : c.sellers) {
    places.insert(s.province);
    places.insert(s.city);
    levels.insert(s.credit_level);
    EXPECT_GE(s.credit_score, demo::CreditLevelFloor(s.credit_level));
    // A score must lie from its level's floor up to, but not including, the next level's floor.
    // Level 20 has no next level here, so only its lower bound is checked.
    if (s.credit_level < 20) {
      EXPECT_LT(s.credit_score, demo::CreditLevelFloor(s.credit_level + 1));
    }
  }
  for (size_t i = 1; i < LocationValues().size(); ++i) {
    const std::string& value = LocationValues()[i].value;
    size_t start = 0;
    // Walks the comma-separated places of one entry. For "a,b" the pieces start at 0 and 2; after
    // the last one comma is set to the size, 3, so start becomes 4 and the loop ends. Without that
    // replacement of npos, start + 1 would wrap round to 0 and the loop would not end.
    for (size_t comma; start <= value.size(); start = comma + 1) {
      comma = value.find(',', start);
      if (comma == std::string::npos) comma = value.size();
      EXPECT_TRUE(places.count(value.substr(start, comma - start))) << LocationValues()[i].item;
    }
  }
  EXPECT_EQ(levels.size(), 20u);

  // Enough free-shipping products for a run of 100 full pages with the default keyword.
  size_t free_shipping = 0;
  // Each comparison adds 1 or 0, so the sum is a count of titles.
  for (const Product& p : c.products)
    free_shipping += p.title.find(Gbk("包邮")) != std::string::npos;
  // 100 pages of 40 products each. HundredPagesOfTheDefaultKeyword relies on this many.
  EXPECT_GE(free_shipping, 4000u);
}

struct CookieCase {
  const char* name;
  const char* header;
  // No value and an empty value differ: "ovr_session=" gives an empty string, while a bare
  // "ovr_session" without the equals sign gives nullopt.
  std::optional<std::string> session;  // the value of ovr_session
};
class CookieValueTest : public testing::TestWithParam<CookieCase> {};

TEST_P(CookieValueTest, FindsTheNamedCookie) {
  EXPECT_EQ(demo::CookieValue(GetParam().header, "ovr_session"), GetParam().session);
}

// The cases fix the parsing rules: spaces after a semicolon are optional, the first of two equal
// names wins, and the name must match whole, so neither a longer name nor one that merely ends in
// it counts.
INSTANTIATE_TEST_SUITE_P(
    Headers, CookieValueTest,
    testing::Values(CookieCase{"Alone", "ovr_session=S1", "S1"},
                    CookieCase{"AfterAnother", "ovr_visit=1; ovr_session=S2", "S2"},
                    CookieCase{"WithoutSpace", "a=b;ovr_session=S3;c=d", "S3"},
                    CookieCase{"FirstOfTwo", "ovr_session=S4; ovr_session=S5", "S4"},
                    CookieCase{"EmptyValue", "ovr_session=; a=1", ""},
                    CookieCase{"LongerName", "ovr_session2=S6", std::nullopt},
                    CookieCase{"NameAsSuffix", "x_ovr_session=S7", std::nullopt},
                    CookieCase{"NameWithoutValue", "ovr_session", std::nullopt},
                    CookieCase{"OnlySeparators", " ; ;  ", std::nullopt},
                    CookieCase{"NoHeader", "", std::nullopt}),
    testing_support::CaseName());

// GoogleTest makes a new fixture object for each test, so no recorded requests or faults carry
// over from one test to the next. A failed start in SetUp is fatal and keeps the test body from
// running.
class DemoSiteTest : public testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(site.Start()) << site.error(); }

  struct ListPage {
    // Stays -1 when the page has no summary line, which keeps such a page apart from a search that
    // found 0 products.
    long long total = -1;
    std::vector<const Product*> products;
    std::string html;
  };

  // The address comes from BuildListAddress and ListPageAddress, so a test that uses this checks
  // the building of addresses together with the site's reading of them.
  ListPage Fetch(const SearchCriteria& criteria, int page) {
    return FetchAddress(ListPageAddress(BuildListAddress(criteria, site.settings()), page));
  }

  // Reads the total and the products out of the markup. The checks in here are non-fatal because
  // GoogleTest's ASSERT macros need a function that returns void; after a failed request the
  // parsing goes on with whatever html holds.
  ListPage FetchAddress(const std::string& address) {
    ListPage result;
    EXPECT_TRUE(client.Get(address, result.html)) << address;
    const std::string summary = Gbk("共找到 ");
    if (size_t at = result.html.find(summary); at != std::string::npos)
      result.total = std::stoll(result.html.substr(at + summary.size()));
    const std::string marker = "getSingleCode('";
    // Each hit is followed by an id, and stoll stops at the first character that is no digit. The
    // step of one byte moves past the hit just handled; without it the same marker would be found
    // for ever.
    for (size_t at = 0; (at = result.html.find(marker, at)) != std::string::npos; ++at) {
      const Product* p =
          Catalogue::Get().FindProduct(std::stoll(result.html.substr(at + marker.size())));
      EXPECT_NE(p, nullptr);
      if (p) result.products.push_back(p);
    }
    return result;
  }

  demo::DemoSite site;
  testing_support::BlockingClient client;
};

struct FilterCase {
  const char* name;
  std::function<void(SearchCriteria&)> criteria;
  // States the filter a second time, in the catalogue's own units, so the expected result does not
  // come from the site's code.
  std::function<bool(const Product&, const Seller&)> selects;
};
class ListFilterTest : public DemoSiteTest, public testing::WithParamInterface<FilterCase> {};

// Titles are held in GBK, so the word is converted before the comparison.
bool Has(const std::string& title, const char* word) {
  return demo::ContainsWord(title, Gbk(word));
}

// A place has to equal the seller's whole province or whole city; either one is enough.
bool InPlaces(const Seller& s, std::initializer_list<const char*> places) {
  for (const char* place : places)
    if (s.province == Gbk(place) || s.city == Gbk(place)) return true;
  return false;
}

TEST_P(ListFilterTest, ListsExactlyTheSelectedProducts) {
  SearchCriteria criteria;
  GetParam().criteria(criteria);
  // Needed before the fetch: the Commission case gives its bounds as 30 and 10, and they are put
  // in order here.
  criteria = NormalizeCriteria(criteria);
  size_t expected = 0;
  for (const Product& p : Catalogue::Get().products)
    expected += GetParam().selects(p, Catalogue::Get().SellerOf(p));
  // A case must select some products but not all of them. Otherwise a site that lists nothing, or
  // one that ignores the filter, could pass.
  ASSERT_GT(expected, 0u);
  ASSERT_LT(expected, Catalogue::Get().products.size());

  const ListPage page = Fetch(criteria, 1);
  EXPECT_EQ(page.total, static_cast<long long>(expected));
  // Only the first page is fetched, so at most 40 products are looked at one by one; the total
  // accounts for the rest.
  EXPECT_EQ(page.products.size(), std::min<size_t>(expected, 40));
  for (const Product* p : page.products)
    EXPECT_TRUE(GetParam().selects(*p, Catalogue::Get().SellerOf(*p))) << p->id;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ListFilterTest,
    testing::Values(
        FilterCase{"DefaultKeyword", [](SearchCriteria&) {},
                   [](const Product& p, const Seller&) { return Has(p.title, "包邮"); }},
        FilterCase{"TwoWords", [](SearchCriteria& c) { c.Keyword = Gbk("正品  手机"); },
                   [](const Product& p, const Seller&) {
                     // Both words are required, in any order, and the two spaces between them in
                     // the keyword must not matter.
                     return Has(p.title, "正品") && Has(p.title, "手机");
                   }},
        FilterCase{"CategoryWithoutKeyword", [](SearchCriteria& c) { c.CategoryIndex = 36; },
                   [](const Product& p, const Seller&) { return p.category_id == "1512"; }},
        FilterCase{"Commission",
                   [](SearchCriteria& c) {
                     c.CommissionFrom = 30;  // exchanged with 10 before the run
                     c.CommissionTo = 10;
                   },
                   [](const Product& p, const Seller&) {
                     // The criteria are in percent and the catalogue in hundredths of a percent,
                     // so 10 to 30 becomes 1000 to 3000, both ends included.
                     return Has(p.title, "包邮") && p.commission_bp >= 1000 &&
                            p.commission_bp <= 3000;
                   }},
        FilterCase{"Promotions",
                   [](SearchCriteria& c) {
                     c.PromotionFrom = 100;
                     c.PromotionTo = 500;
                   },
                   [](const Product& p, const Seller&) {
                     return Has(p.title, "包邮") && p.promotions >= 100 && p.promotions <= 500;
                   }},
        FilterCase{"Price",
                   [](SearchCriteria& c) {
                     c.PriceFrom = 50;
                     c.PriceTo = 200;
                   },
                   [](const Product& p, const Seller&) {
                     // Prices are compared in cents: 50 to 200 becomes 5000 to 20000, both ends
                     // included.
                     return Has(p.title, "包邮") && p.price_cents >= 5000 && p.price_cents <= 20000;
                   }},
        FilterCase{"CreditOneToFiveDiamonds",
                   [](SearchCriteria& c) {
                     // These are positions in the choice list, not credit codes, and they run the
                     // other way: the lower level has the higher index.
                     c.CreditFromIndex = 14;  // ①钻, code 6
                     c.CreditToIndex = 10;    // ⑤钻, code 10
                   },
                   [](const Product& p, const Seller& s) {
                     return Has(p.title, "包邮") && s.credit_level >= 6 && s.credit_level <= 10;
                   }},
        FilterCase{"RegionJiangZheHu", [](SearchCriteria& c) { c.LocationIndex = 1; },
                   [](const Product& p, const Seller& s) {
                     return Has(p.title, "包邮") && InPlaces(s, {"江苏", "浙江", "上海"});
                   }},
        FilterCase{"CityHangzhou", [](SearchCriteria& c) { c.LocationIndex = 7; },
                   [](const Product& p, const Seller& s) {
                     return Has(p.title, "包邮") && InPlaces(s, {"杭州"});
                   }},
        FilterCase{
            "MallOnly", [](SearchCriteria& c) { c.MallOnly = true; },
            [](const Product& p, const Seller& s) { return Has(p.title, "包邮") && s.mall; }},
        FilterCase{"AllTogether",
                   [](SearchCriteria& c) {
                     // With a category chosen the default keyword no longer applies, so the
                     // predicate below does not ask for it; the same holds for
                     // CategoryWithoutKeyword. The price limit is not in the predicate either, so
                     // it has to let every otherwise selected product through.
                     c.CategoryIndex = 1;
                     c.CommissionFrom = 5;
                     c.CommissionTo = 45;
                     c.PriceTo = 999999999;
                     c.CreditFromIndex = 19;
                     c.CreditToIndex = 1;
                   },
                   [](const Product& p, const Seller& s) {
                     return p.category_id == "16" && p.commission_bp >= 500 &&
                            p.commission_bp <= 4500 && s.credit_level <= 19;
                   }}),
    testing_support::CaseName());

TEST_F(DemoSiteTest, PagesSplitTheResultFortyAtATime) {
  SearchCriteria criteria;
  criteria.CategoryIndex = 36;
  const ListPage first = Fetch(criteria, 1);
  // More than 80 products means at least three pages, so a full page in the middle is covered too.
  ASSERT_GT(first.total, 80);
  const long long pages = (first.total + 39) / 40;
  std::set<const Product*> seen;
  // Runs one page past the end, which must come back empty.
  for (long long n = 1; n <= pages + 1; ++n) {
    const ListPage page = Fetch(criteria, static_cast<int>(n));
    // With a total of 85 there are (85 + 39) / 40 = 3 pages: 40, 40 and 85 - 80 = 5 products, then
    // 0 on page 4.
    const long long want = n < pages ? 40 : n == pages ? first.total - 40 * (pages - 1) : 0;
    EXPECT_EQ(static_cast<long long>(page.products.size()), want) << "page " << n;
    seen.insert(page.products.begin(), page.products.end());
  }
  // The set drops repeats, so equality with the total shows that no product is listed on two pages
  // and none is left out.
  EXPECT_EQ(static_cast<long long>(seen.size()), first.total);
}

TEST_F(DemoSiteTest, HundredPagesOfTheDefaultKeyword) {
  const ListPage page = Fetch(NormalizeCriteria(SearchCriteria{}), 100);
  EXPECT_GE(page.total, 4000);
  EXPECT_EQ(page.products.size(), 40u);
}

TEST_F(DemoSiteTest, KeywordMayArrivePercentEncoded) {
  const std::string base = "http://" + site.address() + "/spreader/auction_list.htm?q=";
  const ListPage raw = FetchAddress(base + Gbk("手机") + "&cat=0&loc=");
  // The four escapes are the GBK bytes of the same keyword that the first address carries raw.
  const ListPage encoded = FetchAddress(base + "%CA%D6%BB%FA&cat=0&loc=");
  // Without this, two pages that both found nothing would count as agreement.
  ASSERT_GT(raw.total, 0);
  EXPECT_EQ(encoded.total, raw.total);
  // A keyword with bytes that the address encodes finds nothing rather than everything.
  SearchCriteria criteria;
  criteria.Keyword = Gbk("手机") + "&cat=1";
  EXPECT_EQ(Fetch(criteria, 1).total, 0);
}

TEST_F(DemoSiteTest, ListMarkupLinesUpWithTheListPatterns) {
  const ListPage page = Fetch(NormalizeCriteria(SearchCriteria{}), 2);
  ASSERT_EQ(page.products.size(), 40u);
  const Settings settings = site.settings();
  Matcher list_matcher(MatcherKind::List);

  // Collects the matches from left to right, each search starting where the last match ended. The
  // one matcher is given a new pattern on each call.
  const auto matches = [&](const std::string& pattern) {
    std::vector<std::string> found;
    list_matcher.SetPattern(pattern);
    for (auto m = list_matcher.Find(page.html); m; m = list_matcher.Find(page.html, m->end))
      found.emplace_back(m->In(page.html));
    return found;
  };
  const auto items = matches(patterns::Item(settings));
  const auto pictures = matches(patterns::kPicture);
  const auto prices = matches(patterns::kPrice);
  const auto shops = matches(patterns::kShop);
  // All four patterns must match exactly 40 times; only then does index k mean the same product in
  // each list.
  ASSERT_EQ(items.size(), 40u);
  ASSERT_EQ(pictures.size(), 40u);
  ASSERT_EQ(prices.size(), 40u);
  ASSERT_EQ(shops.size(), 40u);
  for (size_t k = 0; k < 40; ++k) {
    const Product& p = *page.products[k];
    const std::string id = std::to_string(p.id);
    EXPECT_NE(items[k].find("id=" + id + "\">" + p.title + "</a>"), std::string::npos) << k;
    // Drops 10 characters from the front of the match and 8 from the back, 18 in all, which leaves
    // the picture's address.
    EXPECT_EQ(pictures[k].substr(10, pictures[k].size() - 18),
              "http://" + settings.AffiliateHost + "/bao/uploaded/" + p.picture);
    // The spaces on both sides keep a price such as 2.50 from being found inside 12.50.
    EXPECT_NE(prices[k].find(" " + demo::Yuan(p.price_cents) + " "), std::string::npos) << k;
    EXPECT_EQ(shops[k],
              "adShopHotList.htm?oid=" + std::to_string(Catalogue::Get().SellerOf(p).oid));
  }
}

TEST_F(DemoSiteTest, PromotionCodePageChecksTokenAndProduct) {
  const std::string base =
      "http://" + site.address() + "/spreader/gen_auction_code.htm?_tb_token_=";
  const std::string id = std::to_string(Catalogue::Get().products[3].id);
  std::string body;
  EXPECT_TRUE(client.Get(base + site.settings().AuctionCodeToken + "&auction_id=" + id, body));
  EXPECT_NE(body.find("class=\"foroverflow\">http://" + site.settings().ClickHost + "/"),
            std::string::npos);
  // A wrong token makes the request itself fail, whereas an unknown product below still gets a
  // page, only without the element that holds the link.
  EXPECT_FALSE(client.Get(base + "badbadbadbadb&auction_id=" + id, body));
  EXPECT_TRUE(client.Get(base + site.settings().AuctionCodeToken + "&auction_id=12", body));
  EXPECT_EQ(body.find("foroverflow"), std::string::npos);
}

TEST_F(DemoSiteTest, RecordsRequestsForTheDebugPage) {
  std::string body;
  // The result is not checked, since only the record of the request matters here. No cookie has
  // been set, so the expected line has nothing after "Cookie: ".
  client.Get("http://" + site.address() + "/spreader/auction_list.htm?q=x&cat=0&loc=", body);
  ASSERT_TRUE(client.Get("http://" + site.address() + "/debug/requests", body));
  EXPECT_EQ(body, "GET /spreader/auction_list.htm?q=x&cat=0&loc=\tCookie: \n");
  // Still one after two requests: fetching the debug page is not recorded.
  EXPECT_EQ(site.Requests().size(), 1u);
}

// A run of sixteen at once holds up to sixteen connections of each client: the site
// answers at least 32 at once. Every request here waits unanswered until the site stops,
// so the ones the site takes up are the ones it answers at once.
TEST(DemoSiteLoadTest, AnswersThirtyTwoConnectionsAtOnce) {
  constexpr int kConnections = 32;
  demo::DemoSite site;
  ASSERT_TRUE(site.Start()) << site.error();
  demo::Faults faults;
  faults.silent.insert("*");
  // Set before any client starts, so that even the first request is held.
  site.SetFaults(faults);
  std::vector<std::thread> clients;
  for (int i = 0; i < kConnections; ++i)
    clients.emplace_back([&site] {
      HttpLimits patient;
      // Must be longer than the 60 seconds waited below, or clients could give up while the site
      // is still being measured.
      patient.stall_timeout = std::chrono::minutes(2);
      testing_support::BlockingClient client(patient);
      std::string body;
      client.Get("http://" + site.address() + "/spreader/auction_list.htm?q=x", body);
    });
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  // Polls against a deadline, so a site that takes up too few connections leads to a failed check
  // and not to an endless wait.
  while (site.Requests().size() < kConnections && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  // Non-fatal on purpose of the threads: a return from the test at this point would destroy
  // threads not yet joined, and that ends the whole program.
  EXPECT_EQ(site.Requests().size(), size_t{kConnections});
  EXPECT_EQ(site.RequestLoad().peak_in_flight, kConnections);
  // Has to come before the joins, because the clients wait for answers that arrive only when the
  // site stops.
  site.Stop();  // answers them all
  for (auto& client : clients) client.join();
  // The peak must outlive Stop and must not have grown while the held requests were answered.
  EXPECT_EQ(site.RequestLoad().peak_in_flight, kConnections);
}

TEST(DemoSiteConfigTest, RefusesAddressesOffLoopback) {
  demo::DemoSiteConfig config;
  // This address means every network interface, not just the local machine, so Start has to fail
  // and say why.
  config.bind_address = "0.0.0.0";
  demo::DemoSite site(config);
  EXPECT_FALSE(site.Start());
  EXPECT_NE(site.error().find("loopback"), std::string::npos);
}

}  // namespace
}  // namespace ovrindle
