#pragma once
// Per-product lookups on the affiliate platform: the product's promotion link, rewritten
// to carry the affiliate's PID, and (when asked) the seller's name, credit, location and
// shop promotion link.
//
// The run fetches the pages itself, through the list client (promotion code page) and the
// seller client (hot-list page, then the shop promotion code page it names), several
// products at once; these read what each page gives. Each read uses the scraper's
// matchers only while it runs, so reads of different products may come in any order.

#include <string>

#include "collect/result_table.h"
#include "collect/scraper.h"

namespace ovrindle {

// The address of the promotion code page of product `item_id`.
std::string PromotionCodeAddress(const Settings& settings, const std::string& item_id);

// The promotion link on the promotion code page `body`, with `pid` in place of each run of
// 7..12 digits in it; empty when the page has no link.
std::string PromotionLink(Scraper& scraper, const std::string& body, const std::string& pid);

// What the shop hot-list page tells: the seller's nick, credit and location (each empty
// when the page lacks it; the shop link is left to ShopPromotionLink), and the address of
// the shop promotion code page (empty when the page names none).
struct SellerDetails {
  SellerCells cells;
  std::string shop_code_address;
};
SellerDetails ParseSellerPage(Scraper& scraper, const std::string& body);

// The shop's promotion link on the shop promotion code page `body`, with `pid` in place of
// each run of 7..12 digits in it; empty when the page has no link.
std::string ShopPromotionLink(Scraper& scraper, const std::string& body, const std::string& pid);

}  // namespace ovrindle
