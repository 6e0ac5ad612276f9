/*
 * Checks the path from a search form's values to the address of a list page. NormalizeCriteria
 * tidies the values, BuildListAddress turns them into a query string, and ListPageAddress adds the
 * page number. Two tables of cases cover cleaning and building, and the address table runs both
 * steps in that order. Single tests then call the builder on criteria that were not cleaned, to
 * pin down what it does by itself. The last test fixes the lookup tables, because the criteria
 * hold indices into them and the expected addresses hold the values found there.
 */
#include "collect/criteria.h"

#include <gtest/gtest.h>

#include "collect/data/lookup_tables.h"
#include "support/named_cases.h"
#include "support/printers.h"
#include "text/gbk.h"

namespace ovrindle {
namespace {

using testing_support::PrintTo;

// Of these values only the first, the affiliate host, shows up in the expected list addresses.
const Settings kSettings{"aff.example", "item.example", "click.example", "0123456789abc"};
// Ends at "q=", so each expected remainder begins directly with the encoded keyword.
const std::string kBase = "http://aff.example/spreader/auction_list.htm?q=";

using Change = void (*)(SearchCriteria&);

// The criteria a case starts from: a keyword (so that the empty-keyword rule stays out of
// the way) and defaults elsewhere, then the case's change.
SearchCriteria Keyed(Change change) {
  SearchCriteria c;
  c.Keyword = "x";
  change(c);
  return c;
}

// Unlike Keyed, this leaves the keyword as SearchCriteria has it, so a case that sets neither
// keyword nor category meets the empty-keyword rule.
SearchCriteria With(Change change) {
  SearchCriteria c;
  change(c);
  return c;
}

// A case states its result as a difference from its input, so it names only the fields that the
// clean-up must alter.
struct NormalizeCase {
  const char* name;
  SearchCriteria in;
  Change fix;  // what the clean-up changes in `in`; nullptr when it leaves it as it is
};

class NormalizeTest : public testing::TestWithParam<NormalizeCase> {};

TEST_P(NormalizeTest, CleansInputs) {
  const NormalizeCase& c = GetParam();
  // The expectation starts as a full copy of the input, so the comparison also fails when the
  // clean-up touches a field the case does not mention.
  SearchCriteria want = c.in;
  if (c.fix) c.fix(want);
  EXPECT_EQ(NormalizeCriteria(c.in), want);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, NormalizeTest,
    testing::Values(NormalizeCase{"KeywordTrimmed",
                                  With([](auto& c) { c.Keyword = "  " + Gbk("手机") + "  "; }),
                                  [](auto& c) { c.Keyword = Gbk("手机"); }},
                    NormalizeCase{"EmptyKeywordAllCategoriesBecomesFreeShipping",
                                  With([](auto& c) { c.Keyword = " \t"; }),
                                  [](auto& c) { c.Keyword = Gbk("包邮"); }},
                    NormalizeCase{"EmptyKeywordWithCategoryStaysEmpty",
                                  With([](auto& c) { c.CategoryIndex = 36; }), nullptr},
                    NormalizeCase{"CommissionExchanged", Keyed([](auto& c) {
                                    c.CommissionFrom = 30;
                                    c.CommissionTo = 10;
                                  }),
                                  [](auto& c) {
                                    c.CommissionFrom = 10;
                                    c.CommissionTo = 30;
                                  }},
                    NormalizeCase{"EqualValuesStay", Keyed([](auto& c) {
                                    // Equal ends count as ordered, so a range of a single value is
                                    // left alone.
                                    c.PromotionFrom = 7;
                                    c.PromotionTo = 7;
                                  }),
                                  nullptr},
                    NormalizeCase{"PromotionAndPriceExchanged", Keyed([](auto& c) {
                                    // Each pair is ordered by itself: 9 and 1 become 1 and 9,
                                    // while 999999 and 5 become 5 and 999999.
                                    c.PromotionFrom = 9;
                                    c.PromotionTo = 1;
                                    c.PriceFrom = 999999;
                                    c.PriceTo = 5;
                                  }),
                                  [](auto& c) {
                                    c.PromotionFrom = 1;
                                    c.PromotionTo = 9;
                                    c.PriceFrom = 5;
                                    c.PriceTo = 999999;
                                  }},
                    NormalizeCase{"CreditHigherLevelAsUpperBoundStays", Keyed([](auto& c) {
                                    // Credit indices run against the levels: index 19 has code 1
                                    // and index 14 has code 6. From 19 to 14 is therefore the
                                    // range 1 to 6, already in order, although the numbers look
                                    // reversed.
                                    c.CreditFromIndex = 19;
                                    c.CreditToIndex = 14;
                                  }),
                                  nullptr},
                    NormalizeCase{"CreditExchanged", Keyed([](auto& c) {
                                    // Codes 6 to 1 are the wrong way round, so the indices are
                                    // exchanged, the opposite of what comparing the bare indices
                                    // would suggest.
                                    c.CreditFromIndex = 14;
                                    c.CreditToIndex = 19;
                                  }),
                                  [](auto& c) {
                                    c.CreditFromIndex = 19;
                                    c.CreditToIndex = 14;
                                  }},
                    NormalizeCase{"LoneUpperCreditMovesToLower",
                                  Keyed([](auto& c) { c.CreditToIndex = 3; }),
                                  [](auto& c) {
                                    // The lower index starts at -1, meaning nothing chosen. The
                                    // lone choice becomes the lower end and the upper end becomes
                                    // the unset one.
                                    c.CreditFromIndex = 3;
                                    c.CreditToIndex = -1;
                                  }},
                    NormalizeCase{"UpperCrownZeroNotExchanged", Keyed([](auto& c) {
                                    // An upper index of 0 is exempt from the exchange. The address
                                    // cases show that such a pair sends no credit range at all.
                                    c.CreditFromIndex = 14;
                                    c.CreditToIndex = 0;
                                  }),
                                  nullptr},
                    // The fields the clean-up has no rule for pass through whatever they hold.
                    NormalizeCase{"OtherFieldsPassThrough", Keyed([](auto& c) {
                                    // 68 and 61 are the last valid indices of the category and
                                    // location tables, so the largest choices must survive
                                    // unchanged.
                                    c.CategoryIndex = 68;
                                    c.LocationIndex = 61;
                                    c.MallOnly = true;
                                    c.Pages = 100;
                                    c.WithSeller = true;
                                    c.Pid = "12345";
                                  }),
                                  nullptr}),
    testing_support::CaseName());

// The criteria are given before clean-up, so the wanted text reflects NormalizeCriteria and
// BuildListAddress together.
struct AddressCase {
  const char* name;
  SearchCriteria criteria;
  std::string want;  // what follows "...auction_list.htm?q="
};

class AddressTest : public testing::TestWithParam<AddressCase> {};

TEST_P(AddressTest, Builds) {
  const auto& c = GetParam();
  EXPECT_EQ(BuildListAddress(NormalizeCriteria(c.criteria), kSettings), kBase + c.want);
}

// The expected strings fix the parameter order too: cat, conts and conte, hs and he, cs and ce, rs
// and re, loc, user_type. Limits that are not in use are left out with their names, while cat and
// loc are sent even when they are 0 or empty.
INSTANTIATE_TEST_SUITE_P(
    Cases, AddressTest,
    testing::Values(AddressCase{"Defaults", {}, Gbk("包邮") + "&cat=0&loc="},
                    AddressCase{"ChineseKeywordAsRawGbk",
                                With([](auto& c) { c.Keyword = "  " + Gbk("手机") + "  "; }),
                                "\xCA\xD6\xBB\xFA&cat=0&loc="},
                    AddressCase{"EmptyKeywordWithCategory",
                                With([](auto& c) { c.CategoryIndex = 36; }), "&cat=1512&loc="},
                    AddressCase{"CommissionOrdered", Keyed([](auto& c) {
                                  c.CommissionFrom = 30;
                                  c.CommissionTo = 10;
                                }),
                                "x&cat=0&conts=10&conte=30&loc="},
                    AddressCase{"CreditUpperCrownZeroSendsNoRange", Keyed([](auto& c) {
                                  c.CreditFromIndex = 14;
                                  c.CreditToIndex = 0;
                                }),
                                "x&cat=0&loc="},
                    AddressCase{"CreditHeartToDiamond", Keyed([](auto& c) {
                                  // A code is 20 minus the index, so 19 gives rs=1 and 14 gives
                                  // re=6.
                                  c.CreditFromIndex = 19;
                                  c.CreditToIndex = 14;
                                }),
                                "x&cat=0&rs=1&re=6&loc="},
                    AddressCase{"CreditExchangedGivesSameRange", Keyed([](auto& c) {
                                  c.CreditFromIndex = 14;
                                  c.CreditToIndex = 19;
                                }),
                                "x&cat=0&rs=1&re=6&loc="},
                    AddressCase{"LoneUpperCreditSendsNoRange",
                                Keyed([](auto& c) { c.CreditToIndex = 3; }), "x&cat=0&loc="},
                    AddressCase{"JiangZheHu", Keyed([](auto& c) { c.LocationIndex = 1; }),
                                "x&cat=0&loc=" + Gbk("江苏,浙江,上海")},
                    AddressCase{"PlainLocation", Keyed([](auto& c) { c.LocationIndex = 61; }),
                                "x&cat=0&loc=" + Gbk("浙江")},
                    AddressCase{"MallOnlyEndsAfterEmptyLoc",
                                Keyed([](auto& c) { c.MallOnly = true; }),
                                "x&cat=0&loc=&user_type=1"},
                    AddressCase{"EveryField", With([](auto& c) {
                                  c.Keyword = Gbk("手机");
                                  c.CategoryIndex = 68;
                                  // The clean-up turns 50 and 1 into conts=1 and conte=50. The
                                  // other two pairs are already in order and go out as they stand.
                                  c.CommissionFrom = 50;
                                  c.CommissionTo = 1;
                                  c.PromotionFrom = 3;
                                  c.PromotionTo = 999999;
                                  c.PriceFrom = 999999;
                                  c.PriceTo = 999999999;
                                  // The upper index 0 suppresses rs and re, which is why no credit
                                  // range stands between ce and loc in the result.
                                  c.CreditFromIndex = 5;
                                  c.CreditToIndex = 0;
                                  c.LocationIndex = 2;
                                  c.MallOnly = true;
                                }),
                                Gbk("手机") +
                                    "&cat=50017908&conts=1&conte=50&hs=3&he=999999"
                                    "&cs=999999&ce=999999999&loc=" +
                                    Gbk("广州,深圳,中山,珠海,佛山,东莞,惠州") + "&user_type=1"},
                    AddressCase{"EveryFieldWithCreditRange", With([](auto& c) {
                                  c.Keyword = "k";
                                  c.CategoryIndex = 1;
                                  // With only the upper limits set, the lower ones are still sent,
                                  // as 0: conts=0 and conte=20.
                                  c.CommissionTo = 20;
                                  c.PromotionTo = 1;
                                  c.PriceTo = 1;
                                  // Index 10 gives code 10 and index 4 gives code 16, hence rs=10
                                  // and re=16.
                                  c.CreditFromIndex = 10;
                                  c.CreditToIndex = 4;
                                  c.LocationIndex = 3;
                                  c.MallOnly = true;
                                }),
                                "k&cat=16&conts=0&conte=20&hs=0&he=1&cs=0&ce=1&rs=10&re=16&loc=" +
                                    Gbk("香港,澳门,台湾") + "&user_type=1"},
                    AddressCase{"KeywordCannotAddParameters",
                                With([](auto& c) { c.Keyword = "a&cat=5#x+y%z"; }),
                                "a%26cat%3D5%23x%2By%25z&cat=0&loc="},
                    AddressCase{"KeywordCannotBreakRequestLine", With([](auto& c) {
                                  // The length of 16 is needed because the text holds a NUL byte;
                                  // without it the string would end there and the final "c" would
                                  // be lost. Spaces and control bytes must come out
                                  // percent-encoded, while the colon stays as it is.
                                  c.Keyword = std::string("a b\r\nHost: x\x7f\t\0c", 16);
                                }),
                                "a%20b%0D%0AHost:%20x%7F%09%00c&cat=0&loc="}),
    testing_support::CaseName());

// The counterpart of the upper limits sent alone: there the missing lower end goes out as 0, here
// the whole pair is dropped.
TEST(Address, LowerLimitAloneSendsNothing) {
  // Start exchanges such a pair first; the address rule itself looks only at the upper value.
  SearchCriteria c;
  c.Keyword = "x";
  c.CommissionFrom = 5;
  c.PromotionFrom = 5;
  c.PriceFrom = 5;
  EXPECT_EQ(BuildListAddress(c, kSettings), kBase + "x&cat=0&loc=");
}

TEST(Address, PageNumberAppended) {
  const std::string base = BuildListAddress(NormalizeCriteria({}), kSettings);
  EXPECT_EQ(ListPageAddress(base, 1), base + "&toPage=1");
  EXPECT_EQ(ListPageAddress(base, 100), base + "&toPage=100");
}

// Each change breaks one field, mostly by a single step past its range: 69 categories end at index
// 68 and 20 credit levels at 19. The unary plus turns the lambdas into pointers of one type, which
// the braced list needs.
TEST(Address, OutOfRangeCriteriaGiveNoAddress) {
  for (auto change :
       {+[](SearchCriteria& c) { c.CategoryIndex = 69; },
        +[](SearchCriteria& c) { c.CreditToIndex = 20; },
        +[](SearchCriteria& c) { c.CreditFromIndex = -2; },
        +[](SearchCriteria& c) { c.LocationIndex = -1; }, +[](SearchCriteria& c) { c.Pages = 0; },
        +[](SearchCriteria& c) { c.PriceTo = -1; }}) {
    SearchCriteria c;
    change(c);
    EXPECT_TRUE(CheckCriteria(c));
    EXPECT_EQ(BuildListAddress(c, kSettings), "");
    // An empty address must stay empty when a page is added, or a refused search would yield a
    // bare "&toPage=1".
    EXPECT_EQ(ListPageAddress(BuildListAddress(c, kSettings), 1), "");
  }
}

// Skips NormalizeCriteria, which would have moved the 3 to the lower end. The builder has to check
// the lower index itself before looking up its code.
TEST(Address, UnnormalizedLoneUpperCreditNeverIndexesMinusOne) {
  SearchCriteria c;
  c.Keyword = "x";
  c.CreditToIndex = 3;  // from is -1: no code exists for it
  EXPECT_EQ(BuildListAddress(c, kSettings), kBase + "x&cat=0&loc=");
}

TEST(LookupTables, SizesAndKnownEntries) {
  // These sizes are asserted, not merely expected, so that a short table ends the test before the
  // indexing below reads past its end.
  ASSERT_EQ(CategoryIds().size(), 69u);
  ASSERT_EQ(CreditCodes().size(), 20u);
  ASSERT_EQ(LocationValues().size(), 62u);
  EXPECT_EQ(CategoryIds()[0].item, "所有分类");
  EXPECT_EQ(CategoryIds()[35].item, "MP3/MP4/iPod/录音笔");
  EXPECT_EQ(CategoryIds()[35].value, "1201");
  EXPECT_EQ(CategoryIds()[68].value, "50017908");
  // The codes fall from 20 at index 0 to 1 at index 19, which is what makes a higher index a lower
  // credit level.
  for (size_t i = 0; i < 20; ++i) EXPECT_EQ(CreditCodes()[i].value, std::to_string(20 - i));
  EXPECT_EQ(CreditCodes()[0].item, "⑤皇冠");
  EXPECT_EQ(CreditCodes()[5].item, "⑤蓝冠");
  EXPECT_EQ(CreditCodes()[10].item, "⑤钻");
  EXPECT_EQ(CreditCodes()[19].item, "①心");
  EXPECT_EQ(LocationValues()[0].item, "所有地区");
  EXPECT_EQ(LocationValues()[0].value, "");
  EXPECT_EQ(LocationValues()[5].value, Gbk("香港"));
  EXPECT_EQ(LocationValues()[61].item, "浙江");
  // Index 0 has an empty value and 1 to 3 stand for groups that expand to several places, so only
  // from index 4 on is the value simply the shown name in GBK.
  for (size_t i = 4; i < 62; ++i)
    EXPECT_EQ(Gbk(LocationValues()[i].item), LocationValues()[i].value);
}

}  // namespace
}  // namespace ovrindle
