// A list page into its products: four patterns lined up by order.

#include "collect/page_parser.h"

#include "collect/patterns.h"
#include "text/bytes.h"

namespace ovrindle {

namespace {

long long Length(std::string_view s) {
  return static_cast<long long>(s.size());
}

// The k-th product of the page, made when a parser is the first to reach it.
ListItem& Product(std::vector<ListItem>& items, int k) {
  if (items.size() <= static_cast<size_t>(k)) items.resize(static_cast<size_t>(k) + 1);
  return items[static_cast<size_t>(k)];
}

// The parsers, each returning how many pieces it counted.
int ReadItems(Scraper& scraper, const std::string& page, std::vector<ListItem>& items) {
  Matcher& list = scraper.list_matcher;
  Matcher& field = scraper.field_matcher;
  list.SetPattern(patterns::Item(scraper.settings));
  int k = 0;
  for (size_t from = 0; k < kListPieces;) {
    const auto item = list.Find(page, from);
    if (!item) break;
    from = item->end;
    const std::string_view line = item->In(page);
    field.SetPattern(patterns::kItemId);
    const auto id = field.Find(line);
    if (!id) break;
    ListItem& product = Product(items, k);
    // The digits after "id=", at most 16 of them.
    product.id = CutRange(id->In(line), 4, 19);
    field.SetPattern(patterns::ItemText(product.id));
    const auto text = field.Find(line);
    if (!text) break;  // the id stays, but the product does not count
    // 128 bytes from just after the id and its `">`, less the last 4 (the closing
    // "</a>" when the title fits; a longer title is cut to 124 bytes, even mid-character).
    const std::string window = CutBytes(text->In(line), Length(product.id) + 3, 128);
    product.title = CutBytes(window, 1, Length(window) - 4);
    ++k;
  }
  return k;
}

int ReadPictures(Scraper& scraper, const std::string& page, std::vector<ListItem>& items) {
  Matcher& list = scraper.list_matcher;
  list.SetPattern(patterns::kPicture);
  int k = 0;
  for (size_t from = 0; k < kListPieces; ++k) {
    const auto picture = list.Find(page, from);
    if (!picture) break;
    from = picture->end;
    // Without `<img src="` (10 bytes) and the 8 bytes ending in sum.jpg.
    const std::string_view match = picture->In(page);
    Product(items, k).picture = CutRange(match, 11, Length(match) - 8);
  }
  return k;
}

int ReadPrices(Scraper& scraper, const std::string& page, std::vector<ListItem>& items) {
  Matcher& list = scraper.list_matcher;
  Matcher& field = scraper.field_matcher;
  list.SetPattern(patterns::kPrice);
  int k = 0;
  for (size_t from = 0; k < kListPieces; ++k) {
    const auto line = list.Find(page, from);
    if (!line) break;
    from = line->end;
    const std::string_view price_line = line->In(page);
    field.SetPattern(patterns::kPriceNum);
    const auto price = field.Find(price_line);
    if (!price) break;
    Product(items, k).price = std::string(price->In(price_line));
  }
  return k;
}

int ReadShopPages(Scraper& scraper, const std::string& page, std::vector<ListItem>& items) {
  Matcher& list = scraper.list_matcher;
  list.SetPattern(patterns::kShop);
  int k = 0;
  for (size_t from = 0; k < kListPieces; ++k) {
    const auto shop = list.Find(page, from);
    if (!shop) break;
    from = shop->end;
    Product(items, k).shop_page =
        "http://" + scraper.settings.AffiliateHost + "/spreader/" + std::string(shop->In(page));
  }
  return k;
}

void ReadOtherPieces(Scraper& scraper, const std::string& page, ListPage& read) {
  read.counts.pictures = ReadPictures(scraper, page, read.items);
  read.counts.prices = ReadPrices(scraper, page, read.items);
  read.counts.shops = ReadShopPages(scraper, page, read.items);
}

}  // namespace

std::optional<ListPage> ParseListPage(Scraper& scraper, const std::string& page) {
  ListPage read;
  read.counts.titles = ReadItems(scraper, page, read.items);
  if (read.counts.titles == 0) return std::nullopt;
  ReadOtherPieces(scraper, page, read);
  return read;
}

ListPage ReadListPieces(Scraper& scraper, const std::string& page) {
  ListPage read;
  read.counts.titles = ReadItems(scraper, page, read.items);
  ReadOtherPieces(scraper, page, read);
  return read;
}

}  // namespace ovrindle
