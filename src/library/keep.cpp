// Which rows of a run go on (new, cheaper, or either), marked by the product library.

#include "library/keep.h"

namespace ovrindle {

std::vector<KeptRow> KeepRows(Library& library, int64_t run, const ResultTable& table,
                              const std::vector<std::string>& ids, const KeepFilter& filter) {
  std::vector<KeptRow> kept;
  for (size_t i = 0; i < table.size(); ++i) {
    const ResultRow& row = table[i];
    const std::string id = i < ids.size() ? ids[i] : std::string();
    RowMark mark;
    if (!id.empty()) mark = library.Mark(run, id, row.cell(Column::Price));
    if (filter.Active()) {
      // Unread or without an id, a product counts as new (IsNew says why): a row kept that
      // might have been left out, never one left out in silence.
      const bool is_new = filter.only_new && (id.empty() || library.IsNew(run, id, filter.since));
      const bool cheaper = filter.only_drops && mark.price == PriceMove::Down;
      if (!is_new && !cheaper) continue;
    }
    KeptRow k{row, id, std::move(mark)};
    if (filter.Active()) k.row.Sequence = std::to_string(kept.size() + 1);
    kept.push_back(std::move(k));
  }
  return kept;
}

std::string KeptCountText(const KeepFilter& filter, size_t kept) {
  std::string n = " ";  // built in steps: GCC 12 warns falsely on "…" + std::string&&
  n += std::to_string(kept);
  n += " 条";
  if (filter.only_new && filter.only_drops) return "新商品或降价" + n;
  if (filter.only_new) return "新商品" + n;
  if (filter.only_drops) return "降价商品" + n;
  return {};
}

ResultTable KeptTable(const std::vector<KeptRow>& rows) {
  ResultTable table;
  for (const KeptRow& k : rows) table.Insert(table.size(), k.row);
  return table;
}

}  // namespace ovrindle
