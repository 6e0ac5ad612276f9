#pragma once
// Pages for the parser tests and benchmarks: the checked-in fixtures, and large pages
// made on the fly (too big to keep as files).

#include <cstddef>
#include <string>
#include <string_view>

#include "collect/scraper.h"

namespace ovrindle::pages {

// The bytes of tests/fixtures/<name>; aborts the program when the file cannot be read.
std::string ReadFixture(std::string_view name);

// One line of `size` bytes (at least) that holds the item pattern's first pieces again
// and again but never the item host: the item pattern backtracks without end on it.
std::string HostileItemLine(size_t size);

// The page with every line padded to at least `width` bytes by an HTML comment at its
// end; the padding changes no product row.
std::string WidenLines(std::string_view page, size_t width);

// About `size` bytes of ordinary list-page lines (menus, scripts, pictures that are no
// thumbnails, prices of other kinds) that hold no product, followed by `page`.
std::string AfterOrdinaryLines(size_t size, std::string_view page);

// Sets the page as m_perl's subject, empties the table and runs the four parsers in
// order. Returns what ParseItems returned.
bool ParsePage(Scraper& scraper, std::string page);

// The rows that have any of fields 0..4, one line each: row number, id, title, picture,
// price and shop page, tab-separated (the golden files' format).
std::string FormatRows(const PageTable& table);

}  // namespace ovrindle::pages
