#pragma once
// Per-product lookups on the affiliate platform: the product's promotion link, rewritten
// to carry the affiliate's PID, and (when asked) the seller's name, credit, location and
// shop promotion link. They fill fields 5..9 of a page-table row.

#include <string>

#include "collect/scraper.h"

namespace ovrindle {

// The steps of the two lookups; the run fetches the pages itself, through the list client
// (promotion code page) and the seller client (hot-list page, then the shop promotion code
// page it names), several products at once. Each parse sets the subjects it reads, so the
// steps of different rows may interleave; the promotion link's replaces the subjects of
// m_perl and m_perl2, so it comes after the list page's four parsers.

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

// The three reads of the hot-list page held as the subject of m_perl3. Each leaves its
// field as it was when the page lacks what it looks for.
void ParseSellerNick(Scraper& scraper, int k);
void ParseSellerCredit(Scraper& scraper, int k);
void ParseSellerLocation(Scraper& scraper, int k);

}  // namespace ovrindle
