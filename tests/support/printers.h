#pragma once
// How GoogleTest shows the program's own types when an assertion fails, so that EXPECT_EQ
// of two values says which fields differ. Text fields are GBK bytes: they are shown quoted,
// with printable ASCII as it is and every other byte as \xHH.

#include <ostream>
#include <string_view>

#include "collect/criteria.h"
#include "collect/matcher.h"
#include "collect/page_parser.h"
#include "collect/result_table.h"

namespace ovrindle {

// The fields that differ from a default SearchCriteria, by name: {} when none does.
void PrintTo(const SearchCriteria& criteria, std::ostream* os);
// The fields that are not empty, by name.
void PrintTo(const ListItem& item, std::ostream* os);
// The sequence and the eight cells.
void PrintTo(const ResultRow& row, std::ostream* os);
// The kind's name.
void PrintTo(MatcherKind kind, std::ostream* os);

namespace testing_support {

// The bytes quoted, as the printers above show text.
void PrintBytes(std::string_view bytes, std::ostream& os);

}  // namespace testing_support
}  // namespace ovrindle
