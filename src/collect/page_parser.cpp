#include "collect/page_parser.h"

#include "collect/patterns.h"
#include "text/bytes.h"

namespace ovrindle {

namespace {

long long Length(std::string_view s) {
  return static_cast<long long>(s.size());
}

// The parsers, each returning how many rows it stored.
int StoreItems(Scraper& scraper);
int StorePictures(Scraper& scraper);
int StorePrices(Scraper& scraper);
int StoreShopPages(Scraper& scraper);

}  // namespace

bool ParsePage(Scraper& scraper, std::string page) {
  PageCounts counts;
  return ParsePage(scraper, std::move(page), counts);
}

bool ParsePage(Scraper& scraper, std::string page, PageCounts& counts) {
  counts = {};
  scraper.m_perl.SetSubject(std::move(page));
  const int titles = StoreItems(scraper);
  if (titles == 0) return false;
  counts.titles = titles;
  counts.pictures = StorePictures(scraper);
  counts.prices = StorePrices(scraper);
  counts.shops = StoreShopPages(scraper);
  return true;
}

bool ParseItems(Scraper& scraper) {
  return StoreItems(scraper) > 0;
}

bool ParsePictures(Scraper& scraper) {
  return StorePictures(scraper) > 0;
}

bool ParsePrices(Scraper& scraper) {
  return StorePrices(scraper) > 0;
}

bool ParseShopPages(Scraper& scraper) {
  return StoreShopPages(scraper) > 0;
}

namespace {

int StoreItems(Scraper& scraper) {
  Matcher& list = scraper.m_perl;
  Matcher& field = scraper.m_perl2;
  // The page was just set as the subject, so the search starts at its beginning.
  list.SetPattern(patterns::Item(scraper.settings));
  int k = 0;
  while (k < kPageRows && list.FindNext()) {
    PageRow& row = scraper.table[k];
    field.SetSubject(list.MatchedText());
    field.SetPattern(patterns::kItemId);
    if (!field.FindFirst()) break;
    // The digits after "id=", at most 16 of them.
    row.ItemId = CutRange(field.Matched(), 4, 19);
    field.SetPattern(patterns::ItemText(row.ItemId));
    if (!field.FindFirst()) break;  // the id stays, but the row does not count
    // 128 bytes from just after the id and its `">`, less the last 4 (the closing
    // "</a>" when the title fits; a longer title is cut to 124 bytes, even mid-character).
    const std::string window = CutBytes(field.Matched(), Length(row.ItemId) + 3, 128);
    row.Title = CutBytes(window, 1, Length(window) - 4);
    ++k;
  }
  return k;
}

int StorePictures(Scraper& scraper) {
  Matcher& list = scraper.m_perl;
  list.SetPattern(patterns::kPicture);
  list.Restart();
  int k = 0;
  while (k < kPageRows && list.FindNext()) {
    // Without `<img src="` (10 bytes) and the 8 bytes ending in sum.jpg.
    const std::string_view match = list.Matched();
    scraper.table[k].PictureUrl = CutRange(match, 11, Length(match) - 8);
    ++k;
  }
  return k;
}

int StorePrices(Scraper& scraper) {
  Matcher& list = scraper.m_perl;
  Matcher& field = scraper.m_perl2;
  list.SetPattern(patterns::kPrice);
  list.Restart();
  int k = 0;
  while (k < kPageRows && list.FindNext()) {
    field.SetSubject(list.MatchedText());
    field.SetPattern(patterns::kPriceNum);
    if (!field.FindFirst()) break;
    scraper.table[k].Price = field.MatchedText();
    ++k;
  }
  return k;
}

int StoreShopPages(Scraper& scraper) {
  Matcher& list = scraper.m_perl;
  list.SetPattern(patterns::kShop);
  list.Restart();
  int k = 0;
  while (k < kPageRows && list.FindNext()) {
    scraper.table[k].ShopPageUrl =
        "http://" + scraper.settings.AffiliateHost + "/spreader/" + list.MatchedText();
    ++k;
  }
  return k;
}

}  // namespace
}  // namespace ovrindle
