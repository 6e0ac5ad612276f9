/*
 * Pins down Matcher on small hand-made subjects: where a search starts and stops, which patterns
 * are refused, which options come with each kind, and how replacing moves through a subject.
 * Single tests follow one matcher through several calls, while tables of cases run through
 * parameterized tests that build a fresh matcher for each row. Each test sets a pattern before it
 * searches or replaces, because the matcher holds the pattern between calls and the next
 * SetPattern changes what it looks for. Searches are checked mainly as text, with a miss turned
 * into a fixed string so that hits and misses compare alike.
 */
#include "collect/matcher.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "support/named_cases.h"

namespace ovrindle {
namespace {

using testing_support::PrintTo;

// The text of the first match from `from` on, "(none)" when there is none.
std::string Found(const Matcher& m, std::string_view subject, size_t from = 0) {
  // A refused pattern also ends in "(none)", so callers assert SetPattern first where a miss would
  // otherwise be ambiguous.
  const auto match = m.Find(subject, from);
  return match ? std::string(match->In(subject)) : "(none)";
}

// Offsets count from the start of the whole subject, not from the search position, and `end` is
// one past the last byte. That lets `end` serve directly as the next start: the search from 2
// skips the space and reports 3. From 7 only "3" is left, too short for two bytes, so nothing is
// found.
TEST(Matcher, FindSearchesFromTheGivenPosition) {
  Matcher m(MatcherKind::List);
  ASSERT_TRUE(m.SetPattern(R"(.\d)"));
  const std::string subject = "a1 b2 c3";
  const auto first = m.Find(subject);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->begin, 0u);
  EXPECT_EQ(first->end, 2u);
  EXPECT_EQ(first->In(subject), "a1");
  const auto second = m.Find(subject, first->end);
  ASSERT_TRUE(second);
  EXPECT_EQ(second->begin, 3u);
  EXPECT_EQ(second->In(subject), "b2");
  EXPECT_EQ(Found(m, subject, 1), "b2");  // from inside a match: "1 " is none
  EXPECT_EQ(Found(m, subject, 6), "c3");
  EXPECT_EQ(Found(m, subject, 7), "(none)");
  EXPECT_EQ(Found(m, subject, subject.size()), "(none)");
  EXPECT_EQ(Found(m, subject, subject.size() + 1), "(none)");  // past the end
  EXPECT_EQ(Found(m, subject), "a1");                          // each search on its own
}

// The old pattern would give "b2" from position 2 and " 8" in "9 8", so the one-digit results show
// that nothing of it remains.
TEST(Matcher, SetPatternChangesWhatLaterSearchesLookFor) {
  Matcher m(MatcherKind::List);
  ASSERT_TRUE(m.SetPattern(R"(.\d)"));
  const std::string subject = "a1 b2 c3";
  EXPECT_EQ(Found(m, subject), "a1");
  ASSERT_TRUE(m.SetPattern(R"(\d)"));
  EXPECT_EQ(Found(m, subject, 2), "2");
  EXPECT_EQ(Found(m, "9 8"), "9");
}

// An empty match is passed over, not taken as the end of the search: "x*" can match only nothing
// at the a of "axxb", so the search moves on and takes "xx".
TEST(Matcher, EmptyMatchesAreNeverAccepted) {
  Matcher m(MatcherKind::List);
  ASSERT_TRUE(m.SetPattern("x*"));
  EXPECT_EQ(Found(m, "abc"), "(none)");
  EXPECT_EQ(Found(m, "axxb"), "xx");
  // The lazy quantifier takes one byte rather than none.
  ASSERT_TRUE(m.SetPattern("x*?"));
  EXPECT_EQ(Found(m, "axxb"), "x");
  // A pattern that can match only nothing never matches.
  ASSERT_TRUE(m.SetPattern(R"(\b)"));
  EXPECT_EQ(Found(m, "axxb"), "(none)");
  ASSERT_TRUE(m.SetPattern(""));
  EXPECT_EQ(Found(m, "axxb"), "(none)");
  // Accepting an empty match at each gap would give "-a-x-x-b-" here.
  EXPECT_EQ(m.ReplaceAll("axxb", "-"), "axxb");
}

// Constructs the scraping patterns never use are refused when the pattern is set, with
// the reason; the matcher then finds and replaces nothing.
struct RefusedCase {
  const char* name;
  // A std::string rather than a literal, since one row builds its pattern in a loop.
  std::string pattern;
  // Looked up with find, so an empty reason would pass with any message.
  const char* reason;  // a part of PatternError()
};

// Holds no state; it only ties the parameter type to the test and its table.
class RefusedPattern : public testing::TestWithParam<RefusedCase> {};

TEST_P(RefusedPattern, FindsAndReplacesNothing) {
  const RefusedCase& c = GetParam();
  Matcher m(MatcherKind::List);
  // Several refused patterns, such as "a|b", "[a-z]" and "^a", would find something here if they
  // were taken, so "(none)" is not just a poor subject.
  const std::string subject = "abc(b)|ab123";
  // A working pattern comes first, so that the misses below show the failed call dropped it. Had
  // it stayed, the search from 2 would find the b at offset 4.
  ASSERT_TRUE(m.SetPattern("b"));
  ASSERT_TRUE(m.Find(subject));
  EXPECT_FALSE(m.SetPattern(c.pattern));
  EXPECT_NE(m.PatternError().find(c.reason), std::string::npos) << m.PatternError();
  EXPECT_EQ(Found(m, subject), "(none)");
  EXPECT_EQ(Found(m, subject, 2), "(none)");
  EXPECT_EQ(m.ReplaceAll(subject, "x"), subject);
  // A good pattern afterwards works again and clears the reason.
  ASSERT_TRUE(m.SetPattern(R"(\d+)"));
  EXPECT_EQ(m.PatternError(), "");
  EXPECT_EQ(Found(m, subject), "123");
}

// Offsets in the reasons count from zero. The limits are tried one step beyond: 1001 repeats
// against 1000, and 101 optional parts against 100. A second quantifier is reported as following
// nothing, except the plus of "a++", which has its own reason.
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
                                  // The count must stay above the limit named in the expected
                                  // reason, or the pattern would be accepted.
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
  // Compared as a C string, so an expected match cannot hold a zero byte.
  const char* want;  // nullptr: no match
};

class MatcherOptions : public testing::TestWithParam<OptionCase> {};

TEST_P(MatcherOptions, Match) {
  const OptionCase& c = GetParam();
  Matcher m(c.kind);
  ASSERT_TRUE(m.SetPattern(c.pattern));
  EXPECT_EQ(Found(m, c.subject), c.want ? c.want : "(none)");
}

// Some literals are split, as in "a\x0b" "b", because a hex escape takes every hex digit after it
// and would swallow the b. In "x1\xD5\xC6" the greedy dot first runs to the end, then backs off to
// the boundary after the 1, since high bytes are not word bytes. "1 12345" skips the lone digit
// and stops at three. Folding works byte by byte, so the second byte of a double-byte character
// folds too when it is an ASCII letter.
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

// The quantifier is greedy, so a long run is cut into twelves from the left, and a rest of fewer
// than seven digits stays.
TEST_P(ReplaceAll, PidDigits) {
  const ReplaceCase& c = GetParam();
  Matcher m(MatcherKind::Field);
  ASSERT_TRUE(m.SetPattern(R"(\d{7,12})"));
  EXPECT_EQ(m.ReplaceAll(c.subject, c.replacement), c.want);
}

// Eight digits, so the replacement would itself match the pattern if the output were searched.
const std::string kPid = "99887766";

// The lengths sit on both sides of each limit. Eighteen digits are 12 + 6, and the six stay;
// nineteen are 12 + 7, so both parts are replaced; twenty-five are 12 + 12 + 1, and one digit is
// left over.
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

// A caller that continues a search must pass the whole subject with an offset. Cutting off the
// part already read would hide the byte before the start and create a boundary that the page does
// not have.
TEST(Matcher, WordBoundaryLooksBeforeTheSearchPosition) {
  // After "ab" the next search starts between two word bytes: no boundary there.
  Matcher m(MatcherKind::Field);
  const std::string subject = "abc c";
  ASSERT_TRUE(m.SetPattern("ab"));
  const auto ab = m.Find(subject);
  ASSERT_TRUE(ab);
  // Changing the pattern leaves the earlier match's offsets usable, as they refer to the subject
  // alone.
  ASSERT_TRUE(m.SetPattern(R"(\bc)"));
  const auto c = m.Find(subject, ab->end);
  ASSERT_TRUE(c);
  EXPECT_EQ(c->begin, 4u);
  // A subject that starts at the c has a boundary before it.
  EXPECT_EQ(Found(m, std::string_view(subject).substr(2)), "c");
}

// The search after a replacement still sees the original bytes before it. If the rest were treated
// as a new subject, the second x of "xx" would start it and the result would be "y yy y".
TEST(Matcher, ReplaceAllResumesAfterEachReplacement) {
  Matcher m(MatcherKind::Field);
  ASSERT_TRUE(m.SetPattern(R"(\bx)"));
  // The second x of "xx" follows a word byte of the original subject: no boundary.
  EXPECT_EQ(m.ReplaceAll("x xx x", "y"), "y yx y");
}

}  // namespace
}  // namespace ovrindle
