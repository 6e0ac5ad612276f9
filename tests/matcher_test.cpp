#include "collect/matcher.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "support/named_cases.h"

namespace ovrindle {
namespace {

using testing_support::PrintTo;

TEST(Matcher, FindFirstSearchesFromTheStartFindNextFromThePosition) {
  Matcher m(MatcherKind::List);
  ASSERT_TRUE(m.SetPattern(R"(.\d)"));
  m.SetSubject("a1 b2 c3");
  ASSERT_TRUE(m.FindNext());
  EXPECT_EQ(m.Matched(), "a1");
  ASSERT_TRUE(m.FindNext());
  EXPECT_EQ(m.Matched(), "b2");
  ASSERT_TRUE(m.FindFirst());  // whatever the position
  EXPECT_EQ(m.Matched(), "a1");
  ASSERT_TRUE(m.FindNext());
  ASSERT_TRUE(m.FindNext());
  EXPECT_EQ(m.MatchedText(), "c3");
  EXPECT_FALSE(m.FindNext());
  m.Restart();
  ASSERT_TRUE(m.FindNext());
  EXPECT_EQ(m.Matched(), "a1");
}

TEST(Matcher, SetPatternKeepsSubjectAndPositionSetSubjectRewinds) {
  Matcher m(MatcherKind::List);
  ASSERT_TRUE(m.SetPattern(R"(.\d)"));
  m.SetSubject("a1 b2 c3");
  ASSERT_TRUE(m.FindNext());  // position now after "a1"
  ASSERT_TRUE(m.SetPattern(R"(\d)"));
  ASSERT_TRUE(m.FindNext());
  EXPECT_EQ(m.Matched(), "2");
  m.SetSubject("9 8");
  ASSERT_TRUE(m.FindNext());
  EXPECT_EQ(m.Matched(), "9");
}

TEST(Matcher, FailedSearchLeavesNoMatchedText) {
  Matcher m(MatcherKind::Field);
  ASSERT_TRUE(m.SetPattern("b+"));
  m.SetSubject("abba");
  ASSERT_TRUE(m.FindFirst());
  EXPECT_EQ(m.Matched(), "bb");
  EXPECT_FALSE(m.FindNext());
  EXPECT_EQ(m.Matched(), "");
  EXPECT_EQ(m.MatchedText(), "");
  // A new subject or pattern also forgets the last match.
  ASSERT_TRUE(m.FindFirst());
  m.SetSubject("bb");
  EXPECT_EQ(m.Matched(), "");
}

TEST(Matcher, EmptyMatchesAreNeverAccepted) {
  Matcher m(MatcherKind::List);
  ASSERT_TRUE(m.SetPattern("x*"));
  m.SetSubject("abc");
  EXPECT_FALSE(m.FindFirst());
  m.SetSubject("axxb");
  ASSERT_TRUE(m.FindFirst());
  EXPECT_EQ(m.Matched(), "xx");
  // The lazy quantifier takes one byte rather than none.
  ASSERT_TRUE(m.SetPattern("x*?"));
  ASSERT_TRUE(m.FindFirst());
  EXPECT_EQ(m.Matched(), "x");
  // A pattern that can match only nothing never matches.
  ASSERT_TRUE(m.SetPattern(R"(\b)"));
  EXPECT_FALSE(m.FindFirst());
  ASSERT_TRUE(m.SetPattern(""));
  EXPECT_FALSE(m.FindFirst());
  m.SetReplacement("-");
  m.ReplaceAll();
  EXPECT_EQ(m.Subject(), "axxb");
}

// Constructs the scraping patterns never use are refused when the pattern is set, with
// the reason; the matcher then finds and replaces nothing.
struct RefusedCase {
  const char* name;
  std::string pattern;
  const char* reason;  // a part of PatternError()
};

class RefusedPattern : public testing::TestWithParam<RefusedCase> {};

TEST_P(RefusedPattern, FindsAndReplacesNothing) {
  const RefusedCase& c = GetParam();
  Matcher m(MatcherKind::List);
  m.SetSubject("abc(b)|ab123");
  ASSERT_TRUE(m.SetPattern("b"));
  ASSERT_TRUE(m.FindFirst());
  EXPECT_FALSE(m.SetPattern(c.pattern));
  EXPECT_NE(m.PatternError().find(c.reason), std::string::npos) << m.PatternError();
  EXPECT_EQ(m.Matched(), "");
  EXPECT_FALSE(m.FindFirst());
  EXPECT_FALSE(m.FindNext());
  m.SetReplacement("x");
  m.ReplaceAll();
  EXPECT_EQ(m.Subject(), "abc(b)|ab123");
  // A good pattern afterwards works again and clears the reason.
  ASSERT_TRUE(m.SetPattern(R"(\d+)"));
  EXPECT_EQ(m.PatternError(), "");
  ASSERT_TRUE(m.FindFirst());
  EXPECT_EQ(m.Matched(), "123");
}

INSTANTIATE_TEST_SUITE_P(
    Constructs, RefusedPattern,
    testing::Values(RefusedCase{"Group", "a(b", "'(' at offset 1"},
                    RefusedCase{"Alternation", "a|b", "'|' at offset 1"},
                    RefusedCase{"Class", "[a-z]", "'['"}, RefusedCase{"StartAnchor", "^a", "'^'"},
                    RefusedCase{"EndAnchor", "a$", "'$'"},
                    RefusedCase{"LetterEscape", R"(\w+)", R"(escape \w)"},
                    RefusedCase{"BackReference", R"(a\1)", R"(escape \1)"},
                    RefusedCase{"HexEscape", R"(\x41)", R"(escape \x)"},
                    RefusedCase{"TrailingBackslash", "a\\", "backslash that ends"},
                    RefusedCase{"Possessive", "a++", "possessive"},
                    RefusedCase{"NothingToRepeat", "*a", "follows nothing"},
                    RefusedCase{"RepeatedQuantifier", "a{2}*", "follows nothing"},
                    RefusedCase{"RepeatedBoundary", R"(\b+)", "follows nothing"},
                    RefusedCase{"CountOutOfOrder", "a{3,2}", "out of order"},
                    RefusedCase{"CountOverRe2sLimit", "a{1001}", "over 1000"},
                    RefusedCase{"BraceWithoutCount", "a{x}", "'{'"},
                    RefusedCase{"CountWithoutLowerBound", "a{,3}", "'{'"},
                    // "a?" 101 times: its translation would grow with the square.
                    RefusedCase{"ManyPartsThatCanBeEmpty",
                                [] {
                                  std::string p;
                                  for (int i = 0; i < 101; ++i) p += "a?";
                                  return p;
                                }(),
                                "over 100 parts"}),
    testing_support::CaseName());

// Options per matcher: case folding and which bytes end a line.
struct OptionCase {
  const char* name;
  MatcherKind kind;
  std::string pattern;
  std::string subject;
  const char* want;  // nullptr: no match
};

class MatcherOptions : public testing::TestWithParam<OptionCase> {};

TEST_P(MatcherOptions, Match) {
  const OptionCase& c = GetParam();
  Matcher m(c.kind);
  ASSERT_TRUE(m.SetPattern(c.pattern));
  m.SetSubject(c.subject);
  if (c.want) {
    ASSERT_TRUE(m.FindFirst());
    EXPECT_EQ(m.Matched(), c.want);
  } else {
    EXPECT_FALSE(m.FindFirst()) << "matched: " << m.MatchedText();
  }
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, MatcherOptions,
    testing::Values(
        OptionCase{"ListIsCaseless", MatcherKind::List, "GETSINGLECODE", "x getSingleCode",
                   "getSingleCode"},
        OptionCase{"FieldIsCaseless", MatcherKind::Field, "id=", "ID=1", "ID="},
        OptionCase{"SellerIsCaseSensitive", MatcherKind::Seller, "nick", "NICK", nullptr},
        // The C locale's tables fold ASCII letters only (Latin-1 would pair C0 and E0).
        OptionCase{"NoFoldingAbove127", MatcherKind::List, "\xC0", "\xE0", nullptr},
        OptionCase{"ListDotStopsAt0x85", MatcherKind::List, "a.+b", "a\x85zb", nullptr},
        OptionCase{"FieldDotStopsAt0x85", MatcherKind::Field, "a.+b", "az\x85zb", nullptr},
        OptionCase{"ListDotStopsAtCr", MatcherKind::List, "a.+b", "a\rb", nullptr},
        OptionCase{"ListDotStopsAtVt", MatcherKind::List, "a.+b",
                   "a\x0b"
                   "b",
                   nullptr},
        OptionCase{"ListDotStopsAtFf", MatcherKind::List, "a.+b",
                   "a\x0c"
                   "b",
                   nullptr},
        OptionCase{"ListDotTakesOtherBytes", MatcherKind::List, "a.+b",
                   "a\x84\t\x86\x01"
                   "b",
                   "a\x84\t\x86\x01"
                   "b"},
        OptionCase{"SellerDotTakes0x85AndCr", MatcherKind::Seller, "a.+b", "a\x85\rb", "a\x85\rb"},
        OptionCase{"SellerDotStopsAtLf", MatcherKind::Seller, "a.+b", "a\nb", nullptr},
        OptionCase{"GbkBytesAreLiteral", MatcherKind::Seller, "\xD5\xC6.+\xB9\xF1",
                   "x\xD5\xC6\xB9\xF1\xB9\xF1", "\xD5\xC6\xB9\xF1\xB9\xF1"},
        OptionCase{"BackslashBeforePunctuationIsLiteral", MatcherKind::Field, R"(\<a\>)", "<A>",
                   "<A>"},
        OptionCase{"BackslashBeforeHighByteIsLiteral", MatcherKind::Seller, "\\\xD5", "\xD5",
                   "\xD5"},
        OptionCase{"DotsOfAHostAreDots", MatcherKind::List, "a.b", "a#b", "a#b"},
        OptionCase{"SpaceClassIsTheCLocales", MatcherKind::List, R"(a\s+b)", "a \t\n\x0b\x0c\rb",
                   "a \t\n\x0b\x0c\rb"},
        OptionCase{"SpaceClassLeaves0x85", MatcherKind::Seller, R"(a\s+b)",
                   "a\x85"
                   "b",
                   nullptr},
        OptionCase{"SpaceClassLeaves0xA0", MatcherKind::Seller, R"(a\s+b)",
                   "a\xA0"
                   "b",
                   nullptr},
        OptionCase{"DigitsAreAscii", MatcherKind::List, R"(\d+)",
                   "\xB2\xB3"
                   "42",
                   "42"},
        OptionCase{"WordBoundaryIsAscii", MatcherKind::Field, R"(x.+\b)", "x1\xD5\xC6", "x1"},
        OptionCase{"CountedRepeat", MatcherKind::Field, R"(\d{2,3})", "1 12345", "123"},
        OptionCase{"LazyRepeat", MatcherKind::List, "a.+?b", "a1b2b", "a1b"},
        OptionCase{"FoldedTrailByte", MatcherKind::List, "\x81\x41", "\x81\x61", "\x81\x61"}),
    testing_support::CaseName());

// Replace all with the promotion links' PID rule: runs of 7..12 digits become the PID.
struct ReplaceCase {
  const char* name;
  std::string subject;
  std::string replacement;
  std::string want;
};

class ReplaceAll : public testing::TestWithParam<ReplaceCase> {};

TEST_P(ReplaceAll, PidDigits) {
  const ReplaceCase& c = GetParam();
  Matcher m(MatcherKind::Field);
  ASSERT_TRUE(m.SetPattern(R"(\d{7,12})"));
  m.SetSubject(c.subject);
  m.SetReplacement(c.replacement);
  m.ReplaceAll();
  EXPECT_EQ(m.Subject(), c.want);
  EXPECT_EQ(m.Matched(), "");
}

const std::string kPid = "99887766";

INSTANTIATE_TEST_SUITE_P(
    Runs, ReplaceAll,
    testing::Values(
        ReplaceCase{"SixDigitsStay", "a123456b", kPid, "a123456b"},
        ReplaceCase{"SevenDigits", "a1234567b", kPid, "a" + kPid + "b"},
        ReplaceCase{"TwelveDigits", "a123456789012b", kPid, "a" + kPid + "b"},
        ReplaceCase{"ThirteenLoseOnlyTheFirstTwelve", "a1234567890123b", kPid, "a" + kPid + "3b"},
        ReplaceCase{"EighteenKeepSix", "123456789012345678", kPid, kPid + "345678"},
        ReplaceCase{"NineteenBecomeThePidTwice", "1234567890123456789", kPid, kPid + kPid},
        ReplaceCase{"TwentyFour", std::string(24, '5'), kPid, kPid + kPid},
        ReplaceCase{"TwentyFiveKeepOne", std::string(25, '5'), kPid, kPid + kPid + "5"},
        ReplaceCase{"EveryRun", "http://s.click/x?pid=mm_12345678_0_0&id=1234567890", kPid,
                    "http://s.click/x?pid=mm_" + kPid + "_0_0&id=" + kPid},
        // The PID's own digits are never searched again, so a PID of 7+ digits ends.
        ReplaceCase{"PidNotRescanned", "1234567", "12345678901", "12345678901"},
        ReplaceCase{"NoMatchUnchanged", "abc 12 x", kPid, "abc 12 x"},
        ReplaceCase{"ReplacementIsLiteral", "x1234567y", R"($0\1${1})", R"(x$0\1${1}y)"},
        ReplaceCase{"EmptyReplacementRemoves", "a1234567b", "", "ab"}),
    testing_support::CaseName());

TEST(Matcher, WordBoundaryLooksBeforeTheSearchPosition) {
  // After "ab" the next search starts between two word bytes: no boundary there.
  Matcher m(MatcherKind::Field);
  ASSERT_TRUE(m.SetPattern("ab"));
  m.SetSubject("abc c");
  ASSERT_TRUE(m.FindNext());
  ASSERT_TRUE(m.SetPattern(R"(\bc)"));
  ASSERT_TRUE(m.FindNext());
  EXPECT_EQ(m.Matched().data() - m.Subject().data(), 4);
}

TEST(Matcher, ReplaceAllResumesAfterEachReplacement) {
  Matcher m(MatcherKind::Field);
  ASSERT_TRUE(m.SetPattern(R"(\bx)"));
  m.SetSubject("x xx x");
  m.SetReplacement("y");
  m.ReplaceAll();
  // The second x of "xx" follows a word byte of the original subject: no boundary.
  EXPECT_EQ(m.Subject(), "y yx y");
  ASSERT_TRUE(m.SetPattern("y"));
  ASSERT_TRUE(m.FindNext());  // the position went back to the start
  EXPECT_EQ(m.Matched().data() - m.Subject().data(), 0);
}

}  // namespace
}  // namespace ovrindle
