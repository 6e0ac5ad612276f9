// The seller page's reads (nick, credit, location) and the PID substitution, each against
// its rule written out here. Input: the seller page, the PID, a promotion link.

#include <cctype>
#include <optional>

#include "collect/lookups.h"
#include "collect/patterns.h"
#include "fuzz_fields.h"
#include "support/pcre2_reference.h"
#include "text/gbk.h"

namespace ovrindle::fuzz {
namespace {

using Span = std::pair<size_t, size_t>;

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

bool SameBytes(std::string_view s, size_t at, std::string_view literal, bool caseless) {
  if (at + literal.size() > s.size()) return false;
  for (size_t i = 0; i < literal.size(); ++i) {
    const auto a = static_cast<unsigned char>(s[at + i]);
    const auto b = static_cast<unsigned char>(literal[i]);
    if (caseless ? std::tolower(a) != std::tolower(b) : a != b) return false;
  }
  return true;
}

struct Lines {
  bool any;  // CR, LF, VT, FF and 0x85 end a line; otherwise only LF
  bool IsEnd(char c) const {
    return c == '\n' || (any && (c == '\r' || c == '\v' || c == '\f' || c == '\x85'));
  }
};

// The first match from `from` of the pattern `head` .+ `tail` (tail may be empty): the
// leftmost head with at least one byte after it on its line, then as far along that line
// as the last tail allows.
std::optional<Span> HeadDotsTail(std::string_view s, size_t from, std::string_view head,
                                 std::string_view tail, Lines lines, bool caseless) {
  for (size_t start = from; start + head.size() <= s.size(); ++start) {
    if (!SameBytes(s, start, head, caseless)) continue;
    const size_t dots = start + head.size();
    size_t line_end = dots;
    while (line_end < s.size() && !lines.IsEnd(s[line_end])) ++line_end;
    if (tail.empty()) {
      if (line_end > dots) return Span{start, line_end};
      continue;
    }
    for (size_t at = line_end; at >= dots + 1 + tail.size(); --at)
      if (SameBytes(s, at - tail.size(), tail, caseless)) return Span{start, at};
  }
  return std::nullopt;
}

// Every match removed, left to right, the search going on where the match was.
template <typename Find>
std::string RemoveAll(std::string s, Find find) {
  size_t from = 0;
  while (const std::optional<Span> m = find(s, from)) {
    s.erase(m->first, m->second - m->first);
    from = m->first;
  }
  return s;
}

// Every run of 7 to 12 digits becomes the PID: a longer run loses 12 digits at a time
// while at least 7 are left.
std::string PidRule(std::string_view link, std::string_view pid) {
  std::string out;
  size_t i = 0;
  while (i < link.size()) {
    if (!IsDigit(link[i])) {
      out += link[i++];
      continue;
    }
    size_t end = i;
    while (end < link.size() && IsDigit(link[end])) ++end;
    while (end - i >= 7) {
      out += pid;
      i += std::min<size_t>(12, end - i);
    }
    out.append(link.substr(i, end - i));
    i = end;
  }
  return out;
}

std::string Text(std::string_view s, std::optional<Span> m) {
  return m ? std::string(s.substr(m->first, m->second - m->first)) : std::string();
}

}  // namespace
}  // namespace ovrindle::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace ovrindle;
  using namespace ovrindle::fuzz;
  static const Settings settings;
  static const std::string kShopkeeper = Gbk("掌柜");
  static const std::string kAddress = Gbk("掌柜地址");
  static const testing_support::Pcre2Reference credit_pattern(MatcherKind::Seller,
                                                              patterns::Credit());
  const std::vector<std::string> fields = SplitFields(data, size);
  const std::string page = Field(fields, 0);
  const std::string pid = Field(fields, 1);
  const std::string link = Field(fields, 2);

  // The PID substitution, with the two matcher kinds that carry it out.
  for (MatcherKind kind : {MatcherKind::Field, MatcherKind::Seller}) {
    Matcher m(kind);
    m.SetPattern(patterns::kPidDigits);
    const std::string got = m.ReplaceAll(link, pid);
    FUZZ_EXPECT(got == PidRule(link, pid),
                "PID " + Shown(pid) + " in " + Shown(link) + " gave " + Shown(got));
  }

  // A field the page lacks comes out empty.
  const std::string unset;
  Scraper scraper(settings);
  const SellerDetails row = ParseSellerPage(scraper, page);

  const Lines only_lf{false}, any_end{true};
  // Nick: the NICK match (掌柜 .+ </i> on one LF line), without what NICK-HEAD (掌柜 .+ ">)
  // and then NICK-TAIL (</a> .+, any case) match in it.
  std::string nick = unset;
  if (const auto m = HeadDotsTail(page, 0, kShopkeeper, "</i>", only_lf, false)) {
    nick = RemoveAll(Text(page, m), [&](std::string_view s, size_t from) {
      return HeadDotsTail(s, from, kShopkeeper, "\">", any_end, true);
    });
    nick = RemoveAll(nick, [&](std::string_view s, size_t from) {
      return HeadDotsTail(s, from, "</a>", "", any_end, true);
    });
  }
  FUZZ_EXPECT(row.cells.nick == nick, "nick " + Shown(row.cells.nick) + " instead of " +
                                          Shown(nick) + " in " + Shown(page));

  // Credit: the first run of digits in the CREDIT match (as PCRE2 finds it).
  std::string credit = unset;
  testing_support::MatchSpan span;
  if (credit_pattern.Find(page, 0, span)) {
    const std::string match = Text(page, span);
    const size_t digit = match.find_first_of("0123456789");
    if (digit != std::string::npos) {
      size_t end = digit;
      while (end < match.size() && IsDigit(match[end])) ++end;
      credit = match.substr(digit, end - digit);
    }
  }
  FUZZ_EXPECT(row.cells.credit == credit, "credit " + Shown(row.cells.credit) + " instead of " +
                                              Shown(credit) + " in " + Shown(page));

  // Location: the LOCATION match (掌柜地址 .+ </li> on one LF line) without its first 19
  // and last 5 bytes.
  std::string location = unset;
  if (const auto m = HeadDotsTail(page, 0, kAddress, "</li>", only_lf, false)) {
    const std::string match = Text(page, m);
    location = match.size() >= 25 ? match.substr(19, match.size() - 24) : std::string();
  }
  FUZZ_EXPECT(row.cells.location == location, "location " + Shown(row.cells.location) +
                                                  " instead of " + Shown(location) + " in " +
                                                  Shown(page));
  return 0;
}
