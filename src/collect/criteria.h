#pragma once
// The search inputs of a collection run, their clean-up when Start is pressed, and the
// address of the affiliate platform's list pages they select.

#include <optional>
#include <string>

#include "text/settings.h"

namespace ovrindle {

// The limits of the window's inputs.
struct Limits {
  static constexpr int kCategoryMax = 68;
  static constexpr int kCommissionMax = 50;
  static constexpr int kPromotionMax = 999999;
  static constexpr int kPriceFromMax = 999999;
  static constexpr int kPriceToMax = 999999999;
  static constexpr int kCreditNone = -1;  // nothing chosen in a credit list
  static constexpr int kCreditMax = 19;
  static constexpr int kLocationMax = 61;
  static constexpr int kPagesMin = 1;
  static constexpr int kPagesMax = 100;
};

struct SearchCriteria {
  std::string Keyword;     // GBK bytes; may be empty
  int CategoryIndex = 0;   // into CategoryIds(); 0 = all categories
  int CommissionFrom = 0;  // per cent, 0..50
  int CommissionTo = 0;
  int PromotionFrom = 0;  // 30-day promotion count, 0..999999
  int PromotionTo = 0;
  int PriceFrom = 0;                          // yuan, 0..999999
  int PriceTo = 0;                            // yuan, 0..999999999
  int CreditFromIndex = Limits::kCreditNone;  // into CreditCodes(); -1 = nothing chosen
  int CreditToIndex = Limits::kCreditNone;
  int LocationIndex = 0;    // into LocationValues(); 0 = all regions
  bool MallOnly = false;    // mall sellers only
  int Pages = 1;            // list pages to collect, 1..100
  bool WithSeller = false;  // also read seller details
  std::string Pid;          // the affiliate's PID, decimal digits

  bool operator==(const SearchCriteria&) const = default;
};

// The first field outside its range, as a message naming it; nothing when all are good.
std::optional<std::string> CheckCriteria(const SearchCriteria& criteria);

// The clean-up done when Start is pressed: the keyword trimmed (and "包邮" when it is empty
// with all categories), and every range whose upper value is below its lower one exchanged.
SearchCriteria NormalizeCriteria(SearchCriteria criteria);

// The list address without its page number. Empty when the criteria are out of range
// (fetching an empty address fails, so such a run collects nothing).
std::string BuildListAddress(const SearchCriteria& criteria, const Settings& settings);

// The address of list page `page` (1, 2, ...).
std::string ListPageAddress(const std::string& base, int page);

// The keyword as it goes into the address: the bytes that would change the query or break
// the request line ('&', '#', '%', '+', '=', space, control bytes) percent-encoded.
std::string EncodeKeyword(const std::string& keyword);

}  // namespace ovrindle
