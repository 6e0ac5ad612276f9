#pragma once
// A product's two lookups, each page fetched whole through a client before the next, as
// the run's second try of a row's lookups makes them: its address, the fetch, then the
// lookups' own reads (collect/lookups.h).

#include <optional>
#include <string>

#include "collect/result_table.h"
#include "collect/scraper.h"
#include "support/blocking_client.h"

namespace ovrindle::testing_support {

// Fetches the promotion code page of product `item_id` through the list client and reads
// its click link, the PID in place of its digits. Empty when the fetch fails or the page
// has no link.
std::string FetchPromotionLink(Scraper& scraper, BlockingClient& list_client,
                               const std::string& item_id, const std::string& pid);

// Fetches the shop hot-list page `shop_page` through the seller client and reads the
// seller's nick, credit and location, then the shop promotion code page it names (when it
// names one) for the shop link. Nothing when the hot-list page cannot be fetched; the cells
// otherwise, each empty when its read found nothing.
std::optional<SellerCells> FetchSellerDetails(Scraper& scraper, BlockingClient& seller_client,
                                              const std::string& shop_page, const std::string& pid);

}  // namespace ovrindle::testing_support
