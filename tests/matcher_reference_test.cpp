// The matchers against PCRE2 with the options the patterns were written for: every match
// that find first and find next give, and every replace all, must be PCRE2's, for every
// scraping pattern under every matcher's options, on the fixtures, on small versions of
// the costliest pages and on random pages made of the patterns' own pieces; and for random
// patterns of the constructs the translation takes.

#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "collect/matcher.h"
#include "collect/patterns.h"
#include "support/pages.h"
#include "support/pcre2_reference.h"
#include "support/printers.h"
#include "text/gbk.h"

namespace ovrindle {
namespace {

using testing_support::MatchSpan;
using testing_support::Pcre2Reference;

constexpr MatcherKind kKinds[] = {MatcherKind::List, MatcherKind::Field, MatcherKind::Seller};

// Every match, each search from the end of the one before, as the parsers walk a page.
std::vector<MatchSpan> FindAll(const Matcher& m, const std::string& subject) {
  std::vector<MatchSpan> found;
  for (auto match = m.Find(subject); match; match = m.Find(subject, match->end))
    found.emplace_back(match->begin, match->end);
  return found;
}

struct Tally {
  int differing = 0;   // subjects on which the matcher and PCRE2 differ
  size_t matches = 0;  // matches PCRE2 found
};

// Compares one pattern on each subject, reporting the first few differences.
Tally Compare(MatcherKind kind, const std::string& pattern,
              const std::vector<std::string>& subjects, const std::string& what) {
  Pcre2Reference reference(kind, pattern);
  Matcher m(kind);
  if (!reference.ok() || !m.SetPattern(pattern)) {
    ADD_FAILURE() << what << ": pattern [" << pattern << "] PCRE2: " << reference.error()
                  << " matcher: " << m.PatternError();
    return {1, 0};
  }
  const std::string replacement = "<$0\\1>";
  Tally tally;
  for (size_t i = 0; i < subjects.size(); ++i) {
    const std::string& subject = subjects[i];
    const auto want = reference.FindAll(subject);
    const auto got = FindAll(m, subject);
    const bool same_replace =
        m.ReplaceAll(subject, replacement) == reference.ReplaceAll(subject, replacement);
    tally.matches += want.size();
    if (got != want || !same_replace) {
      if (++tally.differing <= 3) {
        ADD_FAILURE() << what << ": pattern [" << pattern << "] as " << testing::PrintToString(kind)
                      << ", subject " << i << " (" << subject.size() << " bytes): " << got.size()
                      << " matches, PCRE2 " << want.size()
                      << (same_replace ? "" : "; replace all differs");
      }
    }
  }
  return tally;
}

Settings TestSettings() {
  Settings s;
  s.ItemHost = "item.taobao.com";
  s.AffiliateHost = "u.alimama.com";
  s.ClickHost = "s.click.taobao.com";
  return s;
}

// Every scraping pattern, the title pattern with a few of the ids the pages hold.
std::vector<std::string> ScrapingPatterns() {
  const Settings s = TestSettings();
  return {
      patterns::Item(s),       patterns::kItemId,        patterns::ItemText("123"),
      patterns::ItemText("7"), patterns::ItemText("42"), patterns::ItemText("2200000137"),
      patterns::kPicture,      patterns::kPrice,         patterns::kPriceNum,
      patterns::kShop,         patterns::kPromo,         patterns::kPidDigits,
      patterns::Nick(),        patterns::NickHead(),     patterns::kNickTail,
      patterns::Credit(),      patterns::kCreditNum,     patterns::Location(),
      patterns::ShopPromo(s),  patterns::Click(s),
  };
}

std::vector<std::string> FixturePages() {
  std::vector<std::string> found;
  for (const auto& entry : std::filesystem::directory_iterator(OVRINDLE_FIXTURES)) {
    if (entry.path().extension() == ".html") {
      found.push_back(pages::ReadFixture(entry.path().filename().string()));
    }
  }
  return found;
}

// The costliest page shapes, small enough for PCRE2's backtracking.
std::vector<std::string> EdgePages() {
  return {
      pages::WorstItemLines(8 * 1024),
      pages::PriceThenWhiteSpace(4 * 1024),
      "preprice x " + std::string(600, '\t') + "12.50" + std::string(1000, 'x'),
      pages::OneByteLines(2048),
      pages::SellerPageOnOneLine(3 * 1024),
      pages::ListThenItemBeginnings(pages::ReadFixture("list_40.html").size() + 3000),
      pages::AfterOrdinaryLines(16 * 1024, pages::ReadFixture("list_25.html")),
      pages::HostileItemLine(512),
  };
}

// Pages of the patterns' pieces in random order: labels, every white-space and line-end
// byte, digits and decimals, GBK characters (some with the byte 0x85), markup.
std::vector<std::string> RandomPages(unsigned seed, int count, size_t most_pieces) {
  const std::vector<std::string> pieces = {
      "getSingleCode",
      "GETSINGLECODE",
      " href=\"http://item.taobao.com/item.htm?",
      " HREF=\"http://ITEM.taobao.com/item.htm?",
      "id=",
      "pid=",
      "123",
      "7",
      "42",
      "2200000137",
      "123\">",
      "7\">",
      "42\">",
      "2200000137\">",
      "\">",
      "\"\\>",
      "</a>",
      "</A>",
      "\\</a\\>",
      "<img",
      "<IMG src=\"",
      "sum.jpg",
      "SUM.JPG",
      "_sum.jpg",
      "preprice",
      "PrePrice",
      "12.50",
      "3.",
      ".5",
      "0",
      "12345678",
      "1234567890123",
      "adShopHotList.htm?oid=",
      "\"foroverflow\">",
      "http://s.click.taobao.com/",
      "http://u.alimama.com/spreader/gen_shop_prom_code.htm?pid=",
      "</i>",
      "</I>",
      "</li>",
      "<i></i>",
      Gbk("掌柜"),
      Gbk("掌柜信用："),
      Gbk("掌柜地址："),
      Gbk("小店"),
      Gbk("连衣裙"),
      Gbk("厖"),
      Gbk("匑"),
      Gbk("祬"),
      Gbk("亝"),
      "x",
      "_",
      "#",
      "?",
      ".",
      "=",
      "a",
      "Z",
  };
  // Every white-space and line-end byte; one piece in eight, so that lines hold matches.
  const std::vector<std::string> spaces = {" ",    "\t",   "\n",   "\r",  "\r\n",
                                           "\x0b", "\x0c", "\x85", "\xA0"};
  std::mt19937 random(seed);
  std::vector<std::string> found;
  for (int i = 0; i < count; ++i) {
    std::string page;
    const size_t n = random() % most_pieces;
    for (size_t j = 0; j < n; ++j) {
      page +=
          random() % 8 == 0 ? spaces[random() % spaces.size()] : pieces[random() % pieces.size()];
    }
    found.push_back(page);
  }
  return found;
}

class ScrapingPatternsAsPcre2 : public testing::TestWithParam<MatcherKind> {};

TEST_P(ScrapingPatternsAsPcre2, OnFixtures) {
  const auto subjects = FixturePages();
  ASSERT_GE(subjects.size(), 10u);
  for (const std::string& pattern : ScrapingPatterns()) {
    Compare(GetParam(), pattern, subjects, "fixtures");
  }
}

TEST_P(ScrapingPatternsAsPcre2, OnEdgePages) {
  const auto subjects = EdgePages();
  for (const std::string& pattern : ScrapingPatterns()) {
    Compare(GetParam(), pattern, subjects, "edge pages");
  }
}

TEST_P(ScrapingPatternsAsPcre2, OnRandomPagesOfTheirPieces) {
  const auto subjects = RandomPages(20261216, 600, 120);
  for (const std::string& pattern : ScrapingPatterns()) {
    // The pages hold matches of every pattern, so the comparison covers found matches.
    EXPECT_GT(Compare(GetParam(), pattern, subjects, "random pages").matches, 10u) << pattern;
  }
}

INSTANTIATE_TEST_SUITE_P(Kinds, ScrapingPatternsAsPcre2, testing::ValuesIn(kKinds),
                         [](const auto& info) { return testing::PrintToString(info.param); });

// Random patterns of every construct the translation takes, quantifiers that allow an
// empty match included, on short random subjects.
TEST(TranslatedPatternsAsPcre2, RandomPatterns) {
  const std::vector<std::string> atoms = {
      "a",     "B",  "x", "1",    ".",    ".",      R"(\d)", R"(\s)", R"(\b)", R"(\<)",
      R"(\.)", "\"", ">", "\x85", "\xD5", "\\\xD5", "_",     " ",     "#",     "}",
  };
  const std::vector<std::string> quantifiers = {
      "", "", "", "?", "*", "+", "??", "*?", "+?", "{2}", "{0,2}", "{1,3}", "{2,}", "{0}", "{1,3}?",
  };
  const std::string alphabet = "aAbBxX1 2._\">#}\t\n\r\x0b\x0c\x85\xA0\xD5\xC6";
  std::mt19937 random(777);
  std::vector<std::string> subjects;
  for (int i = 0; i < 40; ++i) {
    std::string s(random() % 24, ' ');
    for (char& c : s) c = alphabet[random() % alphabet.size()];
    subjects.push_back(s);
  }
  int differing = 0;
  for (int i = 0; i < 1500 && differing < 10; ++i) {
    std::string pattern;
    const size_t n = 1 + random() % 5;
    for (size_t j = 0; j < n; ++j) {
      const std::string& atom = atoms[random() % atoms.size()];
      pattern += atom;
      if (atom != R"(\b)") pattern += quantifiers[random() % quantifiers.size()];
    }
    for (MatcherKind kind : kKinds) {
      differing += Compare(kind, pattern, subjects, "random pattern").differing;
    }
  }
  EXPECT_EQ(differing, 0);
}

}  // namespace
}  // namespace ovrindle
