// The observer that keeps a run's rows in a ResultTable as they are told.

#include "collect/run_observer.h"

namespace ovrindle {

void TableObserver::RowStarted(const StartedRow& row) {
  // The row goes where its number says, after the rows the table holds before it (those
  // of an earlier part of the run); a table left from another run gives way.
  while (table_.size() > row.row) table_.Erase(table_.size() - 1);
  if (row.row == table_.size()) table_.Append();
}

void TableObserver::RowCompleted(const CompletedRow& row) {
  if (row.row < table_.size()) table_[row.row] = row.values;
}

void TableObserver::RowRetried(const RetriedRow& row) {
  if (row.row < table_.size()) ApplyRetry(row, table_[row.row]);
}

void ApplyRetry(const RetriedRow& retried, ResultRow& row) {
  if (retried.promotion_link) row.cell(Column::PromotionLink) = *retried.promotion_link;
  if (retried.seller) PutSellerCells(*retried.seller, row);
}

}  // namespace ovrindle
