#pragma once
// A pattern matcher over PCRE2 (8-bit, no UTF mode): one compiled pattern, one subject,
// a search position and a replacement text. All scraping goes through three of them.

#include <cstddef>
#include <string>
#include <string_view>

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

  // Compiles (and JIT-compiles) the pattern; the subject and the search position stay.
  // Returns false for a pattern that does not compile; every search then finds nothing.
  bool SetPattern(std::string_view pattern);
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

  // Replaces every non-overlapping match, left to right, by the replacement text; the
  // subject becomes the result. Unchanged when nothing matches.
  void ReplaceAll();

 private:
  bool SearchFrom(size_t offset);

  MatcherKind kind_;
  std::string subject_;
  std::string replacement_;
  size_t position_ = 0;
  size_t match_begin_ = 0;
  size_t match_end_ = 0;
  bool matched_ = false;
  struct Compiled;
  Compiled* compiled_ = nullptr;
};

}  // namespace ovrindle
