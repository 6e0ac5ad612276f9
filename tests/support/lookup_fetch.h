#pragma once
// A row's two lookups in the page table, each page fetched whole through a client before
// the next, as the run's second try of a row's lookups makes them: its address, the fetch,
// then the lookups' own reads (collect/lookups.h).

#include <string>

#include "collect/http_client.h"
#include "collect/scraper.h"

namespace ovrindle::testing_support {

// Fetches row k's promotion code page through the list client and reads its click link,
// the PID in place of its digits, into PromotionUrl. A failed fetch, or a page without the
// link, leaves the field as it was.
void FetchPromotionLink(Scraper& scraper, HttpClient& m_http, int k, const std::string& pid);

// Fetches row k's shop hot-list page through the seller client and reads the seller's
// nick, credit and location, then the shop promotion code page it names (when it names
// one). False when the hot-list page cannot be fetched (fields untouched); true otherwise,
// whatever each read found.
bool FetchSellerDetails(Scraper& scraper, HttpClient& m_http2, int k, const std::string& pid);

}  // namespace ovrindle::testing_support
