#pragma once
// Reads a list page into its products: ids and titles, pictures, prices and shop pages.
//
// Four parsers read the page, each looking for one kind of piece on its own: the items
// (id and title), the pictures, the prices and the shop pages. The k-th piece each one
// finds goes to the k-th product, so the products' pieces line up only by their order in
// the page: when a product lacks one of its pieces, every later piece of that kind sits
// with the product before its own (PageCounts shows it). Each parser stops after
// kListRows pieces.

#include <optional>
#include <string>
#include <vector>

#include "collect/scraper.h"

namespace ovrindle {

// The most rows a list page gives: its products 0..39 become results.
inline constexpr int kListRows = 40;
// The most pieces each parser reads: one product more than the rows, read and left.
inline constexpr int kListPieces = kListRows + 1;

// A product of the list page, its pieces as the four parsers found them; a piece a parser
// did not find (or found empty) is empty.
struct ListItem {
  std::string id;         // product id, decimal digits
  std::string title;      // product title, HTML text as found
  std::string picture;    // picture address
  std::string price;      // price text such as 12.50
  std::string shop_page;  // the shop's hot-list page on the affiliate platform
};

// How many pieces each of the four parsers found. They differ when a product lacks one of
// its pieces: every piece after the missing one then sits with the wrong product.
struct PageCounts {
  int titles = 0;
  int pictures = 0;
  int prices = 0;
  int shops = 0;

  bool Differ() const { return pictures != titles || prices != titles || shops != titles; }
};

// A list page read: its products in page order (at most kListPieces), with the counts.
// The items parser may leave an id without its title after the last product it counted;
// that id still has its place in `items`.
struct ListPage {
  std::vector<ListItem> items;
  PageCounts counts;
};

// The page as the run reads it, with the scraper's list and field matchers. Nothing when
// the items parser found no product (the page counts as failed); the other three parsers
// then do not run.
std::optional<ListPage> ParseListPage(Scraper& scraper, const std::string& page);

// All four parsers, each run whatever the others found, so a page without products still
// shows what the other three find. ParseListPage's result whenever counts.titles > 0.
ListPage ReadListPieces(Scraper& scraper, const std::string& page);

}  // namespace ovrindle
