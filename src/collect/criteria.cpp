// Search criteria: cleaning what the user typed and making the list page's address.

#include "collect/criteria.h"

#include <cstdio>
#include <utility>

#include "collect/data/lookup_tables.h"
#include "text/bytes.h"
#include "text/escape.h"
#include "text/gbk.h"

namespace ovrindle {
namespace {

// Both ends count as inside. Nothing returned means the value is good; a bad one gives a text such
// as "pages 0 is outside 1..100".
std::optional<std::string> CheckRange(const char* name, int value, int low, int high) {
  if (value >= low && value <= high) return std::nullopt;
  return std::string(name) + " " + std::to_string(value) + " is outside " + std::to_string(low) +
         ".." + std::to_string(high);
}

void OrderPair(int& from, int& to) {
  if (to < from) std::swap(from, to);
}

// The longest format here has 14 fixed characters and two ints of at most 11 each, which fits in
// 64 bytes. A longer format would be cut off by snprintf, not overflow.
std::string Format(const char* format, int a, int b) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, format, a, b);
  return buffer;
}

}  // namespace

std::optional<std::string> CheckCriteria(const SearchCriteria& c) {
  using L = Limits;
  // Every check runs before the loop looks at one, so the order of this list alone decides which
  // field is named when several are bad.
  const std::optional<std::string> checks[] = {
      CheckRange("category", c.CategoryIndex, 0, L::kCategoryMax),
      CheckRange("commission from", c.CommissionFrom, 0, L::kCommissionMax),
      CheckRange("commission to", c.CommissionTo, 0, L::kCommissionMax),
      CheckRange("promotion from", c.PromotionFrom, 0, L::kPromotionMax),
      CheckRange("promotion to", c.PromotionTo, 0, L::kPromotionMax),
      CheckRange("price from", c.PriceFrom, 0, L::kPriceFromMax),
      CheckRange("price to", c.PriceTo, 0, L::kPriceToMax),
      CheckRange("credit from", c.CreditFromIndex, L::kCreditNone, L::kCreditMax),
      CheckRange("credit to", c.CreditToIndex, L::kCreditNone, L::kCreditMax),
      CheckRange("location", c.LocationIndex, 0, L::kLocationMax),
      CheckRange("pages", c.Pages, L::kPagesMin, L::kPagesMax),
  };
  for (const auto& check : checks)
    if (check) return check;
  return std::nullopt;
}

SearchCriteria NormalizeCriteria(SearchCriteria c) {
  // Trimmed before the test below, so a keyword of nothing but blanks counts as empty.
  c.Keyword = TrimBytes(c.Keyword);
  if (c.CategoryIndex == 0 && c.Keyword.empty()) {
    // Converted on first use and kept, because Keyword holds GBK bytes while the literal is UTF-8.
    static const std::string kFreeShipping = Gbk("包邮");
    c.Keyword = kFreeShipping;
  }
  // A range with only its lower end filled in, say 30 and 0, becomes 0 and 30. BuildListAddress
  // relies on this: it takes an upper end of 0 as no range.
  OrderPair(c.CommissionFrom, c.CommissionTo);
  OrderPair(c.PromotionFrom, c.PromotionTo);
  OrderPair(c.PriceFrom, c.PriceTo);
  // The credit lists run from the highest level down, so the lower bound is the larger
  // index: exchange when the "from" index is smaller. -1 (nothing chosen) takes part too.
  if (c.CreditFromIndex < c.CreditToIndex) std::swap(c.CreditFromIndex, c.CreditToIndex);
  return c;
}

// A '%' is encoded too, so a typed "%41" goes out as "%2541" and stays literal. Bytes from 0x80 up
// pass as they are, and no second byte of a GBK pair falls in the encoded set, so pairs stay
// whole.
std::string EncodeKeyword(const std::string& keyword) {
  return PercentEncode(keyword, [](unsigned char byte) {
    return byte < 0x20 || byte == 0x7F || byte == '&' || byte == '#' || byte == '%' ||
           byte == '+' || byte == '=' || byte == ' ';
  });
}

std::string BuildListAddress(const SearchCriteria& c, const Settings& settings) {
  // This check keeps the table lookups below in bounds. The credit indexes may still be -1 after
  // it, hence their own test further down.
  if (CheckCriteria(c)) return {};
  std::string address = "http://" + settings.AffiliateHost +
                        "/spreader/auction_list.htm?q=" + EncodeKeyword(c.Keyword);
  address += "&cat=" + CategoryIds()[static_cast<size_t>(c.CategoryIndex)].value;
  if (c.CommissionTo > 0) address += Format("&conts=%d&conte=%d", c.CommissionFrom, c.CommissionTo);
  if (c.PromotionTo > 0) address += Format("&hs=%d&he=%d", c.PromotionFrom, c.PromotionTo);
  if (c.PriceTo > 0) address += Format("&cs=%d&ce=%d", c.PriceFrom, c.PriceTo);
  // A range is only sent when both ends are chosen: an index of -1 has no credit code.
  if (c.CreditToIndex > 0 && c.CreditFromIndex >= 0) {
    // Entry i holds the text of 20 - i, so indexes 19 and 5 send rs=1 and re=15, the lower level
    // first.
    address += "&rs=" + CreditCodes()[static_cast<size_t>(c.CreditFromIndex)].value;
    address += "&re=" + CreditCodes()[static_cast<size_t>(c.CreditToIndex)].value;
  }
  address += "&loc=" + LocationValues()[static_cast<size_t>(c.LocationIndex)].value;
  if (c.MallOnly) address += "&user_type=1";
  return address;
}

std::string ListPageAddress(const std::string& base, int page) {
  // An empty base stays empty, so the fetch fails at once instead of asking for "&toPage=1".
  if (base.empty()) return {};
  return base + "&toPage=" + std::to_string(page);
}

}  // namespace ovrindle
