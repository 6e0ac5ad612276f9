#define PCRE2_CODE_UNIT_WIDTH 8
#include "collect/matcher.h"

#include <pcre2.h>

#include <algorithm>
#include <cctype>
#include <functional>

namespace ovrindle {

// Limits, measured on the list-page fixtures and on hostile pages (bench/parse_bench):
// - jit_match_limit 200: a product line of the list page needs at most 5 counts, the
//   realistic pages at most 12 in any search. The JIT counts about one step per candidate
//   position it re-enters, and each may rescan the rest of the line, so a page's work is
//   at most (limit x page size) byte scans: about 0.25 s for 4 MiB of hostile lines.
// - match_limit 100000: the interpreter (subjects below kJitMinSubject bytes) counts about
//   1.5 steps per byte of a line it backtracks over; 100000 leaves room for lines of 64 KiB
//   and keeps one attempt under about 2 ms.
// - depth_limit 1000 and heap_limit 1024 KiB: these patterns nest at most a handful of
//   backtracking points (the fixtures need a depth of 7), whatever the line length.
const MatchLimits kDefaultMatchLimits{
    .jit_match_limit = 200,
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

}  // namespace

struct Matcher::Compiled {
  pcre2_code* code = nullptr;
  pcre2_match_data* data = nullptr;
  bool jit_tried = false;
  bool jit = false;
  Lead lead = Lead::None;
  std::string prefix;  // the literal before ".+", folded when the pattern is caseless
  ~Compiled() {
    pcre2_match_data_free(data);
    pcre2_code_free(code);
  }
};

struct Matcher::MatchContext {
  pcre2_match_context* context = pcre2_match_context_create(nullptr);
  ~MatchContext() { pcre2_match_context_free(context); }
};

Matcher::Matcher(MatcherKind kind)
    : kind_(kind), limits_(kDefaultMatchLimits), context_(new MatchContext) {}

Matcher::~Matcher() {
  delete compiled_;
  delete context_;
}

bool Matcher::SetPattern(std::string_view pattern) {
  delete compiled_;
  compiled_ = nullptr;
  matched_ = false;
  int error = 0;
  PCRE2_SIZE offset = 0;
  pcre2_code* code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(),
                                   OptionsFor(kind_), &error, &offset, ContextFor(kind_));
  if (!code) return false;
  compiled_ = new Compiled;
  compiled_->code = code;
  compiled_->data = pcre2_match_data_create_from_pattern(code, nullptr);
  compiled_->lead = Analyse(pattern, kind_, compiled_->prefix);
  if (kind_ != MatcherKind::Seller) {
    for (char& c : compiled_->prefix) c = static_cast<char>(Fold(static_cast<unsigned char>(c)));
  }
  return true;
}

void Matcher::SetSubject(std::string subject) {
  subject_ = std::move(subject);
  position_ = 0;
  matched_ = false;
}

void Matcher::PrepareFor(size_t subject_size) {
  if (compiled_->jit_tried || subject_size < kJitMinSubject) return;
  compiled_->jit_tried = true;
  compiled_->jit = pcre2_jit_compile(compiled_->code, PCRE2_JIT_COMPLETE) == 0;
}

// One call of pcre2_match from `start`, trying start positions up to `last_start`
// (PCRE2_UNSET: all), under the matcher's limits.
int Matcher::MatchAt(size_t start, size_t last_start) {
  pcre2_match_context* context = nullptr;
  if (limits_) {
    context = context_->context;
    pcre2_set_match_limit(context,
                          compiled_->jit ? limits_->jit_match_limit : limits_->match_limit);
    pcre2_set_depth_limit(context, limits_->depth_limit);
    pcre2_set_heap_limit(context, limits_->heap_limit_kib);
    pcre2_set_offset_limit(context, last_start);
  }
  return pcre2_match(compiled_->code, reinterpret_cast<PCRE2_SPTR>(subject_.data()),
                     subject_.size(), start, PCRE2_NOTEMPTY, compiled_->data, context);
}

bool Matcher::Record() {
  const PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(compiled_->data);
  match_begin_ = ovector[0];
  match_end_ = std::max(ovector[0], ovector[1]);
  position_ = match_end_;
  matched_ = true;
  return true;
}

bool Matcher::SearchFrom(size_t offset) {
  matched_ = false;
  if (!compiled_ || offset > subject_.size()) return false;
  PrepareFor(subject_.size());
  if (!limits_ || compiled_->lead == Lead::None) {
    // Any error, a reached limit included, counts as no match.
    return MatchAt(offset, PCRE2_UNSET) > 0 && Record();
  }

  const std::string_view s = subject_;
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(s[i]); };
  const bool fold = kind_ != MatcherKind::Seller;
  const std::string_view prefix = compiled_->prefix;
  size_t pos = offset;
  while (pos <= s.size()) {
    // The first position from `pos` on where a match can begin.
    size_t start = pos;
    if (compiled_->lead == Lead::DigitPlus) {
      while (start < s.size() && !IsDigit(byte(start))) ++start;
    } else if (prefix.empty()) {
      while (start < s.size() && IsLineEnd(kind_, byte(start))) ++start;
    } else {
      const auto found = std::search(
          s.begin() + static_cast<std::ptrdiff_t>(pos), s.end(), prefix.begin(), prefix.end(),
          [fold](char a, char b) {
            const auto ua = static_cast<unsigned char>(a);
            return (fold ? Fold(ua) : ua) == static_cast<unsigned char>(b);
          });
      start = static_cast<size_t>(found - s.begin());
    }
    if (start >= s.size()) return false;  // ".+" and "\d+" need at least one byte

    const int rc = MatchAt(start, start);
    if (rc > 0) return Record();
    if (rc != PCRE2_ERROR_NOMATCH) return false;  // a limit or another error: no match

    // Nothing starts later on this line (in this run of digits) either.
    size_t next = start + 1;
    if (compiled_->lead == Lead::DigitPlus) {
      while (next < s.size() && IsDigit(byte(next))) ++next;
    } else {
      while (next < s.size() && !IsLineEnd(kind_, byte(next - 1))) ++next;
      if (next == s.size()) return false;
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
  PrepareFor(subject_.size());
  pcre2_match_context* context = nullptr;
  if (limits_) {
    context = context_->context;
    pcre2_set_match_limit(context,
                          compiled_->jit ? limits_->jit_match_limit : limits_->match_limit);
    pcre2_set_depth_limit(context, limits_->depth_limit);
    pcre2_set_heap_limit(context, limits_->heap_limit_kib);
    pcre2_set_offset_limit(context, PCRE2_UNSET);
  }
  PCRE2_SIZE length = subject_.size() + replacement_.size() + 64;
  std::string out;
  for (;;) {
    out.resize(length);
    const int rc = pcre2_substitute(
        compiled_->code, reinterpret_cast<PCRE2_SPTR>(subject_.data()), subject_.size(), 0,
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
