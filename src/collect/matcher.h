#pragma once
// A pattern matcher: one pattern, one subject, a search position and a replacement text.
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
#include <string>
#include <string_view>
#include <unordered_map>

namespace ovrindle {

enum class MatcherKind {
  List,    // m_perl: caseless; CR, LF, CRLF, VT, FF and 0x85 all end a line
  Field,   // m_perl2: as List
  Seller,  // m_perl3: case-sensitive; only LF ends a line
};

class Matcher {
 public:
  explicit Matcher(MatcherKind kind);
  ~Matcher();
  Matcher(const Matcher&) = delete;
  Matcher& operator=(const Matcher&) = delete;

  MatcherKind kind() const { return kind_; }

  // Translates and compiles the pattern; the subject and the search position stay.
  // The translation takes what the scraping patterns are made of: bytes, the dot, \d, \s,
  // \b, a backslash before a byte that is not a letter or digit (that byte), and the
  // quantifiers ?, *, +, {n}, {n,} and {n,m} (counts up to 1000), greedy or lazy. Any other
  // construct (groups, alternation, classes, anchors, other escapes, possessive
  // quantifiers) makes it return false, with the reason in PatternError(); every search
  // then finds nothing and ReplaceAll changes nothing.
  bool SetPattern(std::string_view pattern);
  // Why the last SetPattern failed; empty after one that succeeded.
  const std::string& PatternError() const { return error_; }
  // Replaces the subject and moves the search position to its start.
  void SetSubject(std::string subject);
  const std::string& Subject() const { return subject_; }
  // The text that ReplaceAll puts in place of each match, taken literally.
  void SetReplacement(std::string replacement) { replacement_ = std::move(replacement); }

  // Searches the whole subject from its start; on success records the match and moves the
  // search position just after it. A failed search records no match.
  bool FindFirst();
  // As FindFirst, but from the search position.
  bool FindNext();
  // Moves the search position to the subject's start.
  void Restart() { position_ = 0; }
  // The bytes of the last recorded match; empty after a failed search.
  std::string MatchedText() const;
  std::string_view Matched() const;

  // Replaces every non-overlapping match, left to right and resuming after each
  // replacement, by the replacement text; the subject becomes the result and the search
  // position goes to its start. Unchanged when nothing matches.
  void ReplaceAll();

 private:
  struct Compiled;
  bool Find(size_t offset, size_t& begin, size_t& end) const;
  bool SearchFrom(size_t offset);

  MatcherKind kind_;
  std::string subject_;
  std::string replacement_;
  std::string error_;
  size_t position_ = 0;
  size_t match_begin_ = 0;
  size_t match_end_ = 0;
  bool matched_ = false;
  std::shared_ptr<const Compiled> compiled_;
  // The scraping sets the same few patterns again for every product: their compiled form
  // is kept. Patterns made per product (the title search holds the product's id) would
  // fill it without end, so it starts afresh when full.
  static constexpr size_t kCachedPatterns = 64;
  std::unordered_map<std::string, std::shared_ptr<const Compiled>> cache_;
};

}  // namespace ovrindle
