#pragma once
// Plain PCRE2 with the options the program's matchers promise (caseless or not, which
// bytes end a line, no UTF mode, C-locale tables, not-empty matches) and no limits: what
// the matchers must find. For small subjects only: without limits a search may take long.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "collect/matcher.h"

struct pcre2_real_code_8;
struct pcre2_real_match_context_8;

namespace ovrindle::fuzz {

class Pcre2Reference {
 public:
  Pcre2Reference(MatcherKind kind, std::string_view pattern);
  ~Pcre2Reference();
  Pcre2Reference(const Pcre2Reference&) = delete;
  Pcre2Reference& operator=(const Pcre2Reference&) = delete;

  bool compiled() const { return code_ != nullptr; }
  // The first match that starts at or after `from`, as [begin, end) byte offsets.
  std::optional<std::pair<size_t, size_t>> Find(std::string_view subject, size_t from) const;
  // Every non-overlapping match, left to right, replaced by `replacement` taken literally;
  // the search resumes just after each inserted replacement.
  std::string ReplaceAll(std::string subject, std::string_view replacement) const;

 private:
  pcre2_real_code_8* code_ = nullptr;
  pcre2_real_match_context_8* context_ = nullptr;
};

}  // namespace ovrindle::fuzz
