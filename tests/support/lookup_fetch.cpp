#include "support/lookup_fetch.h"

#include <utility>

#include "collect/lookups.h"

namespace ovrindle::testing_support {

void FetchPromotionLink(Scraper& scraper, HttpClient& m_http, int k, const std::string& pid) {
  if (k < 0 || k >= kPageRows) return;
  std::string body;
  if (!m_http.Get(PromotionCodeAddress(scraper, k), body)) return;
  ReadPromotionLink(scraper, k, std::move(body), pid);
}

bool FetchSellerDetails(Scraper& scraper, HttpClient& m_http2, int k, const std::string& pid) {
  if (k < 0 || k >= kPageRows) return false;
  std::string body;
  if (!m_http2.Get(scraper.table[static_cast<size_t>(k)].ShopPageUrl, body)) return false;
  const std::string shop_code = ReadSellerPage(scraper, k, std::move(body));
  body.clear();
  if (!shop_code.empty() && m_http2.Get(shop_code, body))
    ReadShopPromotionLink(scraper, k, std::move(body), pid);
  return true;
}

}  // namespace ovrindle::testing_support
