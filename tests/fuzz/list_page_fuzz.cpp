// The list-page parse: a page (the whole input) through the four parsers, each run whatever
// the others found.
// Every row stays inside the table, ids are digits, titles are the cut the rule gives,
// prices have the PRICE-NUM form, and picture and shop fields are cuts of the page.

#include <algorithm>
#include <cctype>

#include "collect/page_parser.h"
#include "fuzz_fields.h"

namespace ovrindle::fuzz {
namespace {

bool AllDigits(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool EqualNoCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

bool FindNoCase(std::string_view page, std::string_view needle) {
  return std::search(page.begin(), page.end(), needle.begin(), needle.end(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         }) != page.end();
}

// The line ends of the list matcher: CR, LF, VT, FF and 0x85.
bool LineEnd(char c) {
  return c == '\r' || c == '\n' || c == '\v' || c == '\f' || c == '\x85';
}

// digits "." digits, each part at least one digit.
bool PriceForm(std::string_view s) {
  const size_t dot = s.find('.');
  return dot != std::string_view::npos && dot > 0 && dot + 1 < s.size() &&
         AllDigits(s.substr(0, dot)) && AllDigits(s.substr(dot + 1));
}

// The products whose piece is set come first: a parser fills products 0, 1, ...
template <typename Get>
int FilledPrefix(const std::vector<ListItem>& items, Get get, const char* what) {
  const int rows = static_cast<int>(items.size());
  int filled = 0;
  while (filled < rows && !get(items[filled]).empty()) ++filled;
  for (int k = filled; k < rows; ++k)
    FUZZ_EXPECT(get(items[k]).empty(),
                std::string(what) + " set in row " + std::to_string(k) + " after an empty row");
  return filled;
}

// A picture field P comes from a match "<img" .. P .. X "sum" Y "jpg" on one line, without
// its first 10 and last 8 bytes (X and Y any byte but a line end).
bool PictureCut(std::string_view page, std::string_view picture) {
  for (size_t at = page.find(picture); at != std::string_view::npos;
       at = page.find(picture, at + 1)) {
    if (at < 10 || at + picture.size() + 8 > page.size()) continue;
    const std::string_view head = page.substr(at - 10, 10);
    const std::string_view tail = page.substr(at + picture.size(), 8);
    if (!EqualNoCase(head.substr(0, 4), "<img")) continue;
    if (!EqualNoCase(tail.substr(1, 3), "sum") || !EqualNoCase(tail.substr(5, 3), "jpg")) continue;
    const std::string_view line = page.substr(at - 10, 10 + picture.size() + 8);
    if (std::none_of(line.begin(), line.end(), LineEnd)) return true;
  }
  return false;
}

}  // namespace
}  // namespace ovrindle::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace ovrindle;
  using namespace ovrindle::fuzz;
  static const Settings settings;
  const std::string page(reinterpret_cast<const char*>(data), size);

  // One scraper for every page, as the program keeps its matchers for every run.
  static Scraper scraper(settings);
  const ListPage read = ReadListPieces(scraper, page);
  const std::vector<ListItem>& table = read.items;
  FUZZ_EXPECT(table.size() <= static_cast<size_t>(kListPieces),
              "more products than a page gives: " + std::to_string(table.size()));
  // The run's read is the same whenever it finds a product.
  const auto run = ParseListPage(scraper, page);
  FUZZ_EXPECT(
      run.has_value() == (read.counts.titles > 0) &&
          (!run || (run->items.size() == table.size() && run->counts.shops == read.counts.shops)),
      "the run's read of the page differs");

  // Ids: digits after "id=", at most 16, in rows 0, 1, ...; a row counts when its title
  // is found too, so only the last id may lack one. Titles are never empty.
  const int ids = FilledPrefix(
      table, [](const ListItem& r) { return r.id; }, "ItemId");
  const int titles = FilledPrefix(
      table, [](const ListItem& r) { return r.title; }, "Title");
  FUZZ_EXPECT(ids == titles || ids == titles + 1, "ids and titles do not pair up");
  FUZZ_EXPECT(read.counts.titles == titles, "the items count disagrees with the rows stored");
  for (int k = 0; k < ids; ++k) {
    const std::string& id = table[k].id;
    FUZZ_EXPECT(AllDigits(id) && id.size() <= 16 && FindNoCase(page, "id=" + id),
                "ItemId " + Shown(id));
  }

  // Titles: at most 124 bytes of one line, following the id and `">` in the page; a title
  // shorter than 124 bytes is followed by its closing </a>.
  for (int k = 0; k < titles; ++k) {
    const std::string& title = table[k].title;
    FUZZ_EXPECT(title.size() <= 124 && std::none_of(title.begin(), title.end(), LineEnd),
                "title " + Shown(title));
    const std::string head = table[k].id + "\">" + title;
    bool found = false;
    for (size_t at = page.find(head); at != std::string::npos && !found;
         at = page.find(head, at + 1)) {
      const std::string_view after = std::string_view(page).substr(at + head.size());
      found = title.size() == 124 || EqualNoCase(after.substr(0, 4), "</a>");
    }
    FUZZ_EXPECT(found, "title " + Shown(title) + " is not the cut of its item");
  }

  // A match of 18 bytes or fewer leaves its row's picture empty, so no prefix here.
  for (const ListItem& item : table)
    FUZZ_EXPECT(item.picture.empty() || PictureCut(page, item.picture),
                "picture " + Shown(item.picture) + " is not a cut of an img match");

  const int prices = FilledPrefix(
      table, [](const ListItem& r) { return r.price; }, "Price");
  for (int k = 0; k < prices; ++k) {
    const std::string& price = table[k].price;
    FUZZ_EXPECT(PriceForm(price) && page.find(price) != std::string::npos, "price " + Shown(price));
  }

  const int shops = FilledPrefix(
      table, [](const ListItem& r) { return r.shop_page; }, "ShopPageUrl");
  const std::string shop_head = "http://" + settings.AffiliateHost + "/spreader/";
  for (int k = 0; k < shops; ++k) {
    const std::string& shop = table[k].shop_page;
    // adShopHotList.htm?oid=digits, the dot any byte but a line end, letters in any case.
    const std::string_view rest = std::string_view(shop).substr(shop_head.size());
    const bool form = shop.starts_with(shop_head) && rest.size() > 22 &&
                      EqualNoCase(rest.substr(0, 13), "adShopHotList") && !LineEnd(rest[13]) &&
                      EqualNoCase(rest.substr(14, 8), "htm?oid=") && AllDigits(rest.substr(22)) &&
                      page.find(rest) != std::string::npos;
    FUZZ_EXPECT(form, "shop page " + Shown(shop));
  }
  return 0;
}
