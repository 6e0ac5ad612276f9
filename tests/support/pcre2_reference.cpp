// Compiles one pattern with PCRE2 in the constructor and then searches or replaces with it. A
// pattern that fails to compile doesn't throw there: its message is kept, and Find and ReplaceAll
// throw it when called. Both share one match context without limits and make their own match data
// for each call. The macro must come before pcre2.h, where it makes the unsuffixed names mean the
// 8-bit functions.
#define PCRE2_CODE_UNIT_WIDTH 8
#include "support/pcre2_reference.h"

#include <pcre2.h>

#include <cstdint>
#include <limits>
#include <memory>
#include <stdexcept>

namespace ovrindle::testing_support {
namespace {

std::string ErrorText(int code) {
  PCRE2_UCHAR text[256];
  pcre2_get_error_message(code, text, sizeof text);
  return reinterpret_cast<const char*>(text);
}

// No limit on steps, nesting or memory.
pcre2_match_context* Unlimited() {
  // Built on first use and then shared by every search; it lives until the program ends.
  static pcre2_match_context* context = [] {
    pcre2_match_context* c = pcre2_match_context_create(nullptr);
    constexpr uint32_t kMost = std::numeric_limits<uint32_t>::max();
    pcre2_set_match_limit(c, kMost);
    pcre2_set_depth_limit(c, kMost);
    pcre2_set_heap_limit(c, kMost);
    return c;
  }();
  return context;
}

// Owns the match block, so it is freed also when a search throws.
struct MatchData {
  explicit MatchData(const pcre2_code* code)
      : data(pcre2_match_data_create_from_pattern(code, nullptr)) {}
  ~MatchData() { pcre2_match_data_free(data); }
  pcre2_match_data* data;
};

}  // namespace

Pcre2Reference::Pcre2Reference(MatcherKind kind, std::string_view pattern) {
  // The default character tables are those of the C locale.
  pcre2_compile_context* context = pcre2_compile_context_create(nullptr);
  // The newline setting decides where `.` stops and where line anchors match: for Seller, a lone
  // CR is ordinary text.
  pcre2_set_newline(context, kind == MatcherKind::Seller ? PCRE2_NEWLINE_LF : PCRE2_NEWLINE_ANY);
  const uint32_t options = kind == MatcherKind::Seller ? 0 : PCRE2_CASELESS;
  int error = 0;
  PCRE2_SIZE offset = 0;
  code_ = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(), options,
                        &error, &offset, context);
  pcre2_compile_context_free(context);
  if (!code_) error_ = ErrorText(error) + " at offset " + std::to_string(offset);
}

Pcre2Reference::~Pcre2Reference() {
  pcre2_code_free(code_);
}

// An offset past the subject's end is a PCRE2 error and so throws, rather than returning false.
bool Pcre2Reference::Find(std::string_view subject, size_t offset, MatchSpan& match) const {
  if (!code_) throw std::runtime_error("pattern not compiled: " + error_);
  MatchData data(code_);
  const int rc = pcre2_match(code_, reinterpret_cast<PCRE2_SPTR>(subject.data()), subject.size(),
                             offset, PCRE2_NOTEMPTY, data.data, Unlimited());
  if (rc == PCRE2_ERROR_NOMATCH) return false;
  if (rc < 0) throw std::runtime_error("pcre2_match: " + ErrorText(rc));
  const PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(data.data);
  // The first ovector pair is the whole match; capture groups would follow it.
  match = {ovector[0], ovector[1]};
  return true;
}

std::vector<MatchSpan> Pcre2Reference::FindAll(std::string_view subject, size_t most) const {
  std::vector<MatchSpan> found;
  MatchSpan match;
  size_t offset = 0;
  // Find throws for an offset beyond the end, hence the check. Each search gets the whole subject
  // with an offset, not a cut-off tail, so lookbehind and anchors still see the earlier bytes.
  while (found.size() < most && offset <= subject.size() && Find(subject, offset, match)) {
    found.push_back(match);
    // Going on from the match's end keeps matches from overlapping: "aa" in "aaa" gives [0, 2) and
    // then nothing.
    offset = match.second;
  }
  return found;
}

std::string Pcre2Reference::ReplaceAll(std::string_view subject,
                                       std::string_view replacement) const {
  if (!code_) throw std::runtime_error("pattern not compiled: " + error_);
  MatchData data(code_);
  // A first guess at the output size, in bytes; the loop corrects it when it is too small.
  PCRE2_SIZE length = subject.size() + replacement.size() + 64;
  std::string out;
  for (;;) {
    out.resize(length);
    const int rc =
        pcre2_substitute(code_, reinterpret_cast<PCRE2_SPTR>(subject.data()), subject.size(), 0,
                         PCRE2_SUBSTITUTE_GLOBAL | PCRE2_SUBSTITUTE_LITERAL |
                             PCRE2_SUBSTITUTE_OVERFLOW_LENGTH | PCRE2_NOTEMPTY,
                         data.data, Unlimited(), reinterpret_cast<PCRE2_SPTR>(replacement.data()),
                         replacement.size(), reinterpret_cast<PCRE2_UCHAR*>(out.data()), &length);
    // PCRE2_SUBSTITUTE_OVERFLOW_LENGTH makes a failed call report the full size, terminating zero
    // included, so the next round has room.
    if (rc == PCRE2_ERROR_NOMEMORY) continue;  // `length` now holds the size needed
    if (rc < 0) throw std::runtime_error("pcre2_substitute: " + ErrorText(rc));
    // After success `length` leaves out the terminating zero, so this trims the buffer to the text
    // itself.
    out.resize(length);
    return out;
  }
}

}  // namespace ovrindle::testing_support
