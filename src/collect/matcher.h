#pragma once
// A pattern matcher over PCRE2 (8-bit, no UTF mode): one compiled pattern, one subject,
// a search position and a replacement text. All scraping goes through three of them.
//
// Pages come from outside, and a few of the scraping patterns (".+a.+b.+c") backtrack
// without end on a long line that holds their pieces in the wrong order. Every search
// is therefore bounded (see MatchLimits); a search that runs into a bound finds nothing.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace ovrindle {

enum class MatcherKind {
  List,    // m_perl: caseless; CR, LF, CRLF, VT, FF and 0x85 all end a line
  Field,   // m_perl2: as List
  Seller,  // m_perl3: case-sensitive; only LF ends a line
};

// PCRE2's limits for one match attempt. PCRE2 counts the match limit afresh at every
// start position it tries, so the matcher also keeps the number of attempts down: for a
// pattern that begins with ".+" (after a plain literal) or with "\d+", a failed attempt
// rules out every later start on the same line (or in the same run of digits), and the
// search goes straight on to the next line (or the next run of digits). That skip never
// changes what is found; it only saves attempts that cannot succeed.
struct MatchLimits {
  // For JIT-compiled patterns: the JIT counts only some backtracking steps (about one per
  // occurrence of the pattern's next literal that it has to try), but each may rescan the
  // rest of the line.
  uint32_t jit_match_limit;
  // For interpreted patterns (small subjects are matched without JIT): the interpreter
  // counts about one step per byte it backtracks over.
  uint32_t match_limit;
  uint32_t depth_limit;     // interpreted patterns: nesting of backtracking points
  uint32_t heap_limit_kib;  // interpreted patterns: memory for backtracking frames
};

// The limits every matcher starts with. The figures and their reasons are in matcher.cpp.
extern const MatchLimits kDefaultMatchLimits;

// Subjects of at least this many bytes get their pattern JIT-compiled before the search;
// for smaller ones compiling the JIT code costs more than it saves.
inline constexpr size_t kJitMinSubject = 8 * 1024;

class Matcher {
 public:
  explicit Matcher(MatcherKind kind);
  ~Matcher();
  Matcher(const Matcher&) = delete;
  Matcher& operator=(const Matcher&) = delete;

  MatcherKind kind() const { return kind_; }

  // Compiles the pattern; the subject and the search position stay. The JIT code is made
  // at the first search of a subject of at least kJitMinSubject bytes.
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
  // subject becomes the result. Unchanged when nothing matches (or a limit is reached).
  void ReplaceAll();

  // Replaces the limits. std::nullopt searches the way plain PCRE2 does, with its
  // built-in limits and no skipping: the reference that tests and benchmarks compare with.
  void SetLimits(std::optional<MatchLimits> limits) { limits_ = limits; }

 private:
  struct Code;
  struct Compiled;
  struct MatchContext;
  int MatchAt(Code& code, size_t start, size_t last_start);
  Code& AttemptCode();
  bool SearchFrom(size_t offset);
  bool Record();

  MatcherKind kind_;
  std::optional<MatchLimits> limits_;
  std::string subject_;
  std::string replacement_;
  size_t position_ = 0;
  size_t match_begin_ = 0;
  size_t match_end_ = 0;
  bool matched_ = false;
  std::unique_ptr<Compiled> compiled_;
  std::unique_ptr<MatchContext> context_;
};

}  // namespace ovrindle
