// A product's lookups as one chain of requests on the run's engine, with the shops read
// once a run.

#include "collect/product_lookups.h"

#include <utility>

#include "collect/lookups.h"

namespace ovrindle {
namespace {

// Why a lookup failed: its fetch failed, or the page came without the value it was read
// for (`found` empty). Empty when it did not fail.
std::string LookupReason(LookupKind kind, bool ok, const FetchFailure& failure,
                         const std::string& found) {
  if (!ok) return failure.Reason();
  if (!found.empty()) return {};
  return kind == LookupKind::SellerPage ? "页面中没有卖家信息" : "页面中没有链接";
}

}  // namespace

ProductLookups::ProductLookups(Scraper& scraper, HttpClient& list_client, HttpClient& seller_client,
                               std::string pid, bool reuse_shops, Send send)
    : scraper_(scraper),
      list_client_(list_client),
      seller_client_(seller_client),
      pid_(std::move(pid)),
      reuse_shops_(reuse_shops),
      send_(std::move(send)) {}

void ProductLookups::Start(ProductLookup& lookup) {
  lookup.done = false;
  if (!lookup.promotion) {
    if (lookup.seller)
      LookUpSeller(lookup);
    else
      lookup.done = true;
    return;
  }
  send_(RequestKind::PromotionCode, list_client_,
        PromotionCodeAddress(scraper_.settings, lookup.item_id),
        [this, &lookup](bool ok, std::string& body, const FetchFailure& failure) {
          if (ok) lookup.promotion_link = PromotionLink(scraper_, body, pid_);
          Note(lookup, LookupKind::Promotion, ok, failure, lookup.promotion_link);
          if (lookup.seller)
            LookUpSeller(lookup);
          else
            lookup.done = true;
        });
}

void ProductLookups::LookUpSeller(ProductLookup& lookup) {
  const std::string& shop = lookup.shop_page;
  if (reuse_shops_ && !shop.empty()) {
    if (const auto read = shops_.find(shop); read != shops_.end()) {
      lookup.seller_cells = read->second.cells;
      lookup.failed[static_cast<size_t>(LookupKind::ShopPromotion)] = read->second.shop_link_failed;
      lookup.waiting_for_shop = false;
      lookup.done = true;
      return;
    }
    if (const auto reading = reading_.find(shop); reading != reading_.end()) {
      reading->second.push_back(&lookup);  // another product is reading it
      lookup.waiting_for_shop = true;
      return;
    }
    reading_[shop];  // this product reads it
  }
  lookup.waiting_for_shop = false;
  send_(RequestKind::ShopPage, seller_client_, shop,
        [this, &lookup](bool ok, std::string& body, const FetchFailure& failure) {
          if (!ok) {
            Note(lookup, LookupKind::SellerPage, ok, failure, {});
            ShopEnded(lookup, false);
            return;
          }
          SellerDetails details = ParseSellerPage(scraper_, body);
          lookup.seller_cells = std::move(details.cells);
          Note(lookup, LookupKind::SellerPage, ok, failure, lookup.seller_cells.nick);
          if (details.shop_code_address.empty()) {
            ShopEnded(lookup, true);
            return;
          }
          send_(RequestKind::ShopCode, seller_client_, details.shop_code_address,
                [this, &lookup](bool code_ok, std::string& code_body,
                                const FetchFailure& code_failure) {
                  std::string& link = lookup.seller_cells.shop_link;
                  if (code_ok) link = ShopPromotionLink(scraper_, code_body, pid_);
                  Note(lookup, LookupKind::ShopPromotion, code_ok, code_failure, link);
                  ShopEnded(lookup, true);
                });
        });
}

// The shop hot-list page of a product was read (or could not be fetched): kept for the
// products of the same shop, which go on.
void ProductLookups::ShopEnded(ProductLookup& lookup, bool read) {
  lookup.done = true;
  const std::string shop = lookup.shop_page;
  if (!reuse_shops_ || shop.empty()) return;
  auto waiting = reading_.extract(shop);
  if (read)
    shops_[shop] = {lookup.seller_cells,
                    lookup.failed[static_cast<size_t>(LookupKind::ShopPromotion)]};
  if (waiting.empty()) return;
  // Each copies the cells, or after a failure the first reads the page itself.
  for (ProductLookup* other : waiting.mapped()) LookUpSeller(*other);
}

// Notes why a lookup failed: its fetch failed, or the page came without the value it was
// read for (`found` empty); and whether a stop ended it.
void ProductLookups::Note(ProductLookup& lookup, LookupKind kind, bool ok,
                          const FetchFailure& failure, const std::string& found) {
  const auto index = static_cast<size_t>(kind);
  lookup.failed[index] = LookupReason(kind, ok, failure, found);
  lookup.cut_by_stop[index] = !ok && failure.error == FetchError::Cancelled;
}

}  // namespace ovrindle
