// The matcher against plain PCRE2: each of the program's patterns, with the matcher kind
// the program uses it with, must find exactly what PCRE2 finds without limits, search by
// search, and replace exactly as PCRE2's matches say. Input: a byte choosing the pattern,
// the subject (small), the replacement text, and the item id for the title pattern.

#include <optional>
#include <vector>

#include "collect/matcher.h"
#include "collect/patterns.h"
#include "fuzz_fields.h"
#include "support/pcre2_reference.h"

namespace ovrindle::fuzz {
namespace {

struct ProgramPattern {
  MatcherKind kind;
  std::string pattern;
};

std::vector<ProgramPattern> ProgramPatterns() {
  static const Settings settings;
  using K = MatcherKind;
  namespace p = patterns;
  return {
      {K::List, p::Item(settings)}, {K::List, p::kPicture},
      {K::List, p::kPrice},         {K::List, p::kShop},
      {K::List, p::kPromo},         {K::Field, p::kItemId},
      {K::Field, p::kPriceNum},     {K::Field, p::NickHead()},
      {K::Field, p::kNickTail},     {K::Field, p::kCreditNum},
      {K::Field, p::kPidDigits},    {K::Field, p::Click(settings)},
      {K::Seller, p::Nick()},       {K::Seller, p::Credit()},
      {K::Seller, p::Location()},   {K::Seller, p::ShopPromo(settings)},
      {K::Seller, p::kPidDigits},
  };
}

constexpr size_t kMaxSubject = 256;

std::string Slice(std::string_view s, std::pair<size_t, size_t> m) {
  return std::string(s.substr(m.first, m.second - m.first));
}

void Compare(const ProgramPattern& p, const std::string& subject, const std::string& replacement) {
  const testing_support::Pcre2Reference reference(p.kind, p.pattern);
  FUZZ_EXPECT(reference.ok(), "the reference cannot compile " + Shown(p.pattern));
  auto find = [&](size_t from) -> std::optional<testing_support::MatchSpan> {
    testing_support::MatchSpan span;
    if (reference.Find(subject, from, span)) return span;
    return std::nullopt;
  };
  Matcher m(p.kind);
  FUZZ_EXPECT(m.SetPattern(p.pattern), "the matcher cannot compile " + Shown(p.pattern));
  const std::string what = Shown(p.pattern) + " on " + Shown(subject);

  // A search from the start, then each from the end of the match before until nothing is
  // left: the same matches as PCRE2 from each search position.
  auto expected = find(0);
  auto found = m.Find(subject);
  for (size_t searches = 0; searches <= subject.size() + 1; ++searches) {
    FUZZ_EXPECT(found.has_value() == expected.has_value(),
                std::string(found ? "extra" : "missed") + " match " + std::to_string(searches) +
                    " of " + what);
    if (!found || !expected) break;
    FUZZ_EXPECT(found->begin == expected->first && found->end == expected->second,
                "match " + std::to_string(searches) + " " + Shown(std::string(found->In(subject))) +
                    " instead of " + Shown(Slice(subject, *expected)) + " for " + what);
    expected = find(expected->second);
    found = m.Find(subject, found->end);
  }

  const std::string got = m.ReplaceAll(subject, replacement);
  const std::string replaced = reference.ReplaceAll(subject, replacement);
  FUZZ_EXPECT(got == replaced, "replace all by " + Shown(replacement) + " gave " + Shown(got) +
                                   " instead of " + Shown(replaced) + " for " + what);
}

}  // namespace
}  // namespace ovrindle::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace ovrindle;
  using namespace ovrindle::fuzz;
  static const std::vector<ProgramPattern> program = ProgramPatterns();
  const std::vector<std::string> fields = SplitFields(data, size);
  const std::string choice = Field(fields, 0);
  std::string subject = Field(fields, 1).substr(0, kMaxSubject);
  const std::string replacement = Field(fields, 2).substr(0, 32);
  std::string id;
  for (char c : Field(fields, 3))
    if (c >= '0' && c <= '9' && id.size() < 16) id += c;

  const size_t index = choice.empty() ? 0 : static_cast<unsigned char>(choice[0]);
  // One more than the fixed patterns: the title pattern, built from the item id.
  if (index % (program.size() + 1) == program.size()) {
    if (!id.empty()) Compare({MatcherKind::Field, patterns::ItemText(id)}, subject, replacement);
  } else {
    Compare(program[index % (program.size() + 1)], subject, replacement);
  }
  return 0;
}
