#pragma once
// The list page's four parsers in their order, for the tests, benchmarks and fuzz targets
// that look at each of them. Unlike the program's ParsePage, every parser runs even when
// ParseItems stored nothing, so each one's result shows, and a page without products still
// shows what the other three would have stored. Only the header: the fuzz targets use it
// without the rest of the tests' support.

#include <string>
#include <utility>

#include "collect/page_parser.h"
#include "collect/scraper.h"

namespace ovrindle::pages {

// What each parser returned: whether it stored at least one row.
struct ParserResults {
  bool items = false;
  bool pictures = false;
  bool prices = false;
  bool shops = false;
};

// Empties the table, sets the page as m_perl's subject and runs ParseItems, ParsePictures,
// ParsePrices and ParseShopPages on it.
inline ParserResults RunListParsers(Scraper& scraper, std::string page) {
  ClearPageTable(scraper.table);
  scraper.m_perl.SetSubject(std::move(page));
  ParserResults found;
  found.items = ParseItems(scraper);
  found.pictures = ParsePictures(scraper);
  found.prices = ParsePrices(scraper);
  found.shops = ParseShopPages(scraper);
  return found;
}

}  // namespace ovrindle::pages
