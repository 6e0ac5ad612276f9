#include "collect/matcher.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <utility>
#include <vector>

namespace ovrindle {
namespace {

TEST(Matcher, FindFirstSearchesFromTheStartFindNextFromThePosition) {
  Matcher m(MatcherKind::List);
  ASSERT_TRUE(m.SetPattern(R"([a-z]\d)"));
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
  ASSERT_TRUE(m.SetPattern(R"([a-z]\d)"));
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
}

TEST(Matcher, BadPatternFindsNothingAndReplacesNothing) {
  Matcher m(MatcherKind::List);
  m.SetSubject("abc");
  EXPECT_FALSE(m.SetPattern("a(b"));
  EXPECT_FALSE(m.FindFirst());
  EXPECT_FALSE(m.FindNext());
  m.SetReplacement("x");
  m.ReplaceAll();
  EXPECT_EQ(m.Subject(), "abc");
}

// Options per matcher: case folding and which bytes end a line.
struct OptionCase {
  const char* name;
  MatcherKind kind;
  std::string pattern;
  std::string subject;
  const char* want;  // nullptr: no match
};

void PrintTo(const OptionCase& c, std::ostream* os) {
  *os << c.name;
}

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
                   "<A>"}),
    [](const auto& info) { return info.param.name; });

// Replace all with the promotion links' PID rule: runs of 7..12 digits become the PID.
struct ReplaceCase {
  const char* name;
  std::string subject;
  std::string replacement;
  std::string want;
};

void PrintTo(const ReplaceCase& c, std::ostream* os) {
  *os << c.name;
}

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
    [](const auto& info) { return info.param.name; });

// Limits small enough to stop an attempt that backtracks over a few dozen bytes.
const MatchLimits kTiny{
    .jit_match_limit = 20, .match_limit = 20, .depth_limit = 1000, .heap_limit_kib = 1024};

TEST(Matcher, ReachedLimitEndsASearchPcre2MakesItself) {
  // The alternation leaves the search to PCRE2; `.+\s` backtracks byte by byte.
  const std::string line = "ab b" + std::string(100, 'x');
  std::string large = line;
  while (large.size() < kJitMinSubject) large += "\ny";
  for (const std::string& subject : {line, large}) {  // interpreted, JIT-compiled
    Matcher m(MatcherKind::List);
    ASSERT_TRUE(m.SetPattern(R"(a.+\sb|zzz)"));
    m.SetSubject(subject);
    ASSERT_TRUE(m.FindFirst());
    EXPECT_EQ(m.Matched(), "ab b");
    m.SetLimits(kTiny);
    EXPECT_FALSE(m.FindFirst());
    EXPECT_EQ(m.Matched(), "");
    m.SetReplacement("-");
    m.ReplaceAll();
    EXPECT_EQ(m.Subject(), subject);
    m.SetLimits(kDefaultMatchLimits);
    m.ReplaceAll();
    EXPECT_EQ(m.Subject().substr(0, 6), "-xxxxx");
  }
}

TEST(Matcher, ReachedLimitOnOneLineLeavesTheNextLines) {
  // A line that needs long backtracking, then one that matches at once.
  std::string subject = "ab b" + std::string(100, 'x') + "\r\nAB B";
  std::string large = subject;
  while (large.size() < kJitMinSubject) large += "\ny";
  for (const std::string& s : {subject, large}) {
    Matcher m(MatcherKind::List);
    ASSERT_TRUE(m.SetPattern(R"(a.+\sb)"));
    m.SetSubject(s);
    ASSERT_TRUE(m.FindFirst());
    EXPECT_EQ(m.Matched(), "ab b");
    m.SetLimits(kTiny);
    ASSERT_TRUE(m.FindFirst());
    EXPECT_EQ(m.Matched(), "AB B");
    EXPECT_FALSE(m.FindNext());
  }
}

// The bounded search skips start positions that cannot begin a match. Whatever the
// subject, it must find exactly what plain PCRE2 finds, match after match.
std::vector<std::pair<size_t, size_t>> AllMatches(Matcher& m, const std::string& subject) {
  std::vector<std::pair<size_t, size_t>> found;
  m.SetSubject(subject);
  while (found.size() < 60 && m.FindNext()) {
    const auto begin = static_cast<size_t>(m.Matched().data() - m.Subject().data());
    found.emplace_back(begin, begin + m.Matched().size());
  }
  return found;
}

TEST(Matcher, SkippingStartsFindsWhatPlainSearchFinds) {
  const std::vector<std::string> patterns = {
      ".+ab.+c",   R"(x\>.+b)", R"(aB.+\s+\d+.\d+.+)", R"(\d+\.\d+)", R"(\d+)",        "a.+?b",
      R"(id=\d+)", ".+\\bc",    R"(\d+a|b.+c)",        "bb.+",        R"(\d+(?<=1)a)", "c.+c(?<=c)",
  };
  const std::string alphabet = "aAbBcx.>d12 \n\r\x85\x0b";
  std::mt19937 random(20240601);
  auto make = [&](size_t size) {
    std::string s(size, ' ');
    for (char& c : s) c = alphabet[random() % alphabet.size()];
    return s;
  };
  std::vector<std::string> subjects;
  for (int i = 0; i < 400; ++i) subjects.push_back(make(random() % 48));
  for (int i = 0; i < 6; ++i) subjects.push_back(make(kJitMinSubject + random() % 4096));

  for (MatcherKind kind : {MatcherKind::List, MatcherKind::Seller}) {
    for (const std::string& pattern : patterns) {
      Matcher bounded(kind);
      Matcher plain(kind);
      plain.SetLimits(std::nullopt);
      for (const std::string& subject : subjects) {
        ASSERT_TRUE(bounded.SetPattern(pattern));
        ASSERT_TRUE(plain.SetPattern(pattern));
        ASSERT_EQ(AllMatches(bounded, subject), AllMatches(plain, subject))
            << "pattern " << pattern << " kind " << static_cast<int>(kind) << " subject size "
            << subject.size();
      }
    }
  }
}

}  // namespace
}  // namespace ovrindle
