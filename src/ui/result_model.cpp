#include "ui/result_model.h"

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

int ResultTableModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(table_.size());
}

int ResultTableModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : kColumns;
}

QVariant ResultTableModel::data(const QModelIndex& index, int role) const {
  if ((role == kNewRole || role == kPriceMoveRole || role == kPreviousPriceRole) &&
      index.isValid() && index.row() < marks_.size()) {
    const RowMark& mark = marks_[index.row()];
    if (role == kNewRole) return mark.is_new;
    if (role == kPriceMoveRole) return static_cast<int>(mark.price);
    return QString::fromStdString(mark.previous_price);
  }
  if (role == Qt::ToolTipRole && index.isValid() && index.column() > 0 &&
      index.row() < rowCount()) {
    // The promotion link is the promotion lookup's; the seller's cells the seller page's,
    // and the shop link the shop promotion lookup's too, as the seller page's failure
    // leaves it empty as well.
    const Column cell = CellOf(index.column());
    QString reason;
    if (cell == Column::PromotionLink) reason = LookupFailure(index.row(), LookupKind::Promotion);
    if (InfoOf(cell).seller) reason = LookupFailure(index.row(), LookupKind::SellerPage);
    if (cell == Column::ShopLink && reason.isEmpty())
      reason = LookupFailure(index.row(), LookupKind::ShopPromotion);
    if (reason.isEmpty()) return {};
    return QString::fromUtf8("未能获取：") + reason;
  }
  if (role != Qt::DisplayRole || !index.isValid() || index.row() >= rowCount()) return {};
  const ResultRow& row = table_[static_cast<size_t>(index.row())];
  if (index.column() == 0) return QString::fromStdString(row.Sequence);
  return FromGbk(row.cell(CellOf(index.column())));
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
  table_.Clear();
  item_ids_.clear();
  shop_pages_.clear();
  failures_.clear();
  marks_.clear();
  endResetModel();
}

namespace {

std::array<QString, kLookupKinds> Reasons(const LookupFailures& failed) {
  std::array<QString, kLookupKinds> reasons;
  for (size_t kind = 0; kind < kLookupKinds; ++kind)
    reasons[kind] = QString::fromStdString(failed[kind]);
  return reasons;
}

}  // namespace

void ResultTableModel::AppendRow(const ResultRow& values, const QByteArray& item_id,
                                 const QByteArray& shop_page, const LookupFailures& failed) {
  const int row = rowCount();
  beginInsertRows(QModelIndex(), row, row);
  table_.Insert(table_.size(), values);
  item_ids_.append(item_id);
  shop_pages_.append(shop_page);
  failures_.append(Reasons(failed));
  marks_.append(RowMark{});
  endInsertRows();
}

void ResultTableModel::CompleteRow(qsizetype row, const ResultRow& values,
                                   const LookupFailures& failed) {
  if (row < 0 || row >= rowCount()) return;
  table_[static_cast<size_t>(row)] = values;
  failures_[row] = Reasons(failed);
  const int r = static_cast<int>(row);
  emit dataChanged(index(r, 0), index(r, kColumns - 1), {Qt::DisplayRole, Qt::ToolTipRole});
}

void ResultTableModel::ApplyRetry(const RetriedRow& retried) {
  const qsizetype row = static_cast<qsizetype>(retried.row);
  if (row < 0 || row >= rowCount()) return;
  ovrindle::ApplyRetry(retried, table_[retried.row]);
  failures_[row] = Reasons(retried.failed);
  const int r = static_cast<int>(row);
  emit dataChanged(index(r, 0), index(r, kColumns - 1), {Qt::DisplayRole, Qt::ToolTipRole});
}

void ResultTableModel::SetItemId(qsizetype row, const QByteArray& id) {
  if (row < 0 || row >= item_ids_.size()) return;
  item_ids_[row] = id;
}

ResultTableModel::Removed ResultTableModel::RemoveRows(QList<int> rows) {
  std::sort(rows.begin(), rows.end());
  rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
  rows.removeIf([this](int row) { return row < 0 || row >= rowCount(); });
  Removed removed;
  removed.rows = rows;
  for (int row : rows) {
    removed.values.push_back(table_[static_cast<size_t>(row)]);
    removed.ids.append(item_ids_.value(row));
    removed.shop_pages.append(shop_pages_.value(row));
    removed.failures.append(failures_.value(row));
    removed.marks.append(marks_.value(row));
  }
  // From the last up, so that the rows still to go keep their places.
  for (qsizetype i = rows.size() - 1; i >= 0; --i) {
    const int row = rows[i];
    beginRemoveRows(QModelIndex(), row, row);
    table_.Erase(static_cast<size_t>(row));
    item_ids_.removeAt(row);
    shop_pages_.removeAt(row);
    failures_.removeAt(row);
    marks_.removeAt(row);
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
    table_.Insert(static_cast<size_t>(row), removed.values[static_cast<size_t>(i)]);
    item_ids_.insert(row, removed.ids.value(i));
    shop_pages_.insert(row, removed.shop_pages.value(i));
    failures_.insert(row, removed.failures.value(i));
    marks_.insert(row, removed.marks.value(i));
    endInsertRows();
  }
}

QString ResultTableModel::LookupFailure(qsizetype row, LookupKind kind) const {
  if (row < 0 || row >= failures_.size()) return {};
  return failures_[row][static_cast<size_t>(kind)];
}

bool ResultTableModel::HasFailedLookup(qsizetype row) const {
  if (row < 0 || row >= failures_.size()) return false;
  for (const QString& reason : failures_[row])
    if (!reason.isEmpty()) return true;
  return false;
}

void ResultTableModel::SetLookupFailure(qsizetype row, LookupKind kind, const QString& reason) {
  if (row < 0 || row >= failures_.size()) return;
  failures_[row][static_cast<size_t>(kind)] = reason;
  const int r = static_cast<int>(row);
  emit dataChanged(index(r, ViewColumn(Column::PromotionLink)), index(r, kColumns - 1),
                   {Qt::ToolTipRole});
}

}  // namespace ovrindle

namespace ovrindle {

void ResultTableModel::SetMark(qsizetype row, const RowMark& mark) {
  if (row < 0 || row >= marks_.size()) return;
  marks_[row] = mark;
  // Every role of the row: the filter of new products looks again at it.
  const int r = static_cast<int>(row);
  emit dataChanged(index(r, 0), index(r, kColumns - 1));
}

}  // namespace ovrindle
