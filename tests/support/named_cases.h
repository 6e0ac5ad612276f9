#pragma once
// Tables of named cases: a struct with a `name` (a C string that is a valid test name) and
// the case's values, one TEST_P run per case. A case is shown by its name, in the test's
// name and in GoogleTest's messages:
//
//   using testing_support::PrintTo;  // once, in the namespace of the file's cases
//   struct CutCase { const char* name; ... };
//   INSTANTIATE_TEST_SUITE_P(Cases, CutTest, testing::Values(CutCase{"Empty", ...}, ...),
//                            testing_support::CaseName());

#include <concepts>
#include <ostream>
#include <string>

namespace ovrindle::testing_support {

template <typename Case>
concept NamedCase = requires(const Case& c) {
  { c.name } -> std::convertible_to<const char*>;
};

// How GoogleTest shows a case (as the parameter of a failed test, and in the list of
// tests): by its name. GoogleTest looks for it in the namespace of the case's type, hence
// the using-declaration there.
template <NamedCase Case>
void PrintTo(const Case& c, std::ostream* os) {
  *os << c.name;
}

// The name of each TEST_P run: its case's name.
struct CaseName {
  template <typename Info>
  std::string operator()(const Info& info) const {
    return info.param.name;
  }
};

}  // namespace ovrindle::testing_support
