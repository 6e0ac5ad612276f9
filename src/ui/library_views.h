#pragma once
// What the window shows of the product library: the marks on the rows (a 新 badge before
// a new product's title, an arrow after a price that went down or up since the last
// earlier run, 史低 after a price at the lowest ever seen), a product's history as the title's tip,
// and 历史记录, the list of past runs with their commands.

#include <QDialog>
#include <QIcon>
#include <QString>
#include <QStyledItemDelegate>
#include <cstdint>

#include "library/library.h"

class QPushButton;
class QTreeWidget;

namespace ovrindle {

class Dialogs;

// Draws the library's marks (ResultTableModel::kNewRole, kPriceMoveRole, kLowestEverRole) as
// pictures beside
// the cells' texts; the texts themselves, and so copying, sorting and the exports, stay
// as they are.
class RowMarkDelegate : public QStyledItemDelegate {
  Q_OBJECT

 public:
  RowMarkDelegate(int title_column, int price_column, QObject* parent = nullptr);

 protected:
  void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override;

 private:
  const int title_column_;
  const int price_column_;
  QIcon new_badge_;
  QIcon down_;
  QIcon up_;
  QIcon lowest_;       // 史低 alone (the price as before, at its lowest)
  QIcon down_lowest_;  // ↓ and 史低
  QSize badge_size_;
  QSize arrow_size_;
  QSize lowest_size_;
  QSize down_lowest_size_;
};

// A product's history for its title's tip: first and last seen, how many runs collected
// it, and each price it had.
QString HistoryText(const ProductHistory& history);
// A run's criteria in short: the keyword and the pages.
QString CriteriaSummary(const LibraryRun& run);
// A run's state as the list of runs tells it: RunStateText, except that a run going on or
// killed keeps the window's own words.
QString StateText(const LibraryRun& run);

// 历史记录: the runs in the library, newest first, with their states (StateText). 打开 and 导出…
// ask the window (openRequested, exportRequested); 删除 asks first (取消 the default) and deletes
// the run; a run going on is not deleted.
class HistoryDialog : public QDialog {
  Q_OBJECT

 public:
  HistoryDialog(Library& library, Dialogs& dialogs, QWidget* parent = nullptr);

  // The run of the current line, 0 when none.
  int64_t CurrentRun() const;
  // Lists the runs again (after a change).
  void Reload();
  // 打开 is offered only while the window's table may take other rows (no run going).
  void SetOpenAllowed(bool allowed);

 signals:
  void openRequested(qint64 run);
  void exportRequested(qint64 run);
  void runDeleted(qint64 run);

 private:
  void DeleteCurrent();
  void UpdateButtons();

  Library& library_;
  Dialogs& dialogs_;
  QTreeWidget* list_;
  QPushButton* open_;
  QPushButton* export_;
  QPushButton* delete_;
  bool open_allowed_ = true;
};

}  // namespace ovrindle
