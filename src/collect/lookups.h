#pragma once
// Per-product lookups on the affiliate platform: the product's promotion link, rewritten
// to carry the affiliate's PID, and (when asked) the seller's name, credit, location and
// shop promotion link. They fill fields 5..9 of a page-table row.

#include <string>

#include "collect/http_client.h"
#include "collect/scraper.h"

namespace ovrindle {

// Fetches the product's promotion code page through the list client and stores its click
// link, with every run of 7..12 digits replaced by `pid`, in PromotionUrl of row k. Any
// failure (fetch, no link on the page) leaves the field as it was. Replaces the subjects
// of m_perl and m_perl2, so it runs after the list page's four parsers.
void FetchPromotionLink(Scraper& scraper, HttpClient& m_http, int k, const std::string& pid);

// Fetches the shop's hot-list page (ShopPageUrl of row k) through the seller client and
// reads, in this order, the seller's nick, credit, location and shop promotion link into
// row k. False when the hot-list page cannot be fetched (fields untouched); true otherwise,
// whatever each of the four reads found.
bool FetchSellerDetails(Scraper& scraper, HttpClient& m_http2, int k, const std::string& pid);

// The steps of the two lookups, for a caller that fetches the pages itself (several
// products at once, say). Each parse sets the subjects it reads, so the steps of different
// rows may interleave.

// The product promotion code page's address for row k (empty for a row out of range).
std::string PromotionCodeAddress(const Scraper& scraper, int k);
// The same for a row held outside the page table (a page read ahead of its turn, say).
std::string PromotionCodeAddress(const Scraper& scraper, const PageRow& row);
// Reads the promotion code page `body` into PromotionUrl of row k.
void ReadPromotionLink(Scraper& scraper, int k, std::string body, const std::string& pid);
// Reads the shop hot-list page `body` into the seller's nick, credit and location of row k;
// returns the shop promotion code page's address, empty when the page names none.
std::string ReadSellerPage(Scraper& scraper, int k, std::string body);
// Reads the shop promotion code page `body` into ShopPromotionUrl of row k.
void ReadShopPromotionLink(Scraper& scraper, int k, std::string body, const std::string& pid);

// The three reads above into a row held outside the page table; they use the matchers as
// the forms by row number do.
void ReadPromotionLink(Scraper& scraper, PageRow& row, std::string body, const std::string& pid);
std::string ReadSellerPage(Scraper& scraper, PageRow& row, std::string body);
void ReadShopPromotionLink(Scraper& scraper, PageRow& row, std::string body,
                           const std::string& pid);

// The four reads of the hot-list page held as the subject of m_perl3. Each leaves its
// field as it was when the page lacks what it looks for.
void ParseSellerNick(Scraper& scraper, int k);
void ParseSellerCredit(Scraper& scraper, int k);
void ParseSellerLocation(Scraper& scraper, int k);
// Follows the shop promotion code link through the seller client; runs last, since it
// replaces the subject of m_perl3.
void ParseShopPromotionLink(Scraper& scraper, HttpClient& m_http2, int k, const std::string& pid);

}  // namespace ovrindle
