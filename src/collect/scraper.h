#pragma once
// The page table that holds one list page's products, and the scraping components that
// live as long as the program: the settings, the three matchers and the page table.

#include <array>
#include <string>

#include "collect/matcher.h"
#include "text/settings.h"

namespace ovrindle {

struct PageRow {
  std::string ItemId;            // 0: product id, decimal digits
  std::string Title;             // 1: product title, HTML text as found
  std::string PictureUrl;        // 2: picture address
  std::string Price;             // 3: price text such as 12.50
  std::string ShopPageUrl;       // 4: the shop's hot-list page on the affiliate platform
  std::string PromotionUrl;      // 5: the affiliate's promotion link for the product
  std::string SellerNick;        // 6: seller name
  std::string SellerCredit;      // 7: seller credit number
  std::string SellerLocation;    // 8: seller location
  std::string ShopPromotionUrl;  // 9: the affiliate's promotion link for the shop
};

// Rows 0..39 become results; row 40 is emptied with the others.
inline constexpr int kPageRows = 41;
using PageTable = std::array<PageRow, kPageRows>;

// Every field of every row becomes empty.
void ClearPageTable(PageTable& table);

struct Scraper {
  explicit Scraper(Settings s) : settings(std::move(s)) {}

  Settings settings;
  Matcher m_perl{MatcherKind::List};     // ListMatcher: the list page and promotion pages
  Matcher m_perl2{MatcherKind::Field};   // FieldMatcher: pieces cut from either
  Matcher m_perl3{MatcherKind::Seller};  // SellerMatcher: the seller page
  PageTable table;
};

}  // namespace ovrindle
