// The pattern matcher over RE2: a subject, a start, and the whole match's offsets.

#include "collect/matcher.h"

#include <re2/re2.h>

#include <cstdio>
#include <optional>
#include <vector>

namespace ovrindle {

namespace {

// RE2 refuses larger repetition counts.
constexpr int kMaxRepeat = 1000;
constexpr int kUnbounded = -1;
constexpr size_t kMostOptionalItems = 100;

// One byte class (or the word boundary) of a pattern with its repetition.
struct Item {
  std::string atom;  // in RE2 syntax: a single byte class, or \b
  bool zero_width = false;
  int min = 1;
  int max = 1;  // kUnbounded: no upper bound
  bool lazy = false;
};

bool IsAsciiLetter(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool IsAsciiDigit(unsigned char c) {
  return c >= '0' && c <= '9';
}

std::string Hex(unsigned char c) {
  char text[8];
  std::snprintf(text, sizeof text, "\\x{%02X}", c);
  return text;
}

// A byte as itself; caseless matchers fold ASCII letters only, as PCRE's C-locale tables
// do, so a byte above 0x7F never pairs with another.
std::string Literal(unsigned char c, bool caseless) {
  if (IsAsciiLetter(c)) {
    if (!caseless) return std::string(1, static_cast<char>(c));
    const char lower = static_cast<char>(c | 0x20);
    const char upper = static_cast<char>(c & ~0x20);
    return std::string{'[', lower, upper, ']'};
  }
  if (IsAsciiDigit(c)) return std::string(1, static_cast<char>(c));
  return Hex(c);
}

// The dot: any byte but those that end a line for the matcher.
std::string Dot(MatcherKind kind) {
  if (kind == MatcherKind::Seller) return R"([^\x{0A}])";
  return R"([^\x{0A}-\x{0D}\x{85}])";
}

std::string Quantifier(int min, int max, bool lazy) {
  std::string q;
  if (min == 1 && max == 1) return q;
  if (min == 0 && max == kUnbounded) {
    q = "*";
  } else if (min == 1 && max == kUnbounded) {
    q = "+";
  } else if (min == 0 && max == 1) {
    q = "?";
  } else {
    q.append(1, '{').append(std::to_string(min));
    if (max != min) q.append(1, ',');
    if (max != min && max != kUnbounded) q.append(std::to_string(max));
    q.append(1, '}');
  }
  if (lazy) q.append(1, '?');
  return q;
}

std::string Render(const Item& item) {
  if (item.max == 0) return "";  // x{0} matches nothing, in any order
  return item.atom + Quantifier(item.min, item.max, item.lazy);
}

std::string Render(const std::vector<Item>& items, size_t from) {
  std::string out;
  for (size_t i = from; i < items.size(); ++i) out += Render(items[i]);
  return out;
}

// The items from `from` on, matching only what is not empty, with the matches in the order
// a backtracking engine tries them: the order it tries all of them, less the empty one.
// Nothing when they can match nothing but the empty string.
std::optional<std::string> NonEmpty(const std::vector<Item>& items, size_t from) {
  if (from == items.size()) return std::nullopt;
  const Item& item = items[from];
  if (item.zero_width) {
    const auto rest = NonEmpty(items, from + 1);
    if (!rest) return std::nullopt;
    return item.atom + *rest;
  }
  if (item.min >= 1) return Render(items, from);
  if (item.max == 0) return NonEmpty(items, from + 1);
  // Either the item takes at least one byte (and the rest anything), or it takes none
  // and the rest must not be empty; greedy tries the first way first, lazy the second.
  Item taking = item;
  taking.min = 1;
  const std::string some = Render(taking) + Render(items, from + 1);
  const auto none = NonEmpty(items, from + 1);
  if (!none) return some;
  // Each way is a group of its own: RE2 (2022-06) factors a common leading byte out of
  // plain alternatives and then, for a byte above 0x7F, looks ahead for the wrong bytes.
  const std::string& first = item.lazy ? *none : some;
  const std::string& second = item.lazy ? some : *none;
  std::string either = "(?:(";
  either.append(first).append(")|(").append(second).append("))");
  return either;
}

bool CanBeEmpty(const std::vector<Item>& items) {
  for (const Item& item : items) {
    if (!item.zero_width && item.min > 0) return false;
  }
  return true;
}

struct Translation {
  std::string error;             // why the pattern is refused; empty when it is taken
  bool matches_nothing = false;  // it can match only the empty string, never accepted
  std::string re2;
};

// Reads a repetition count at `i`; nullopt when there is none.
std::optional<int> Count(std::string_view p, size_t& i) {
  const size_t start = i;
  long value = 0;
  while (i < p.size() && IsAsciiDigit(static_cast<unsigned char>(p[i]))) {
    value = value * 10 + (p[i] - '0');
    if (value > 100000) value = 100000;
    ++i;
  }
  if (i == start) return std::nullopt;
  return static_cast<int>(value);
}

// A pattern refused, and why.
Translation Refused(std::string why) {
  Translation t;
  t.error = std::move(why);
  return t;
}

std::string At(std::string_view what, size_t offset) {
  return std::string(what) + " at offset " + std::to_string(offset);
}

Translation Translate(std::string_view p, MatcherKind kind) {
  const bool caseless = kind != MatcherKind::Seller;
  std::vector<Item> items;
  bool quantified = false;  // the last item already has its quantifier
  size_t i = 0;
  while (i < p.size()) {
    const size_t at = i;
    const auto c = static_cast<unsigned char>(p[i++]);
    if (c == '\\') {
      if (i == p.size()) return Refused(At("a backslash that ends the pattern", at));
      const auto e = static_cast<unsigned char>(p[i++]);
      Item item;
      if (e == 'd') {
        item.atom = "[0-9]";
      } else if (e == 's') {
        item.atom = R"([\x{09}-\x{0D}\x{20}])";  // HT, LF, VT, FF, CR and space
      } else if (e == 'b') {
        item.atom = R"(\b)";  // between an ASCII word byte [0-9A-Za-z_] and another byte
        item.zero_width = true;
      } else if (IsAsciiLetter(e) || IsAsciiDigit(e)) {
        return Refused(At("an unsupported escape \\" + std::string(1, static_cast<char>(e)), at));
      } else {
        item.atom = Literal(e, caseless);
      }
      items.push_back(item);
      quantified = false;
      continue;
    }
    if (c == '*' || c == '+' || c == '?' || c == '{') {
      int min = 0, max = kUnbounded;
      if (c == '+') min = 1;
      if (c == '?') max = 1;
      if (c == '{') {
        const auto low = Count(p, i);
        std::optional<int> high = low;
        if (low && i < p.size() && p[i] == ',') {
          ++i;
          high = i < p.size() && p[i] == '}' ? std::optional<int>(kUnbounded) : Count(p, i);
        }
        if (!low || !high || i == p.size() || p[i] != '}') {
          return Refused(At("a '{' that does not start a repetition count", at));
        }
        ++i;
        if ((*high != kUnbounded && *high < *low) || *low > kMaxRepeat || *high > kMaxRepeat) {
          return Refused(At("a repetition count out of order or over 1000", at));
        }
        min = *low;
        max = *high;
      }
      if (items.empty() || quantified || items.back().zero_width) {
        return Refused(At("a quantifier that follows nothing it can repeat", at));
      }
      Item& item = items.back();
      item.min = min;
      item.max = max;
      if (i < p.size() && p[i] == '+') return Refused(At("a possessive quantifier", at));
      if (i < p.size() && p[i] == '?') {
        item.lazy = true;
        ++i;
      }
      quantified = true;
      continue;
    }
    if (c == '^' || c == '$' || c == '|' || c == '(' || c == ')' || c == '[') {
      return Refused(
          At("an unsupported construct '" + std::string(1, static_cast<char>(c)) + "'", at));
    }
    Item item;
    item.atom = c == '.' ? Dot(kind) : Literal(c, caseless);
    items.push_back(item);
    quantified = false;
  }

  Translation t;
  if (!CanBeEmpty(items)) {
    t.re2 = Render(items, 0);
    return t;
  }
  // The translation of such a pattern grows with the square of its length.
  if (items.size() > kMostOptionalItems) {
    return Refused("a pattern of over " + std::to_string(kMostOptionalItems) +
                   " parts that could all match nothing");
  }
  const auto non_empty = NonEmpty(items, 0);
  if (non_empty) {
    t.re2 = *non_empty;
  } else {
    t.matches_nothing = true;
  }
  return t;
}

}  // namespace

struct Matcher::Compiled {
  std::unique_ptr<RE2> re;  // none: the pattern never matches
};

Matcher::Matcher(MatcherKind kind) : kind_(kind) {}

Matcher::~Matcher() = default;

bool Matcher::SetPattern(std::string_view pattern) {
  compiled_.reset();
  error_.clear();
  if (auto cached = cache_.find(std::string(pattern)); cached != cache_.end()) {
    compiled_ = cached->second;
    return true;
  }
  Translation t = Translate(pattern, kind_);
  if (!t.error.empty()) {
    error_ = "pattern refused: " + t.error;
    return false;
  }
  auto compiled = std::make_shared<Compiled>();
  if (!t.matches_nothing) {
    RE2::Options options;
    options.set_encoding(RE2::Options::EncodingLatin1);
    options.set_case_sensitive(true);  // the translation spells out ASCII case folding
    options.set_log_errors(false);
    compiled->re = std::make_unique<RE2>(t.re2, options);
    if (!compiled->re->ok()) {
      error_ = "pattern refused: " + compiled->re->error();
      return false;
    }
  }
  if (cache_.size() >= kCachedPatterns) cache_.clear();
  cache_.emplace(std::string(pattern), compiled);
  compiled_ = std::move(compiled);
  return true;
}

std::optional<Match> Matcher::Find(std::string_view subject, size_t from) const {
  if (!compiled_ || !compiled_->re || from > subject.size()) return std::nullopt;
  const re2::StringPiece text(subject.data(), subject.size());
  re2::StringPiece match;
  // The whole subject is passed, so \b at `from` sees the byte before it.
  if (!compiled_->re->Match(text, from, text.size(), RE2::UNANCHORED, &match, 1)) {
    return std::nullopt;
  }
  const auto begin = static_cast<size_t>(match.data() - subject.data());
  return Match{begin, begin + match.size()};
}

std::string Matcher::ReplaceAll(std::string_view subject, std::string_view replacement) const {
  std::string out;
  size_t copied = 0;  // the subject is copied up to here
  while (const auto match = Find(subject, copied)) {
    out.append(subject.substr(copied, match->begin - copied));
    out.append(replacement);
    copied = match->end;  // matches are never empty, so this moves on
  }
  out.append(subject.substr(copied));
  return out;
}

}  // namespace ovrindle
