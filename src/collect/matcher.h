#pragma once
// A pattern matcher: one pattern at a time, searched for in subjects given to each search.
// All scraping goes through three of them.
//
// The patterns are written in PCRE syntax and match bytes. Each is translated once, when
// it is set, into an RE2 pattern over Latin-1 (one character per byte) that means exactly
// what the matcher's options mean, and RE2 runs it in time linear in the subject. RE2
// reports the match a backtracking engine reports (the leftmost start, then the
// quantifiers' preferences), so a search gives what PCRE gives, on a page of any size and
// shape, with no bound on its cost that could lose a match.

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace ovrindle {

enum class MatcherKind {
  List,    // the list matcher: caseless; CR, LF, CRLF, VT, FF and 0x85 all end a line
  Field,   // the field matcher: as List
  Seller,  // the seller matcher: case-sensitive; only LF ends a line
};

// Where a match lies in the subject it was found in: the bytes [begin, end), never empty.
struct Match {
  size_t begin = 0;
  size_t end = 0;

  size_t size() const { return end - begin; }
  // The matched bytes of `subject`, the one the match was found in.
  std::string_view In(std::string_view subject) const { return subject.substr(begin, end - begin); }
};

class Matcher {
 public:
  explicit Matcher(MatcherKind kind);
  ~Matcher();
  Matcher(const Matcher&) = delete;
  Matcher& operator=(const Matcher&) = delete;

  MatcherKind kind() const { return kind_; }

  // Translates and compiles the pattern that the searches below use.
  // The translation takes what the scraping patterns are made of: bytes, the dot, \d, \s,
  // \b, a backslash before a byte that is not a letter or digit (that byte), and the
  // quantifiers ?, *, +, {n}, {n,} and {n,m} (counts up to 1000), greedy or lazy. Any other
  // construct (groups, alternation, classes, anchors, other escapes, possessive
  // quantifiers) makes it return false, with the reason in PatternError(); every search
  // then finds nothing and ReplaceAll changes nothing.
  bool SetPattern(std::string_view pattern);
  // Why the last SetPattern failed; empty after one that succeeded.
  const std::string& PatternError() const { return error_; }

  // The first match in `subject` that starts at or after `from`; nothing when there is none
  // (or `from` is past the subject's end). The bytes before `from` still count as what
  // precedes it, for \b. The next match after this one is searched for from its end.
  std::optional<Match> Find(std::string_view subject, size_t from = 0) const;

  // `subject` with every non-overlapping match, left to right and resuming after each
  // replacement, replaced by `replacement` taken literally; unchanged when nothing matches.
  std::string ReplaceAll(std::string_view subject, std::string_view replacement) const;

 private:
  struct Compiled;

  MatcherKind kind_;
  std::string error_;
  std::shared_ptr<const Compiled> compiled_;
  // The scraping sets the same few patterns again for every product: their compiled form
  // is kept. Patterns made per product (the title search holds the product's id) would
  // fill it without end, so it starts afresh when full.
  static constexpr size_t kCachedPatterns = 64;
  std::unordered_map<std::string, std::shared_ptr<const Compiled>> cache_;
};

}  // namespace ovrindle
