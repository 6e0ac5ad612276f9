#pragma once
// Turns the list page held as m_perl's subject into rows of the page table: ids and
// titles, pictures, prices and shop pages. Each parser writes its k-th find into row k,
// on its own, so rows line up only by the order of the products' pieces in the page.
// Run them in this order, before anything else replaces m_perl's subject:
// ParseItems, ParsePictures, ParsePrices, ParseShopPages. A parser stops at the end of the
// table (41 rows) and never writes outside it.

#include <string>

#include "collect/scraper.h"

namespace ovrindle {

// The whole page: sets `page` as m_perl's subject and runs the four parsers below in their
// order. False when ParseItems stored no row (the page counts as failed); the other three
// then do not run.
bool ParsePage(Scraper& scraper, std::string page);

// How many rows each of the four parsers stored. They differ when a product lacks one of
// its pieces: every piece after the missing one then sits on the wrong row.
struct PageCounts {
  int titles = 0;
  int pictures = 0;
  int prices = 0;
  int shops = 0;

  bool Differ() const { return pictures != titles || prices != titles || shops != titles; }
};
// ParsePage, also telling how many rows each parser stored (all 0 when it returns false).
bool ParsePage(Scraper& scraper, std::string page, PageCounts& counts);

// ItemId and Title. Returns whether at least one row was stored; false ends the run.
bool ParseItems(Scraper& scraper);
// PictureUrl. Returns whether at least one row was stored.
bool ParsePictures(Scraper& scraper);
// Price. Returns whether at least one row was stored.
bool ParsePrices(Scraper& scraper);
// ShopPageUrl. Returns whether at least one row was stored.
bool ParseShopPages(Scraper& scraper);

}  // namespace ovrindle
