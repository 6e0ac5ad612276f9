#pragma once
// Which rows of a run go on: the products no earlier run collected (--only-new, --since),
// those cheaper than the last earlier run saw them (--only-drops), or either when both are
// asked; with each kept row the library's mark, for a post's {原价}, {降价} and {最低价}.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "collect/result_table.h"
#include "library/library.h"

namespace ovrindle {

struct KeepFilter {
  bool only_new = false;
  std::string since;  // with only_new: products not collected since this day (YYYY-MM-DD)
  bool only_drops = false;
  bool Active() const { return only_new || only_drops; }
};

struct KeptRow {
  ResultRow row;
  std::string item_id;
  RowMark mark;
};

// The rows of run `run` (`ids[i]` the product id of `table[i]`; a row without one is
// kept by only_new, as an unknown product, and left out by only_drops alone) that the
// filter keeps, in order, with their marks. An active filter numbers the kept rows afresh
// from 1; without one every row is kept as it is.
std::vector<KeptRow> KeepRows(Library& library, int64_t run, const ResultTable& table,
                              const std::vector<std::string>& ids, const KeepFilter& filter);

// The line that counts the kept rows (UTF-8): "新商品 N 条", "降价商品 N 条" or, with
// both, "新商品或降价 N 条"; empty for a filter that is not active.
std::string KeptCountText(const KeepFilter& filter, size_t kept);

// The kept rows alone, as the exports take them.
ResultTable KeptTable(const std::vector<KeptRow>& rows);

}  // namespace ovrindle
