#pragma once
// The results view: the window's result table ("resultsView") through a sorting and filtering
// view of the rows, its right-click menu ("tableMenu") and the commands in it, the filter box
// above it ("filterBox"), the cells' tips and the picture tip ("pictureTip"), and the table
// following its newest rows. Its widgets are children of the window; the window places them
// and adds its own commands to the menu.

#include <QObject>
#include <QPersistentModelIndex>
#include <QPoint>
#include <QRect>
#include <QString>
#include <QVariantList>
#include <functional>
#include <optional>
#include <string>

#include "library/library.h"
#include "text/settings.h"
#include "ui/result_model.h"

class QAction;
class QLabel;
class QLineEdit;
class QMenu;
class QRect;
class QTableView;
class QTimer;
class QUrl;

namespace ovrindle {

class Dialogs;
class PictureFetcher;
class PosterCommands;
class ResultSortModel;

// The table's place at the window's first size; a larger window gives the table the room
// it gains, and the title column the table's extra width.
inline constexpr int kTableLeft = 240;
inline constexpr int kTableTop = 8;
inline constexpr int kTableWidth = 652;
inline constexpr int kTableHeight = 506;

class ResultsView : public QObject {
  Q_OBJECT

 public:
  // What the table asks of the window it is in.
  struct Window {
    // A run (or a retry of lookups) is active.
    std::function<bool()> run_active;
    // The run's progress shows over the table.
    std::function<bool()> progress_shown;
    // The product library is turned on.
    std::function<bool()> library_enabled;
    // A product's history in the library, when the library is open and knows the product.
    std::function<std::optional<ProductHistory>(const std::string& item_id)> history;
  };

  // The widgets are children of `window`; `model` holds the rows and outlives the view.
  ResultsView(QWidget& window, ResultTableModel& model, Dialogs& dialogs, const Settings& settings,
              Window asks);
  // Lets go of the table's events and its scroll bar's signals while the widgets still exist.
  ~ResultsView() override;

  QTableView* Table() const { return table_; }
  QLineEdit* FilterBox() const { return filter_box_; }
  // Beside the filter box while it shows: the rows shown of all ("12/85 条").
  QLabel* FilterCount() const { return filter_count_; }
  // Under the table for a few seconds after a copy: "已复制 N 条".
  QLabel* CopyNote() const { return copy_note_; }
  // The table's menu; the window adds its own commands after the table's.
  QMenu* Menu() const { return menu_; }
  // The table's picture commands, whose job also draws a task's posters.
  PosterCommands* Posters() const { return posters_; }

  // The filter box with its count (while shown), the table and the copy note (while shown)
  // fill `area`; the title column takes what the table gained or lost since the last fit,
  // and when the table narrows, gives up what would push the last columns out of it.
  void PlaceIn(const QRect& area);
  // The columns' widths as at the window's first size (the title column without the room a
  // larger window gave it), and back.
  QVariantList ColumnWidths() const;
  void RestoreColumnWidths(const QVariantList& widths);
  // The seller columns at their width, or hidden at width 0 with the others at their first.
  void ShowSellerColumns(bool shown);
  // Rows go and come back only between runs: a run fills its rows by their places.
  void SetRowsEditable(bool editable);
  // From a run's start the table follows its new rows, until the user scrolls away.
  void FollowNewRows() { following_ = true; }
  // A run's last rows may still be laid out after its end (the horizontal scroll bar that
  // comes with them takes a row's height): the table stays at its end through that, until
  // the user scrolls away or the table is cleared.
  void RunEnded() { settling_ = following_; }

  // Rows are in the table that no export has written since they came.
  bool Unexported() const { return unexported_; }
  void SetUnexported(bool unexported) { unexported_ = unexported; }

  // The table's rows under the selection, in the order shown, as rows of the model.
  QList<int> SelectedRows() const;
  void HidePictureTip();

  // The table's commands (its right-click menu, its keys and double-click).
  void CopyRows();           // 复制: the selected rows with the captions, tab-separated
  void CopyLinks(Column c);  // 复制推广链接, 复制店铺链接: one link a line
  void OpenItemPage();       // 打开商品页
  void OpenLink(Column c);   // 打开推广链接, 打开店铺链接
  void CopyChatText();       // 复制为推广文案: the selected rows through the chat template
  void DeleteRows();         // 删除所选行 (Delete): out of the collection, exports included
  void UndoDelete();         // 撤销删除 (Ctrl+Z): the rows last deleted come back
  void ShowFilter();         // 筛选 (Ctrl+F): the filter box above the table
  void ClearFilter();        // Escape in the filter box: the whole table again
  // 只看新商品: the rows of products no earlier run collected, with the text filter.
  void ShowNewOnly(bool new_only);
  // 只看降价: the rows whose price went down since the last earlier run (with 只看新商品, the
  // rows new or cheaper), with the text filter.
  void ShowDropsOnly(bool drops_only);

 signals:
  // 重新获取失败的链接 was chosen for the selected rows.
  void retryRequested();
  // New rows are in the table.
  void rowsArrived();
  // The filter box was shown or hidden: the table's room is laid out again.
  void filterBoxToggled();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void CreateTable(QWidget& window);
  void CreateCommands(QWidget& window);
  void CreatePictureTip(QWidget& window);
  void CreateNotes(QWidget& window);
  // The title column made narrower (not below a readable width) while the columns are
  // wider than the table's rows area.
  void FitColumns();
  void UpdateFilterCount();
  // The copy note says how many were copied, for a few seconds.
  void ShowCopied(qsizetype count);
  void Detach();
  // The table's rows change only between runs, with no progress over it.
  bool Busy() const;
  // The row of the model the pointer or the keyboard is on, or -1.
  int CurrentRow() const;
  // A link cell of a row as an address, when it holds one.
  QUrl LinkOf(int row, Column cell) const;
  QUrl ItemPageOf(int row) const;
  void UpdateMenu();
  void ShowMenu(const QPoint& pos);
  bool ToolTip(const QPoint& pos, const QPoint& global);
  void ShowPictureTip(const QString& url, const QPoint& global);
  void RowsInserted();

  ResultTableModel& model_;
  Dialogs& dialogs_;
  const Settings& settings_;
  const Window window_;
  ResultSortModel* sorted_ = nullptr;
  QTableView* table_ = nullptr;
  QLineEdit* filter_box_ = nullptr;
  bool detached_ = false;

  bool unexported_ = false;
  // The table follows new rows until the user scrolls away from its end, and again once
  // they scroll back to it.
  bool following_ = true;
  bool follow_scheduled_ = false;
  bool settling_ = false;
  // The rows the last 删除所选行 took out, for 撤销删除.
  ResultTableModel::Removed deleted_;
  bool deleted_unexported_ = false;
  // The table's width the title column was last fitted to.
  int fitted_width_ = 0;
  // The area last given to PlaceIn, laid out again as the notes come and go.
  QRect area_;
  QLabel* filter_count_ = nullptr;
  QLabel* copy_note_ = nullptr;
  QTimer* copy_note_timer_ = nullptr;

  PictureFetcher* pictures_ = nullptr;
  QLabel* picture_tip_ = nullptr;
  QPersistentModelIndex tip_index_;
  QString tip_url_;
  QPoint tip_global_;
  QMenu* menu_ = nullptr;
  PosterCommands* posters_ = nullptr;
  QAction* copy_action_ = nullptr;
  QAction* copy_click_action_ = nullptr;
  QAction* copy_shop_action_ = nullptr;
  QAction* open_item_action_ = nullptr;
  QAction* open_click_action_ = nullptr;
  QAction* open_shop_action_ = nullptr;
  QAction* chat_action_ = nullptr;
  QAction* delete_action_ = nullptr;
  QAction* undo_action_ = nullptr;
  QAction* filter_action_ = nullptr;
  QAction* retry_action_ = nullptr;
  QAction* new_only_action_ = nullptr;
  QAction* drops_only_action_ = nullptr;
};

}  // namespace ovrindle
