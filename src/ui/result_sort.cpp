// Sorting the table's view by a column, 序号 bringing back the collected order.

#include "ui/result_sort.h"

#include <QLocale>

#include "ui/result_model.h"

namespace ovrindle {

ResultSortModel::ResultSortModel(QObject* parent)
    : QSortFilterProxyModel(parent), collator_(QLocale(QLocale::Chinese, QLocale::China)) {
  collator_.setNumericMode(true);
  collator_.setCaseSensitivity(Qt::CaseInsensitive);
}

bool ResultSortModel::lessThan(const QModelIndex& left, const QModelIndex& right) const {
  if (left.column() == 0) return left.row() < right.row();  // the collected order
  const QString a = left.data().toString().trimmed();
  const QString b = right.data().toString().trimmed();
  bool a_number = false;
  bool b_number = false;
  const double x = a.toDouble(&a_number);
  const double y = b.toDouble(&b_number);
  if (a_number && b_number && x != y) return x < y;
  // Empty cells go last, whatever the direction of the texts before them.
  if (a.isEmpty() != b.isEmpty()) return (sortOrder() == Qt::AscendingOrder) == b.isEmpty();
  if (a_number != b_number) return a_number;  // numbers before texts
  // Equal cells are neither less nor more: the sort is stable, so they keep the collected
  // order.
  return collator_.compare(a, b) < 0;
}

}  // namespace ovrindle

namespace ovrindle {

void ResultSortModel::SetNewOnly(bool new_only) {
  if (new_only == new_only_) return;
  new_only_ = new_only;
  invalidateFilter();
}

void ResultSortModel::SetDropsOnly(bool drops_only) {
  if (drops_only == drops_only_) return;
  drops_only_ = drops_only;
  invalidateFilter();
}

bool ResultSortModel::filterAcceptsRow(int source_row, const QModelIndex& source_parent) const {
  if (new_only_ || drops_only_) {
    const QModelIndex row = sourceModel()->index(source_row, 0, source_parent);
    const bool is_new = new_only_ && row.data(ResultTableModel::kNewRole).toBool();
    const bool cheaper = drops_only_ && row.data(ResultTableModel::kPriceMoveRole).toInt() ==
                                            static_cast<int>(PriceMove::Down);
    if (!is_new && !cheaper) return false;
  }
  return QSortFilterProxyModel::filterAcceptsRow(source_row, source_parent);
}

}  // namespace ovrindle
