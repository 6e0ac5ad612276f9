#define PCRE2_CODE_UNIT_WIDTH 8
#include "collect/matcher.h"

#include <pcre2.h>

namespace ovrindle {

struct Matcher::Compiled {
  pcre2_code* code = nullptr;
  pcre2_match_data* data = nullptr;
  ~Compiled() {
    pcre2_match_data_free(data);
    pcre2_code_free(code);
  }
};

namespace {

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
  return kind == MatcherKind::Seller ? 0 : PCRE2_CASELESS;
}

}  // namespace

Matcher::Matcher(MatcherKind kind) : kind_(kind) {}

Matcher::~Matcher() {
  delete compiled_;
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
  pcre2_jit_compile(code, PCRE2_JIT_COMPLETE);
  compiled_ = new Compiled;
  compiled_->code = code;
  compiled_->data = pcre2_match_data_create_from_pattern(code, nullptr);
  return true;
}

void Matcher::SetSubject(std::string subject) {
  subject_ = std::move(subject);
  position_ = 0;
  matched_ = false;
}

bool Matcher::SearchFrom(size_t offset) {
  matched_ = false;
  if (!compiled_ || offset > subject_.size()) return false;
  const int rc = pcre2_match(compiled_->code, reinterpret_cast<PCRE2_SPTR>(subject_.data()),
                             subject_.size(), offset, PCRE2_NOTEMPTY, compiled_->data, nullptr);
  if (rc < 0) return false;
  const PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(compiled_->data);
  match_begin_ = ovector[0];
  match_end_ = ovector[1];
  position_ = match_end_;
  matched_ = true;
  return true;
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
  PCRE2_SIZE length = subject_.size() + replacement_.size() + 64;
  std::string out;
  for (;;) {
    out.resize(length);
    const int rc = pcre2_substitute(
        compiled_->code, reinterpret_cast<PCRE2_SPTR>(subject_.data()), subject_.size(), 0,
        PCRE2_SUBSTITUTE_GLOBAL | PCRE2_SUBSTITUTE_LITERAL | PCRE2_SUBSTITUTE_OVERFLOW_LENGTH |
            PCRE2_NOTEMPTY,
        compiled_->data, nullptr, reinterpret_cast<PCRE2_SPTR>(replacement_.data()),
        replacement_.size(), reinterpret_cast<PCRE2_UCHAR*>(out.data()), &length);
    if (rc == PCRE2_ERROR_NOMEMORY) continue;  // length now holds the size needed
    if (rc <= 0) return;                       // no match, or an error: subject unchanged
    out.resize(length);
    subject_ = std::move(out);
    position_ = 0;
    return;
  }
}

}  // namespace ovrindle
