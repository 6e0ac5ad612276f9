#pragma once
// The order results_view_ shows the rows in. Without a sort column the rows stand in the order
// they were collected; sorting by 序号 is that same order. Prices and other numbers sort by
// value, texts as a Chinese reader expects. Only the view is sorted: the result table, and
// with it every export, keeps the collected order.

#include <QCollator>
#include <QSortFilterProxyModel>

namespace ovrindle {

class ResultSortModel : public QSortFilterProxyModel {
  Q_OBJECT

 public:
  explicit ResultSortModel(QObject* parent = nullptr);

  // 只看新商品: only the rows the product library marked new, together with the text
  // filter.
  void SetNewOnly(bool new_only);
  bool NewOnly() const { return new_only_; }
  // 只看降价: only the rows whose price went down since the last earlier run; with
  // 只看新商品, the rows that are new or cheaper.
  void SetDropsOnly(bool drops_only);

 protected:
  bool lessThan(const QModelIndex& left, const QModelIndex& right) const override;
  bool filterAcceptsRow(int source_row, const QModelIndex& source_parent) const override;

 private:
  QCollator collator_;
  bool new_only_ = false;
  bool drops_only_ = false;
};

}  // namespace ovrindle
