// The list-page parse: a page (the whole input) through the four parsers, as a run does.
// Every row stays inside the table, ids are digits, titles are the cut the rule gives,
// prices have the PRICE-NUM form, and picture and shop fields are cuts of the page.

#include <algorithm>
#include <cctype>

#include "fuzz_fields.h"
#include "support/list_parsers.h"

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

// The rows whose field is set form a prefix of the table: a parser fills rows 0, 1, ...
template <typename Get>
int FilledPrefix(const PageTable& table, Get get, const char* what) {
  int filled = 0;
  while (filled < kPageRows && !get(table[filled]).empty()) ++filled;
  for (int k = filled; k < kPageRows; ++k)
    FUZZ_EXPECT(get(table[k]).empty(),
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
  const bool items = pages::RunListParsers(scraper, page).items;
  const PageTable& table = scraper.table;

  // Ids: digits after "id=", at most 16, in rows 0, 1, ...; a row counts when its title
  // is found too, so only the last id may lack one. Titles are never empty.
  const int ids = FilledPrefix(
      table, [](const PageRow& r) { return r.ItemId; }, "ItemId");
  const int titles = FilledPrefix(
      table, [](const PageRow& r) { return r.Title; }, "Title");
  FUZZ_EXPECT(ids == titles || ids == titles + 1, "ids and titles do not pair up");
  FUZZ_EXPECT(items == (titles > 0), "ParseItems result disagrees with the rows stored");
  for (int k = 0; k < ids; ++k) {
    const std::string& id = table[k].ItemId;
    FUZZ_EXPECT(AllDigits(id) && id.size() <= 16 && FindNoCase(page, "id=" + id),
                "ItemId " + Shown(id));
  }

  // Titles: at most 124 bytes of one line, following the id and `">` in the page; a title
  // shorter than 124 bytes is followed by its closing </a>.
  for (int k = 0; k < titles; ++k) {
    const std::string& title = table[k].Title;
    FUZZ_EXPECT(title.size() <= 124 && std::none_of(title.begin(), title.end(), LineEnd),
                "title " + Shown(title));
    const std::string head = table[k].ItemId + "\">" + title;
    bool found = false;
    for (size_t at = page.find(head); at != std::string::npos && !found;
         at = page.find(head, at + 1)) {
      const std::string_view after = std::string_view(page).substr(at + head.size());
      found = title.size() == 124 || EqualNoCase(after.substr(0, 4), "</a>");
    }
    FUZZ_EXPECT(found, "title " + Shown(title) + " is not the cut of its item");
  }

  // A match of 18 bytes or fewer leaves its row's picture empty, so no prefix here.
  for (int k = 0; k < kPageRows; ++k)
    FUZZ_EXPECT(table[k].PictureUrl.empty() || PictureCut(page, table[k].PictureUrl),
                "picture " + Shown(table[k].PictureUrl) + " is not a cut of an img match");

  const int prices = FilledPrefix(
      table, [](const PageRow& r) { return r.Price; }, "Price");
  for (int k = 0; k < prices; ++k) {
    const std::string& price = table[k].Price;
    FUZZ_EXPECT(PriceForm(price) && page.find(price) != std::string::npos, "price " + Shown(price));
  }

  const int shops = FilledPrefix(
      table, [](const PageRow& r) { return r.ShopPageUrl; }, "ShopPageUrl");
  const std::string shop_head = "http://" + settings.AffiliateHost + "/spreader/";
  for (int k = 0; k < shops; ++k) {
    const std::string& shop = table[k].ShopPageUrl;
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
