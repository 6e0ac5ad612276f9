#pragma once
// PCRE2 as the scraping patterns were written for it: the reference that the matchers'
// results are compared with. Each matcher kind's options: caseless or not, every line-end
// byte or LF alone ending a line, no UTF mode, the C locale's character tables, an empty
// match never accepted, and no limit on a search's cost (keep the subjects small).

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "collect/matcher.h"

struct pcre2_real_code_8;

namespace ovrindle::testing_support {

using MatchSpan = std::pair<size_t, size_t>;  // [begin, end) in the subject

class Pcre2Reference {
 public:
  // Compiles the pattern; ok() tells whether PCRE2 took it.
  Pcre2Reference(MatcherKind kind, std::string_view pattern);
  ~Pcre2Reference();
  Pcre2Reference(const Pcre2Reference&) = delete;
  Pcre2Reference& operator=(const Pcre2Reference&) = delete;

  bool ok() const { return code_ != nullptr; }
  const std::string& error() const { return error_; }

  // The first match at or after `offset`; false when there is none. A PCRE2 error other
  // than "no match" throws std::runtime_error.
  bool Find(std::string_view subject, size_t offset, MatchSpan& match) const;
  // The matches that find first and then find next give, in order, up to `most` of them.
  std::vector<MatchSpan> FindAll(std::string_view subject, size_t most = 100000) const;
  // Every non-overlapping match replaced by `replacement` taken literally, left to right.
  std::string ReplaceAll(std::string_view subject, std::string_view replacement) const;

 private:
  pcre2_real_code_8* code_ = nullptr;
  std::string error_;
};

}  // namespace ovrindle::testing_support
