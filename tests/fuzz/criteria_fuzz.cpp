// Criteria and the list address: normalising twice changes nothing more, out-of-range
// criteria give no address, and every address reads back, through the demo site's query
// reader, into the criteria that built it. Input: the keyword, then the numbers in the
// order of SearchCriteria (category, commission, promotion, price and credit ranges,
// location, mall only, pages) as decimal fields.

#include <map>

#include "collect/criteria.h"
#include "collect/data/lookup_tables.h"
#include "demo_site.h"
#include "fuzz_fields.h"

namespace ovrindle::fuzz {
namespace {

int Int(const std::vector<std::string>& fields, size_t i, long long otherwise) {
  const long long n = Number(fields, i, otherwise);
  return n < -2'000'000'000 || n > 2'000'000'000 ? int(otherwise) : int(n);
}

std::string Describe(const SearchCriteria& c) {
  return Shown(c.Keyword) + " " + std::to_string(c.CategoryIndex) + " " +
         std::to_string(c.CommissionFrom) + ":" + std::to_string(c.CommissionTo) + " " +
         std::to_string(c.PromotionFrom) + ":" + std::to_string(c.PromotionTo) + " " +
         std::to_string(c.PriceFrom) + ":" + std::to_string(c.PriceTo) + " " +
         std::to_string(c.CreditFromIndex) + ":" + std::to_string(c.CreditToIndex) + " " +
         std::to_string(c.LocationIndex) + " " + std::to_string(c.MallOnly) + " " +
         std::to_string(c.Pages);
}

// The parameters the address must carry for the criteria, as the site reads them.
std::map<std::string, std::string> Expected(const SearchCriteria& c, int page) {
  std::map<std::string, std::string> p;
  p["q"] = c.Keyword;
  p["cat"] = CategoryIds()[size_t(c.CategoryIndex)].value;
  auto range = [&](const char* from, const char* to, int a, int b) {
    if (b > 0) p[from] = std::to_string(a), p[to] = std::to_string(b);
  };
  range("conts", "conte", c.CommissionFrom, c.CommissionTo);
  range("hs", "he", c.PromotionFrom, c.PromotionTo);
  range("cs", "ce", c.PriceFrom, c.PriceTo);
  if (c.CreditToIndex > 0 && c.CreditFromIndex >= 0) {
    p["rs"] = CreditCodes()[size_t(c.CreditFromIndex)].value;
    p["re"] = CreditCodes()[size_t(c.CreditToIndex)].value;
  }
  p["loc"] = LocationValues()[size_t(c.LocationIndex)].value;
  if (c.MallOnly) p["user_type"] = "1";
  p["toPage"] = std::to_string(page);
  return p;
}

}  // namespace
}  // namespace ovrindle::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace ovrindle;
  using namespace ovrindle::fuzz;
  static const Settings settings;
  const std::vector<std::string> f = SplitFields(data, size);
  SearchCriteria c;
  c.Keyword = f[0];
  c.CategoryIndex = Int(f, 1, 0);
  c.CommissionFrom = Int(f, 2, 0);
  c.CommissionTo = Int(f, 3, 0);
  c.PromotionFrom = Int(f, 4, 0);
  c.PromotionTo = Int(f, 5, 0);
  c.PriceFrom = Int(f, 6, 0);
  c.PriceTo = Int(f, 7, 0);
  c.CreditFromIndex = Int(f, 8, -1);
  c.CreditToIndex = Int(f, 9, -1);
  c.LocationIndex = Int(f, 10, 0);
  c.MallOnly = Int(f, 11, 0) != 0;
  c.Pages = Int(f, 12, 1);

  const SearchCriteria once = NormalizeCriteria(c);
  FUZZ_EXPECT(NormalizeCriteria(once) == once, "normalising again changes " + Describe(c));
  FUZZ_EXPECT(BuildListAddress(c, settings).empty() == CheckCriteria(c).has_value(),
              "address and range check disagree for " + Describe(c));

  const std::string base = BuildListAddress(once, settings);
  if (base.empty()) return 0;
  const std::string head = "http://" + settings.AffiliateHost;
  const std::string address = ListPageAddress(base, once.Pages);
  FUZZ_EXPECT(address.starts_with(head + "/spreader/auction_list.htm?q="),
              "address " + Shown(address));
  const std::string target = address.substr(head.size());
  FUZZ_EXPECT(target.find_first_of(" #\r\n") == std::string::npos,
              "the request line cannot carry " + Shown(target));
  const auto read = demo::QueryParameters(target);
  const auto expected = Expected(once, once.Pages);
  FUZZ_EXPECT(read == expected,
              "address " + Shown(address) + " reads back differently for " + Describe(once));
  return 0;
}
