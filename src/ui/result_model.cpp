// The result table model: the rows kept as one vector of TableRow values, what the view asks
// of them (cells as UTF-8, the failed lookups' tips, the library's marks), and the run's and
// the table commands' changes to them.

#include "ui/result_model.h"

#include <QBrush>
#include <algorithm>

#include "text/gbk.h"

namespace ovrindle {
namespace {

// The caption of column 0; the cells' columns have theirs from kColumnInfo.
constexpr const char* kSequenceCaption = "序号";

// The cell a view column other than 0 shows.
Column CellOf(int view_column) {
  return static_cast<Column>(view_column - 1);
}

QString FromGbk(const std::string& gbk) {
  return QString::fromStdString(GbkToUtf8(gbk));
}

}  // namespace

ResultTableModel::ResultTableModel(QObject* parent) : QAbstractTableModel(parent) {}

QString ResultTableModel::FailureOf(const QModelIndex& index) const {
  if (index.column() <= 0) return {};
  // The promotion link is the promotion lookup's; the seller's cells the seller page's,
  // and the shop link the shop promotion lookup's too, as the seller page's failure
  // leaves it empty as well.
  const Column cell = CellOf(index.column());
  QString reason;
  if (cell == Column::PromotionLink) reason = LookupFailure(index.row(), LookupKind::Promotion);
  if (InfoOf(cell).seller) reason = LookupFailure(index.row(), LookupKind::SellerPage);
  if (cell == Column::ShopLink && reason.isEmpty())
    reason = LookupFailure(index.row(), LookupKind::ShopPromotion);
  return reason;
}

int ResultTableModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int ResultTableModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : kColumns;
}

QVariant ResultTableModel::data(const QModelIndex& index, int role) const {
  const TableRow* row = index.isValid() ? RowAt(index.row()) : nullptr;
  if (!row) return {};
  if (role >= kNewRole && role <= kLowestPriceRole) {
    const RowMark& mark = row->mark;
    if (role == kNewRole) return mark.is_new;
    if (role == kPriceMoveRole) return static_cast<int>(mark.price);
    if (role == kLowestEverRole) return mark.lowest_ever;
    if (role == kLowestPriceRole) return QString::fromStdString(mark.lowest_price);
    return QString::fromStdString(mark.previous_price);
  }
  if (role == Qt::ToolTipRole || role == Qt::BackgroundRole) {
    const QString reason = FailureOf(index);
    if (reason.isEmpty()) return {};
    // A failed cell is marked so that it does not pass for a blank one; its text (empty)
    // stays as it is, for the copies and the exports.
    if (role == Qt::BackgroundRole) return QBrush(kFailedCellColor);
    return QString::fromUtf8("未能获取：") + reason;
  }
  if (role != Qt::DisplayRole) return {};
  if (index.column() == 0) return QString::fromStdString(row->values.Sequence);
  return FromGbk(row->values.cell(CellOf(index.column())));
}

QVariant ResultTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (role != Qt::DisplayRole || orientation != Qt::Horizontal || section < 0 ||
      section >= kColumns)
    return QAbstractTableModel::headerData(section, orientation, role);
  return QString::fromUtf8(section == 0 ? kSequenceCaption : InfoOf(CellOf(section)).caption);
}

Qt::ItemFlags ResultTableModel::flags(const QModelIndex& index) const {
  if (!index.isValid()) return Qt::NoItemFlags;
  return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
}

void ResultTableModel::Clear() {
  beginResetModel();
  rows_.clear();
  endResetModel();
}

TableRow* ResultTableModel::RowAt(qsizetype row) {
  if (row < 0 || row >= static_cast<qsizetype>(rows_.size())) return nullptr;
  return &rows_[static_cast<size_t>(row)];
}

const TableRow* ResultTableModel::RowAt(qsizetype row) const {
  if (row < 0 || row >= static_cast<qsizetype>(rows_.size())) return nullptr;
  return &rows_[static_cast<size_t>(row)];
}

void ResultTableModel::RowChanged(qsizetype row, const QList<int>& roles) {
  const int r = static_cast<int>(row);
  emit dataChanged(index(r, 0), index(r, kColumns - 1), roles);
}

ResultTable ResultTableModel::table() const {
  ResultTable table;
  for (const TableRow& row : rows_) table.Insert(table.size(), row.values);
  return table;
}

QByteArray ResultTableModel::ItemId(qsizetype row) const {
  const TableRow* kept = RowAt(row);
  return kept ? QByteArray::fromStdString(kept->item_id) : QByteArray();
}

QByteArray ResultTableModel::ShopPage(qsizetype row) const {
  const TableRow* kept = RowAt(row);
  return kept ? QByteArray::fromStdString(kept->shop_page) : QByteArray();
}

void ResultTableModel::AppendRow(const ResultRow& values, const QByteArray& item_id,
                                 const QByteArray& shop_page, const LookupFailures& failed) {
  const int row = rowCount();
  beginInsertRows(QModelIndex(), row, row);
  rows_.push_back({values, item_id.toStdString(), shop_page.toStdString(), failed, RowMark{}});
  endInsertRows();
}

void ResultTableModel::CompleteRow(qsizetype row, const ResultRow& values,
                                   const LookupFailures& failed) {
  TableRow* kept = RowAt(row);
  if (!kept) return;
  kept->values = values;
  kept->failed = failed;
  RowChanged(row, {Qt::DisplayRole, Qt::ToolTipRole, Qt::BackgroundRole});
}

void ResultTableModel::ApplyRetry(const RetriedRow& retried) {
  const qsizetype row = static_cast<qsizetype>(retried.row);
  TableRow* kept = RowAt(row);
  if (!kept) return;
  ovrindle::ApplyRetry(retried, kept->values);
  kept->failed = retried.failed;
  RowChanged(row, {Qt::DisplayRole, Qt::ToolTipRole, Qt::BackgroundRole});
}

void ResultTableModel::SetItemId(qsizetype row, const QByteArray& id) {
  if (TableRow* kept = RowAt(row)) kept->item_id = id.toStdString();
}

ResultTableModel::Removed ResultTableModel::RemoveRows(QList<int> rows) {
  std::sort(rows.begin(), rows.end());
  rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
  rows.removeIf([this](int row) { return row < 0 || row >= rowCount(); });
  Removed removed;
  removed.rows = rows;
  for (int row : rows) removed.values.push_back(rows_[static_cast<size_t>(row)]);
  // From the last up, so that the rows still to go keep their places.
  for (qsizetype i = rows.size() - 1; i >= 0; --i) {
    const int row = rows[i];
    beginRemoveRows(QModelIndex(), row, row);
    rows_.erase(rows_.begin() + row);
    endRemoveRows();
  }
  return removed;
}

void ResultTableModel::RestoreRows(const Removed& removed) {
  // From the first down: each row goes back where it stood among those before it.
  for (qsizetype i = 0; i < removed.rows.size(); ++i) {
    const int row = removed.rows[i];
    if (row > rowCount()) return;
    beginInsertRows(QModelIndex(), row, row);
    rows_.insert(rows_.begin() + row, removed.values[static_cast<size_t>(i)]);
    endInsertRows();
  }
}

QString ResultTableModel::LookupFailure(qsizetype row, LookupKind kind) const {
  const TableRow* kept = RowAt(row);
  if (!kept) return {};
  return QString::fromStdString(kept->failed[static_cast<size_t>(kind)]);
}

bool ResultTableModel::HasFailedLookup(qsizetype row) const {
  const TableRow* kept = RowAt(row);
  if (!kept) return false;
  for (const std::string& reason : kept->failed)
    if (!reason.empty()) return true;
  return false;
}

void ResultTableModel::SetLookupFailure(qsizetype row, LookupKind kind, const QString& reason) {
  TableRow* kept = RowAt(row);
  if (!kept) return;
  kept->failed[static_cast<size_t>(kind)] = reason.toStdString();
  const int r = static_cast<int>(row);
  emit dataChanged(index(r, ViewColumn(Column::PromotionLink)), index(r, kColumns - 1),
                   {Qt::ToolTipRole, Qt::BackgroundRole});
}

void ResultTableModel::SetMark(qsizetype row, const RowMark& mark) {
  TableRow* kept = RowAt(row);
  if (!kept) return;
  kept->mark = mark;
  // Every role of the row: the filter of new products looks again at it.
  RowChanged(row);
}

}  // namespace ovrindle
