/*
 * Runs a product's lookups one after the other: fetch a page into a string, then hand it to the
 * parsing functions of collect/lookups.h. The seller lookup is a chain, since its first page
 * supplies the address of its second.
 */
#include "support/lookup_fetch.h"

#include <utility>

#include "collect/lookups.h"

namespace ovrindle::testing_support {

std::string FetchPromotionLink(Scraper& scraper, BlockingClient& list_client,
                               const std::string& item_id, const std::string& pid) {
  std::string body;
  if (!list_client.Get(PromotionCodeAddress(scraper.settings, item_id), body)) return {};
  return PromotionLink(scraper, body, pid);
}

std::optional<SellerCells> FetchSellerDetails(Scraper& scraper, BlockingClient& seller_client,
                                              const std::string& shop_page,
                                              const std::string& pid) {
  std::string body;
  if (!seller_client.Get(shop_page, body)) return std::nullopt;
  SellerDetails details = ParseSellerPage(scraper, body);
  // Moves out the cells alone; `details.shop_code_address` is still read below.
  SellerCells seller = std::move(details.cells);
  body.clear();
  // Without an address, or when this second fetch fails, the seller cells already read are still
  // returned.
  if (!details.shop_code_address.empty() && seller_client.Get(details.shop_code_address, body))
    seller.shop_link = ShopPromotionLink(scraper, body, pid);
  return seller;
}

}  // namespace ovrindle::testing_support
