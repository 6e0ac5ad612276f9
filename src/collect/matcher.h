#pragma once
// A pattern matcher over PCRE2 (8-bit, no UTF mode): one compiled pattern, one subject,
// a search position and a replacement text. All scraping goes through three of them.
//
// Pages come from outside, and a few of the scraping patterns (".+a.+b.+c") backtrack
// without end on a long line that holds their pieces in the wrong order. Every match
// attempt is therefore bounded (see MatchLimits), and an attempt that runs into a bound
// counts as finding nothing there.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

struct pcre2_real_match_context_8;
typedef struct pcre2_real_match_context_8 pcre2_match_context_8;

namespace ovrindle {

enum class MatcherKind {
  List,    // m_perl: caseless; CR, LF, CRLF, VT, FF and 0x85 all end a line
  Field,   // m_perl2: as List
  Seller,  // m_perl3: case-sensitive; only LF ends a line
};

// PCRE2's limits for one match attempt. PCRE2 counts afresh at every start position it
// tries, so the matcher also keeps the number of attempts down. For a pattern that begins
// with ".+" (after a plain literal) or with "\d+", a failed attempt rules out every later
// start on the same line (or in the same run of digits), so the matcher makes one attempt
// per line (or run) and goes straight on to the next. That never changes what is found.
// There, an attempt that reaches a limit counts as no match on its line and the search
// goes on with the next line; for other patterns PCRE2 searches on its own, and reaching
// a limit ends the search with nothing found.
struct MatchLimits {
  // For JIT-compiled patterns: the JIT counts one step per byte it backtracks over before
  // a class such as \s, but only one per candidate before a literal, and such a step may
  // rescan the rest of the line.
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
  // subject becomes the result. Unchanged when nothing matches or a limit is reached.
  void ReplaceAll();

  // Replaces the limits. std::nullopt searches the way plain PCRE2 does, with its
  // built-in limits and no skipping: the reference that tests and benchmarks compare with.
  void SetLimits(std::optional<MatchLimits> limits) { limits_ = limits; }

 private:
  struct Code;
  struct Compiled;
  struct MatchContext;
  pcre2_match_context_8* PrepareSearch(Code& code, size_t last_start);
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
  std::shared_ptr<Compiled> compiled_;
  static constexpr size_t kCachedPatterns = 64;
  std::unordered_map<std::string, std::shared_ptr<Compiled>> cache_;
  std::unique_ptr<MatchContext> context_;
};

}  // namespace ovrindle
