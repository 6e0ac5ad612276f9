/*
 * Compiles one pattern and searches it with PCRE2 directly. The constructor prepares the compiled
 * code and match context, Find runs one search with them, and ReplaceAll repeats Find over a
 * changing copy of the subject.
 */
#include "pcre2_reference.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace ovrindle::fuzz {

Pcre2Reference::Pcre2Reference(MatcherKind kind, std::string_view pattern) {
  pcre2_compile_context* compile = pcre2_compile_context_create(nullptr);
  // The newline setting decides where a dot stops: only at LF for Seller, also at CR, VT, FF or
  // 0x85 for other kinds.
  pcre2_set_newline(compile, kind == MatcherKind::Seller ? PCRE2_NEWLINE_LF : PCRE2_NEWLINE_ANY);
  const uint32_t options = kind == MatcherKind::Seller ? 0 : PCRE2_CASELESS;
  int error = 0;
  PCRE2_SIZE offset = 0;
  // A pattern that does not compile leaves code_ null; Find then reports no match and ReplaceAll
  // returns the subject unchanged.
  code_ = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(), options,
                        &error, &offset, compile);
  pcre2_compile_context_free(compile);
  context_ = pcre2_match_context_create(nullptr);
  pcre2_set_match_limit(context_, UINT32_MAX);
  pcre2_set_depth_limit(context_, UINT32_MAX);
  pcre2_set_heap_limit(context_, UINT32_MAX);
}

Pcre2Reference::~Pcre2Reference() {
  pcre2_match_context_free(context_);
  pcre2_code_free(code_);
}

std::optional<std::pair<size_t, size_t>> Pcre2Reference::Find(std::string_view subject,
                                                              size_t from) const {
  if (!code_ || from > subject.size()) return std::nullopt;
  pcre2_match_data* data = pcre2_match_data_create_from_pattern(code_, nullptr);
  const int rc = pcre2_match(code_, reinterpret_cast<PCRE2_SPTR>(subject.data()), subject.size(),
                             from, PCRE2_NOTEMPTY, data, context_);
  std::optional<std::pair<size_t, size_t>> found;
  if (rc >= 0) {
    const PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(data);
    // The offsets are copied out because freeing the match data below invalidates ovector.
    found.emplace(ovector[0], ovector[1]);
  }
  pcre2_match_data_free(data);
  if (rc < 0 && rc != PCRE2_ERROR_NOMATCH) {
    // Without limits only memory can run out; the reference has no answer then.
    std::fprintf(stderr, "PCRE2 reference: match error %d\n", rc);
    std::abort();
  }
  return found;
}

std::string Pcre2Reference::ReplaceAll(std::string subject, std::string_view replacement) const {
  size_t from = 0;
  // Ends because matches are never empty, so the unsearched tail shrinks each time. Replacing "a"
  // by "xa" in "aab" gives "xaab" with from 2, then "xaxab" with from 4.
  while (const auto match = Find(subject, from)) {
    subject.replace(match->first, match->second - match->first, replacement);
    from = match->first + replacement.size();
  }
  return subject;
}

}  // namespace ovrindle::fuzz
