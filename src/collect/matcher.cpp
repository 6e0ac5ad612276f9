#define PCRE2_CODE_UNIT_WIDTH 8
#include "collect/matcher.h"

#include <pcre2.h>

#include <algorithm>
#include <cctype>

namespace ovrindle {

// The limits, measured with PCRE2 10.42 on the list-page fixtures and on hostile pages
// (bench/parse_bench has both kinds):
// - jit_match_limit 1000. The JIT counts one step per byte it backtracks over before a
//   class such as \s or \d, but only one per candidate before a literal, and such a step
//   may rescan the rest of the line. A page's work is therefore up to about
//   limit x page size byte scans: 4 MiB of the worst lines found (2 KiB runs of
//   "getSingleCode" with no item after them) take about 0.45 s in ParseItems, a price
//   line followed by 4 MiB of white space about 0.35 s in ParsePrices. The fixtures need
//   at most 7 counts in any attempt; 1000 lets a price sit up to about 1000 bytes before
//   the end of its line (at 200, markup of a few hundred bytes after the price on the
//   same line would lose it, which ordinary pages can hold).
// - match_limit 100000. The interpreter (subjects under kJitMinSubject bytes) counts about
//   1.5 steps per byte it backtracks over, so every line of such a subject fits; one
//   attempt stays under about 1.5 ms.
// - depth_limit 1000 and heap_limit_kib 1024. The patterns nest only a handful of
//   backtracking points whatever the line length (the fixtures need a depth of 5 and
//   1 KiB), so these only stop a pattern gone wrong from taking memory.
const MatchLimits kDefaultMatchLimits{
    .jit_match_limit = 1000,
    .match_limit = 100000,
    .depth_limit = 1000,
    .heap_limit_kib = 1024,
};

namespace {

enum class Lead {
  None,       // no skipping: PCRE2 tries every start position itself
  DotPlus,    // a plain literal (maybe empty), then ".+"
  DigitPlus,  // "\d+" at the very start
};

bool IsLineEnd(MatcherKind kind, unsigned char b) {
  if (kind == MatcherKind::Seller) return b == '\n';
  return b == '\n' || b == '\r' || b == 0x0b || b == 0x0c || b == 0x85;
}

bool IsLimit(int rc) {
  return rc == PCRE2_ERROR_MATCHLIMIT || rc == PCRE2_ERROR_DEPTHLIMIT ||
         rc == PCRE2_ERROR_HEAPLIMIT || rc == PCRE2_ERROR_JIT_STACKLIMIT;
}

bool IsDigit(unsigned char b) {
  return b >= '0' && b <= '9';
}

// ASCII case folding, as PCRE2's C-locale tables do it; other bytes stay.
unsigned char Fold(unsigned char b) {
  return (b >= 'A' && b <= 'Z') ? static_cast<unsigned char>(b + 32) : b;
}

// Decides whether the pattern is "P.+R" (P a plain literal without line ends) or "\d+R".
// For these, if no match starts at a position where P begins (or at a digit), none starts
// later on the same line (or in the same run of digits): a match from the later position
// s' would give one from the earlier position s, its ".+" (or "\d+") also covering the
// bytes from s to s', and R going on exactly as before. Patterns whose later part could
// look back before the start or steer the search (\G, \K, lookbehind, verbs, alternation)
// are left to PCRE2.
Lead Analyse(std::string_view p, MatcherKind kind, std::string& prefix) {
  prefix.clear();
  for (const char* risky : {"\\G", "\\K", "(?<", "(*", "|"}) {
    if (p.find(risky) != std::string_view::npos) return Lead::None;
  }
  static constexpr std::string_view kMeta = "^$.[]|(){}?*+";
  size_t i = 0;
  while (i < p.size()) {
    const auto c = static_cast<unsigned char>(p[i]);
    unsigned char literal = c;
    size_t next = i + 1;
    if (c == '\\') {
      if (i + 1 >= p.size()) return Lead::None;
      literal = static_cast<unsigned char>(p[i + 1]);
      // \d, \s, \b, \x.. and the like are not plain literals.
      if (literal >= 0x80 || std::isalnum(literal)) break;
      next = i + 2;
    } else if (kMeta.find(static_cast<char>(c)) != std::string_view::npos) {
      break;
    }
    if (IsLineEnd(kind, literal)) return Lead::None;
    // A quantified literal is not a fixed prefix.
    if (next < p.size() && std::string_view("?*+{").find(p[next]) != std::string_view::npos) {
      return Lead::None;
    }
    prefix.push_back(static_cast<char>(literal));
    i = next;
  }
  const std::string_view rest = p.substr(i);
  auto plain_plus = [&](std::string_view head) {
    return rest.substr(0, head.size()) == head &&
           (rest.size() == head.size() || (rest[head.size()] != '?' && rest[head.size()] != '+'));
  };
  if (plain_plus(".+")) return Lead::DotPlus;
  if (prefix.empty() && plain_plus("\\d+")) return Lead::DigitPlus;
  return Lead::None;
}

pcre2_compile_context* ContextFor(MatcherKind kind) {
  // The C locale's character tables are PCRE2's built-in defaults, so no tables are set.
  static pcre2_compile_context* any_newline = [] {
    pcre2_compile_context* c = pcre2_compile_context_create(nullptr);
    pcre2_set_newline(c, PCRE2_NEWLINE_ANY);
    return c;
  }();
  static pcre2_compile_context* lf_newline = [] {
    pcre2_compile_context* c = pcre2_compile_context_create(nullptr);
    pcre2_set_newline(c, PCRE2_NEWLINE_LF);
    return c;
  }();
  return kind == MatcherKind::Seller ? lf_newline : any_newline;
}

uint32_t OptionsFor(MatcherKind kind) {
  // USE_OFFSET_LIMIT lets a single start position be tried (offset limit = start).
  const uint32_t common = PCRE2_USE_OFFSET_LIMIT;
  return kind == MatcherKind::Seller ? common : common | PCRE2_CASELESS;
}

pcre2_code* Compile(std::string_view pattern, MatcherKind kind, uint32_t extra) {
  int error = 0;
  PCRE2_SIZE offset = 0;
  return pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(),
                       OptionsFor(kind) | extra, &error, &offset, ContextFor(kind));
}

}  // namespace

struct Matcher::Code {
  pcre2_code* code = nullptr;
  bool jit_tried = false;
  bool jit = false;
  ~Code() { pcre2_code_free(code); }
  // JIT-compiles once the subjects get large enough to repay it.
  void PrepareFor(size_t subject_size) {
    if (jit_tried || subject_size < kJitMinSubject) return;
    jit_tried = true;
    jit = pcre2_jit_compile(code, PCRE2_JIT_COMPLETE) == 0;
  }
};

struct Matcher::Compiled {
  Code search;  // whole searches and replacements
  // Single-start attempts of the line-wise search in large subjects, compiled (when first
  // needed) without PCRE2's start-of-match optimisations: with the JIT these look ahead for
  // a byte the match needs, which costs more than a short attempt itself when repeated at
  // every line. Small subjects use `search`.
  Code attempt;
  std::string pattern;  // kept for compiling `attempt`
  pcre2_match_data* data = nullptr;
  Lead lead = Lead::None;
  std::string prefix;  // the literal before ".+", folded when the pattern is caseless
  ~Compiled() { pcre2_match_data_free(data); }
};

struct Matcher::MatchContext {
  pcre2_match_context* context = pcre2_match_context_create(nullptr);
  ~MatchContext() { pcre2_match_context_free(context); }
};

Matcher::Matcher(MatcherKind kind)
    : kind_(kind), limits_(kDefaultMatchLimits), context_(std::make_unique<MatchContext>()) {}

Matcher::~Matcher() = default;

bool Matcher::SetPattern(std::string_view pattern) {
  compiled_.reset();
  matched_ = false;
  // The scraping sets the same few patterns again for every product: reuse their code.
  if (auto cached = cache_.find(std::string(pattern)); cached != cache_.end()) {
    compiled_ = cached->second;
    return true;
  }
  pcre2_code* code = Compile(pattern, kind_, 0);
  if (!code) return false;
  auto compiled = std::make_unique<Compiled>();
  compiled->search.code = code;
  compiled->data = pcre2_match_data_create_from_pattern(code, nullptr);
  compiled->lead = Analyse(pattern, kind_, compiled->prefix);
  if (compiled->lead != Lead::None) compiled->pattern = pattern;
  if (kind_ != MatcherKind::Seller) {
    for (char& c : compiled->prefix) c = static_cast<char>(Fold(static_cast<unsigned char>(c)));
  }
  if (!compiled->data) return false;
  compiled_ = std::move(compiled);
  // Patterns made per product (the title search holds the product's id) would fill the
  // cache without end; starting it afresh keeps it small and the steady patterns in it.
  if (cache_.size() >= kCachedPatterns) cache_.clear();
  cache_.emplace(std::string(pattern), compiled_);
  return true;
}

void Matcher::SetSubject(std::string subject) {
  subject_ = std::move(subject);
  position_ = 0;
  matched_ = false;
}

// Makes the JIT code when the subject is large enough, and gives the match context with
// the matcher's limits (none: PCRE2's own) and the last start position allowed.
pcre2_match_context* Matcher::PrepareSearch(Code& code, size_t last_start) {
  code.PrepareFor(subject_.size());
  if (!limits_) return nullptr;
  pcre2_match_context* context = context_->context;
  pcre2_set_match_limit(context, code.jit ? limits_->jit_match_limit : limits_->match_limit);
  pcre2_set_depth_limit(context, limits_->depth_limit);
  pcre2_set_heap_limit(context, limits_->heap_limit_kib);
  pcre2_set_offset_limit(context, last_start);
  return context;
}

// One call of pcre2_match from `start`, trying start positions up to `last_start`
// (PCRE2_UNSET: all), under the matcher's limits.
int Matcher::MatchAt(Code& code, size_t start, size_t last_start) {
  pcre2_match_context* context = PrepareSearch(code, last_start);
  return pcre2_match(code.code, reinterpret_cast<PCRE2_SPTR>(subject_.data()), subject_.size(),
                     start, PCRE2_NOTEMPTY, compiled_->data, context);
}

bool Matcher::Record() {
  const PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(compiled_->data);
  match_begin_ = ovector[0];
  match_end_ = std::max(ovector[0], ovector[1]);
  position_ = match_end_;
  matched_ = true;
  return true;
}

Matcher::Code& Matcher::AttemptCode() {
  Compiled& c = *compiled_;
  if (subject_.size() < kJitMinSubject) return c.search;
  if (!c.attempt.code) c.attempt.code = Compile(c.pattern, kind_, PCRE2_NO_START_OPTIMIZE);
  return c.attempt.code ? c.attempt : c.search;
}

bool Matcher::SearchFrom(size_t offset) {
  matched_ = false;
  if (!compiled_ || offset > subject_.size()) return false;
  if (!limits_ || compiled_->lead == Lead::None) {
    // Any error, a reached limit included, counts as no match.
    return MatchAt(compiled_->search, offset, PCRE2_UNSET) > 0 && Record();
  }

  const std::string_view s = subject_;
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(s[i]); };
  const bool fold = kind_ != MatcherKind::Seller;
  const std::string_view prefix = compiled_->prefix;
  size_t pos = offset;
  while (pos < s.size()) {
    // The first position from `pos` on where a match can begin.
    size_t start = pos;
    if (compiled_->lead == Lead::DigitPlus) {
      while (start < s.size() && !IsDigit(byte(start))) ++start;
    } else if (prefix.empty()) {
      while (start < s.size() && IsLineEnd(kind_, byte(start))) ++start;
    } else {
      const auto found =
          std::search(s.begin() + static_cast<std::ptrdiff_t>(pos), s.end(), prefix.begin(),
                      prefix.end(), [fold](char a, char b) {
                        const auto ua = static_cast<unsigned char>(a);
                        return (fold ? Fold(ua) : ua) == static_cast<unsigned char>(b);
                      });
      start = static_cast<size_t>(found - s.begin());
    }
    if (start >= s.size()) return false;  // ".+" and "\d+" need at least one byte

    const int rc = MatchAt(AttemptCode(), start, start);
    if (rc > 0) return Record();
    // A limit reached counts as no match from this start, and the search goes on: one
    // long line that merely holds the pattern's first piece must not hide the rest.
    if (rc != PCRE2_ERROR_NOMATCH && !IsLimit(rc)) return false;

    // Nothing starts later on this line (in this run of digits) either.
    size_t next = start + 1;
    if (compiled_->lead == Lead::DigitPlus) {
      while (next < s.size() && IsDigit(byte(next))) ++next;
    } else {
      while (next < s.size() && !IsLineEnd(kind_, byte(next - 1))) ++next;
    }
    pos = next;
  }
  return false;
}

bool Matcher::FindFirst() {
  return SearchFrom(0);
}

bool Matcher::FindNext() {
  return SearchFrom(position_);
}

std::string_view Matcher::Matched() const {
  if (!matched_) return {};
  return std::string_view(subject_).substr(match_begin_, match_end_ - match_begin_);
}

std::string Matcher::MatchedText() const {
  return std::string(Matched());
}

void Matcher::ReplaceAll() {
  matched_ = false;
  if (!compiled_) return;
  Code& code = compiled_->search;
  pcre2_match_context* context = PrepareSearch(code, PCRE2_UNSET);
  PCRE2_SIZE length = subject_.size() + replacement_.size() + 64;
  std::string out;
  for (;;) {
    out.resize(length);
    const int rc = pcre2_substitute(
        code.code, reinterpret_cast<PCRE2_SPTR>(subject_.data()), subject_.size(), 0,
        PCRE2_SUBSTITUTE_GLOBAL | PCRE2_SUBSTITUTE_LITERAL | PCRE2_SUBSTITUTE_OVERFLOW_LENGTH |
            PCRE2_NOTEMPTY,
        compiled_->data, context, reinterpret_cast<PCRE2_SPTR>(replacement_.data()),
        replacement_.size(), reinterpret_cast<PCRE2_UCHAR*>(out.data()), &length);
    if (rc == PCRE2_ERROR_NOMEMORY) continue;  // length now holds the size needed
    if (rc <= 0) return;  // no match, a limit reached or another error: subject unchanged
    out.resize(length);
    subject_ = std::move(out);
    position_ = 0;
    return;
  }
}

}  // namespace ovrindle
