#pragma once
// The result table as results_view_ shows it: column 0 is the sequence number, the eight cells
// follow in the order of Column. The rows are kept as the run produced them (GBK bytes) and become
// UTF-8 only when the view asks for a cell.

#include <QAbstractTableModel>
#include <QColor>
#include <cstddef>
#include <string>
#include <vector>

#include "collect/result_table.h"
#include "collect/run_observer.h"
#include "collect/run_outcome.h"
#include "library/library.h"

namespace ovrindle {

// A row of the table as the window keeps it: the row as the run completed it (its cells, its
// product id, its shop page and why its lookups failed, as the run reported them) with the
// product library's mark. The exports write only the cells.
struct TableRow {
  ResultRow values;
  std::string item_id;    // ASCII digits; empty when none was reported
  std::string shop_page;  // the shop hot-list page address (GBK bytes); empty when none
  LookupFailures failed{};
  RowMark mark;
};

class ResultTableModel : public QAbstractTableModel {
  Q_OBJECT

 public:
  static constexpr int kColumns = 1 + kResultCells;
  // The view's column that shows a cell.
  static constexpr int ViewColumn(Column column) { return 1 + static_cast<int>(column); }
  // What the product library tells of a row, for every column: the product is new (bool),
  // its price moved against the last earlier run (int, a PriceMove), and that run's price
  // (QString). Rows the library did not mark are neither new nor moved.
  static constexpr int kNewRole = Qt::UserRole + 1;
  static constexpr int kPriceMoveRole = Qt::UserRole + 2;
  static constexpr int kPreviousPriceRole = Qt::UserRole + 3;
  // 史低: the price is at or below every earlier one, after at least two prices (bool);
  // and the lowest price the library has seen (QString).
  static constexpr int kLowestEverRole = Qt::UserRole + 4;
  static constexpr int kLowestPriceRole = Qt::UserRole + 5;

  // The background of a cell a failed lookup left empty (Qt::BackgroundRole): a light red.
  static constexpr QColor kFailedCellColor = QColor(255, 226, 226);

  explicit ResultTableModel(QObject* parent = nullptr);

  // The rows as kept, in the table's order.
  const std::vector<TableRow>& rows() const { return rows_; }
  // The rows' cells as the exports write them (a copy).
  ResultTable table() const;
  // The product id of a row (ASCII digits), empty when none was reported.
  QByteArray ItemId(qsizetype row) const;
  // The row's shop hot-list page address (GBK bytes), empty when none was reported.
  QByteArray ShopPage(qsizetype row) const;
  // Why a lookup of the row failed (UTF-8); empty when it did not.
  QString LookupFailure(qsizetype row, LookupKind kind) const;
  // Whether any lookup of the row failed.
  bool HasFailedLookup(qsizetype row) const;

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation,
                      int role = Qt::DisplayRole) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;

  // The run's changes to the table, applied on the window's thread, a row at a time as a
  // value. Changes naming a row that does not exist are ignored.
  void Clear();
  // A row at the end: `values` (by default eight single spaces, unnumbered: a row whose
  // lookups are under way), its product id, its shop hot-list page address (GBK bytes)
  // and why its lookups failed.
  void AppendRow(const ResultRow& values = {}, const QByteArray& item_id = {},
                 const QByteArray& shop_page = {}, const LookupFailures& failed = {});
  // A row's values once its lookups are done, with what failed.
  void CompleteRow(qsizetype row, const ResultRow& values, const LookupFailures& failed);
  // The cells of a row's lookups tried again, with what failed again.
  void ApplyRetry(const RetriedRow& retried);
  void SetItemId(qsizetype row, const QByteArray& id);
  // A failed lookup's reason; an empty one clears it. The cells it left empty show the
  // reason on hovering (Qt::ToolTipRole) and are marked (Qt::BackgroundRole).
  void SetLookupFailure(qsizetype row, LookupKind kind, const QString& reason);
  // The library's mark of a row (see kNewRole).
  void SetMark(qsizetype row, const RowMark& mark);

  // Rows taken out by RemoveRows, with where they stood, for RestoreRows.
  struct Removed {
    QList<int> rows;  // ascending, as they stood before the removal
    std::vector<TableRow> values;
    bool empty() const { return rows.isEmpty(); }
  };
  // Takes the given rows out of the table (rows that do not exist are left out).
  Removed RemoveRows(QList<int> rows);
  // Puts removed rows back where they stood, when the table still has room for them.
  void RestoreRows(const Removed& removed);

 private:
  // The row at `row`, or null when there is none.
  TableRow* RowAt(qsizetype row);
  const TableRow* RowAt(qsizetype row) const;
  // Why the lookup that fills the cell failed; empty when it did not, or for column 0.
  QString FailureOf(const QModelIndex& index) const;
  // Every cell of a row changed in `roles` (all roles when empty).
  void RowChanged(qsizetype row, const QList<int>& roles = {});

  std::vector<TableRow> rows_;
};

}  // namespace ovrindle
