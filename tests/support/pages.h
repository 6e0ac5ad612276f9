#pragma once
// Pages for the parser tests and benchmarks: the checked-in fixtures, and large pages
// made on the fly (too big to keep as files).

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "collect/page_parser.h"

namespace ovrindle::pages {

// The bytes of tests/fixtures/<name>; aborts the program when the file cannot be read.
std::string ReadFixture(std::string_view name);

// One line of `size` bytes (at least) that holds the item pattern's first pieces again
// and again but never the item host: a backtracking search of the item pattern runs
// without end on it.
std::string HostileItemLine(size_t size);

// The page with every line padded to at least `width` bytes by an HTML comment at its
// end; the padding changes no product row.
std::string WidenLines(std::string_view page, size_t width);

// About `size` bytes of ordinary list-page lines (menus, scripts, pictures that are no
// thumbnails, prices of other kinds) that hold no product, followed by `page`.
std::string AfterOrdinaryLines(size_t size, std::string_view page);

// The costliest pages found for a backtracking search of the patterns, each of about
// `size` bytes: 2 KiB lines of "getSingleCode" again and again; a price line followed by
// white space (half blanks, half line ends); one-byte lines; the seller fixture on one line
// with its hot list repeated; and a list page (the 40-item fixture) followed by lines that
// each hold 30 item beginnings ("getSingleCode href=...?id=1 ") without a closing </a>.
std::string WorstItemLines(size_t size);
std::string PriceThenWhiteSpace(size_t size);
std::string OneByteLines(size_t size);
std::string SellerPageOnOneLine(size_t size);
std::string ListThenItemBeginnings(size_t size);

// The products that have any piece, one line each: row number, id, title, picture, price
// and shop page, tab-separated (the golden files' format).
std::string FormatRows(const std::vector<ListItem>& items);

}  // namespace ovrindle::pages
