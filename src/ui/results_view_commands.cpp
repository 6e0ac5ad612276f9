// The results view's commands: the right-click menu ("tableMenu") and the keys of the table,
// with what they do to the selected rows: copies to the clipboard (rows, links, chat text),
// the addresses opened through the dialogs seam, deleting rows and its undo, the filter box
// and 只看新商品, 只看降价.

#include <QAction>
#include <QClipboard>
#include <QGuiApplication>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QMenu>
#include <QSettings>
#include <QTableView>
#include <QUrl>
#include <algorithm>

#include "ui/clipboard_text.h"
#include "ui/dialogs.h"
#include "ui/poster_commands.h"
#include "ui/result_sort.h"
#include "ui/results_view.h"
#include "ui/run_options_dialog.h"
#include "ui/utf8_text.h"

namespace ovrindle {

// Builds the table's commands and carries them out. Each command is a QAction in the right-click
// menu, and those with keys are also added to the table or the window so that the keys work while
// the menu is closed. Handlers read the selection or the current row as the table shows it, map it
// through sorted_ to rows of model_, and use those row numbers from there on. Deleting keeps the
// removed rows in deleted_ for one undo. This must run before the other methods, which use the
// actions and filter_box_ without a null check, and needs table_ and sorted_ to exist already.
void ResultsView::CreateCommands(QWidget& window) {
  menu_ = new QMenu(&window);
  menu_->setObjectName(QStringLiteral("tableMenu"));
  copy_action_ = menu_->addAction(U("复制"), this, &ResultsView::CopyRows);
  copy_action_->setShortcut(QKeySequence::Copy);
  // The key works while the table or a child of it has the focus, so Ctrl+C in the filter box
  // still copies that box's own text. Delete and Undo below are limited in the same way.
  copy_action_->setShortcutContext(Qt::WidgetWithChildrenShortcut);
  table_->addAction(copy_action_);
  copy_click_action_ =
      menu_->addAction(U("复制推广链接"), this, [this] { CopyLinks(Column::PromotionLink); });
  copy_shop_action_ =
      menu_->addAction(U("复制店铺链接"), this, [this] { CopyLinks(Column::ShopLink); });
  chat_action_ = new QAction(U("复制为推广文案"), &window);
  connect(chat_action_, &QAction::triggered, this, &ResultsView::CopyChatText);
  menu_->addAction(chat_action_);
  // 生成海报…, 复制海报, 复制图文 and 保存图片… after it.
  posters_ =
      new PosterCommands(*menu_, {table_, &model_, &dialogs_, [this] { return SelectedRows(); },
                                  [this] { return window_.run_active(); }});
  menu_->addSeparator();
  open_item_action_ = menu_->addAction(U("打开商品页"), this, &ResultsView::OpenItemPage);
  open_click_action_ =
      menu_->addAction(U("打开推广链接"), this, [this] { OpenLink(Column::PromotionLink); });
  open_shop_action_ =
      menu_->addAction(U("打开店铺链接"), this, [this] { OpenLink(Column::ShopLink); });
  menu_->addSeparator();
  // The view does not retry anything itself: the action is connected to a signal, and whoever
  // listens to it starts the work.
  retry_action_ = menu_->addAction(U("重新获取失败的链接"), this, &ResultsView::retryRequested);
  retry_action_->setObjectName(QStringLiteral("RetryFailedLookups"));
  menu_->addSeparator();

  // 删除所选行 and its undo.
  delete_action_ = new QAction(U("删除所选行"), &window);
  delete_action_->setShortcut(QKeySequence::Delete);
  delete_action_->setShortcutContext(Qt::WidgetWithChildrenShortcut);
  connect(delete_action_, &QAction::triggered, this, &ResultsView::DeleteRows);
  table_->addAction(delete_action_);
  undo_action_ = new QAction(U("撤销删除"), &window);
  undo_action_->setShortcut(QKeySequence::Undo);
  undo_action_->setShortcutContext(Qt::WidgetWithChildrenShortcut);
  undo_action_->setEnabled(false);
  connect(undo_action_, &QAction::triggered, this, &ResultsView::UndoDelete);
  table_->addAction(undo_action_);
  menu_->addAction(delete_action_);
  menu_->addAction(undo_action_);
  menu_->addSeparator();

  table_->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(table_, &QWidget::customContextMenuRequested, this, &ResultsView::ShowMenu);
  connect(table_, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex& index) {
    // The index belongs to the sorted and filtered view, while LinkOf takes a row of model_, hence
    // the mapping. A double click on any column opens the promotion link.
    const QUrl url = LinkOf(sorted_->mapToSource(index).row(), Column::PromotionLink);
    if (url.isValid()) OpenOrWarn(dialogs_, table_->window(), url);
  });

  CreatePictureTip(window);

  // 筛选: a box above the table, shown on Ctrl+F, that narrows the view to the rows with
  // the text in any cell. Escape empties and hides it.
  filter_box_ = new QLineEdit(&window);
  filter_box_->setObjectName(QStringLiteral("filterBox"));
  filter_box_->setPlaceholderText(U("筛选：输入任一单元格中的文字，Esc 清除"));
  filter_box_->setClearButtonEnabled(true);
  filter_box_->hide();
  filter_box_->installEventFilter(this);
  // -1 makes the filter look at every column instead of a single one.
  sorted_->setFilterKeyColumn(-1);
  sorted_->setFilterCaseSensitivity(Qt::CaseInsensitive);
  // The text is matched literally, so characters such as * or . have no special meaning. It is
  // trimmed first: a box holding just spaces filters nothing out.
  connect(filter_box_, &QLineEdit::textChanged, this,
          [this](const QString& text) { sorted_->setFilterFixedString(text.trimmed()); });
  filter_action_ = new QAction(U("筛选…"), &window);
  filter_action_->setShortcut(QKeySequence::Find);
  // Unlike the table's keys, Ctrl+F works wherever the focus is in the window, which is why the
  // action is added to the window and not to the table.
  filter_action_->setShortcutContext(Qt::WindowShortcut);
  connect(filter_action_, &QAction::triggered, this, &ResultsView::ShowFilter);
  window.addAction(filter_action_);
  menu_->addAction(filter_action_);

  // 只看新商品: the product library's view of the rows.
  new_only_action_ = new QAction(U("只看新商品"), &window);
  new_only_action_->setObjectName(QStringLiteral("NewOnly"));
  new_only_action_->setCheckable(true);
  connect(new_only_action_, &QAction::toggled, this, &ResultsView::ShowNewOnly);
  menu_->addAction(new_only_action_);
  drops_only_action_ = new QAction(U("只看降价"), &window);
  drops_only_action_->setObjectName(QStringLiteral("DropsOnly"));
  drops_only_action_->setCheckable(true);
  connect(drops_only_action_, &QAction::toggled, this, &ResultsView::ShowDropsOnly);
  menu_->addAction(drops_only_action_);
}

// Undo needs more than permission to edit: it stays disabled while deleted_ holds nothing to bring
// back.
void ResultsView::SetRowsEditable(bool editable) {
  delete_action_->setEnabled(editable);
  undo_action_->setEnabled(editable && !deleted_.empty());
}

bool ResultsView::Busy() const {
  return window_.run_active() || window_.progress_shown();
}

// Returns model rows in the order the user sees them. The selection model promises no order, so
// the shown rows are sorted before mapping: if shown rows 3 and 1 are selected and map to model
// rows 4 and 9, the result is 9, 4. Sorting after the mapping would lose the order on screen.
QList<int> ResultsView::SelectedRows() const {
  QList<int> shown;
  for (const QModelIndex& index : table_->selectionModel()->selectedRows()) shown << index.row();
  std::sort(shown.begin(), shown.end());
  QList<int> rows;
  for (int row : shown) rows << sorted_->mapToSource(sorted_->index(row, 0)).row();
  return rows;
}

// Gives the model row, or -1 when the table has no current cell. LinkOf and ItemPageOf turn -1
// into an invalid URL, so their callers need no check of their own.
int ResultsView::CurrentRow() const {
  const QModelIndex current = table_->currentIndex();
  if (!current.isValid()) return -1;
  return sorted_->mapToSource(current).row();
}

// Returns a URL just when the cell holds an absolute http or https address with a host. Anything
// else, including a row out of range, gives an invalid QUrl, which callers test with isValid()
// both to enable a command and to carry it out.
QUrl ResultsView::LinkOf(int row, Column cell) const {
  if (row < 0 || row >= model_.rowCount()) return {};
  const QString text =
      model_.index(row, ResultTableModel::ViewColumn(cell)).data().toString().trimmed();
  const QUrl url(text, QUrl::StrictMode);
  if (!url.isValid() || url.host().isEmpty() ||
      (url.scheme() != u"http" && url.scheme() != u"https"))
    return {};
  return url;
}

QUrl ResultsView::ItemPageOf(int row) const {
  if (row < 0 || row >= model_.rowCount()) return {};
  const QByteArray id = model_.ItemId(row);
  if (id.isEmpty()) return {};
  return QUrl(QStringLiteral("http://%1/item.htm?id=%2")
                  .arg(QString::fromStdString(settings_.ItemHost), QString::fromLatin1(id)),
              QUrl::StrictMode);
}

void ResultsView::CopyRows() {
  const QList<int> rows = SelectedRows();
  if (rows.isEmpty()) return;
  // The columns the user sees (the hidden seller columns stay out).
  QList<int> columns;
  // A column dragged to zero width counts as unseen, just like a hidden one.
  for (int column = 0; column < ResultTableModel::kColumns; ++column)
    if (!table_->isColumnHidden(column) && table_->columnWidth(column) > 0) columns << column;
  QGuiApplication::clipboard()->setText(RowsAsTsv(model_, rows, columns));
  ShowCopied(rows.size());
}

void ResultsView::CopyLinks(Column cell) {
  QStringList links;
  // Rows without a usable link are skipped, and the note counts the links copied, not the rows
  // selected. With no link at all the clipboard keeps what it had.
  for (int row : SelectedRows())
    if (const QUrl url = LinkOf(row, cell); url.isValid()) links << url.toString();
  if (links.isEmpty()) return;
  QGuiApplication::clipboard()->setText(links.join(u'\n') + u'\n');
  ShowCopied(links.size());
}

void ResultsView::OpenItemPage() {
  if (const QUrl url = ItemPageOf(CurrentRow()); url.isValid())
    OpenOrWarn(dialogs_, table_->window(), url);
}

void ResultsView::OpenLink(Column cell) {
  if (const QUrl url = LinkOf(CurrentRow(), cell); url.isValid())
    OpenOrWarn(dialogs_, table_->window(), url);
}

void ResultsView::CopyChatText() {
  const QList<int> rows = SelectedRows();
  if (rows.isEmpty()) return;
  const ChatText chat = RowsAsChatText(model_, rows, LoadChatTemplate(*ProgramSettings()));
  // A row without a promotion link is never posted with an empty one: it is left out, and
  // the user is told how many were.
  if (chat.written > 0) {
    QGuiApplication::clipboard()->setText(chat.text);
    ShowCopied(chat.written);
  }
  // The box appears just when rows were left out. With 3 written and 2 without a link, the
  // clipboard gets the 3 texts, the note under the table says 3, and the box names both numbers.
  // With none written, the clipboard is left alone.
  if (chat.without_link == 0) return;
  dialogs_.Inform(table_->window(), U("复制为推广文案"),
                  chat.written > 0
                      ? U("已复制推广文案 %1 条（%2 条没有推广链接，未复制）")
                            .arg(chat.written)
                            .arg(chat.without_link)
                      : U("所选的 %1 条商品都没有推广链接，未复制").arg(chat.without_link));
}

void ResultsView::DeleteRows() {
  // Checked here as well as in UpdateMenu, since the Delete key arrives without the menu having
  // been opened.
  if (Busy()) return;
  const QList<int> rows = SelectedRows();
  if (rows.isEmpty()) return;
  // The row after the last deleted one (in the order shown) becomes the current one.
  const QList<QModelIndex> shown = table_->selectionModel()->selectedRows();
  int next = 0;
  for (const QModelIndex& index : shown) next = std::max(next, index.row());
  // Turns the position after the last selected row into its position once the rows are gone. With
  // shown rows 2, 4 and 5 selected, the largest is 5, so next is 5 + 1 - 3 = 3, where the old row
  // 6 then stands.
  next = next + 1 - static_cast<int>(shown.size());
  deleted_unexported_ = unexported_;
  // Replaces what an earlier deletion had kept, so undo reaches back one deletion and no further.
  deleted_ = model_.RemoveRows(rows);
  undo_action_->setEnabled(!deleted_.empty());
  // std::clamp needs its upper bound not to be below the lower one, which an empty view would
  // break. Deleting the last two of ten shown rows gives next = 8, clamped to 7, the new last row.
  if (sorted_->rowCount() > 0) {
    const QModelIndex current = sorted_->index(std::clamp(next, 0, sorted_->rowCount() - 1), 0);
    table_->selectionModel()->setCurrentIndex(
        current, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  }
}

void ResultsView::UndoDelete() {
  if (Busy() || deleted_.empty()) return;
  // The rows come back as they were: exported or not.
  const bool unexported = unexported_ || deleted_unexported_;
  model_.RestoreRows(deleted_);
  unexported_ = unexported;
  QItemSelection selection;
  for (int row : deleted_.rows) {
    const QModelIndex shown = sorted_->mapFromSource(model_.index(row, 0));
    // A restored row that the current filter hides has no place in the view, so it is left out of
    // the selection.
    if (shown.isValid()) selection.select(shown, shown);
  }
  table_->selectionModel()->select(selection,
                                   QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  // Emptied last, because the loop above still reads deleted_.rows. A second undo then stops at
  // the first check.
  deleted_ = {};
  undo_action_->setEnabled(false);
}

void ResultsView::ShowFilter() {
  // The signal is sent just when the box really appears, while focus and selection are set on each
  // call, so pressing Ctrl+F again lets new typing replace the old text.
  if (filter_box_->isHidden()) {
    filter_box_->show();
    emit filterBoxToggled();
  }
  filter_box_->setFocus();
  filter_box_->selectAll();
}

void ResultsView::ClearFilter() {
  // Clearing the text sends textChanged, which resets the filter and brings all the rows it hid
  // back.
  filter_box_->clear();
  filter_box_->hide();
  emit filterBoxToggled();
  table_->setFocus();
}

void ResultsView::ShowNewOnly(bool new_only) {
  sorted_->SetNewOnly(new_only);
  // Keeps the menu's tick in step when the call comes from elsewhere. setChecked sends toggled,
  // which calls this method once more with the same value; the tick then matches and the calls
  // end.
  if (new_only_action_->isChecked() != new_only) new_only_action_->setChecked(new_only);
}

void ResultsView::ShowDropsOnly(bool drops_only) {
  sorted_->SetDropsOnly(drops_only);
  if (drops_only_action_->isChecked() != drops_only) drops_only_action_->setChecked(drops_only);
}

// The copy commands, deleting and retrying depend on the selected rows, the open commands on the
// current row alone. One usable row in the selection is enough for link copying or a retry.
void ResultsView::UpdateMenu() {
  const QList<int> rows = SelectedRows();
  const int current = CurrentRow();
  auto any_link = [&](Column cell) {
    return std::any_of(rows.begin(), rows.end(),
                       [&](int row) { return LinkOf(row, cell).isValid(); });
  };
  copy_action_->setEnabled(!rows.isEmpty());
  chat_action_->setEnabled(!rows.isEmpty());
  delete_action_->setEnabled(!rows.isEmpty() && !Busy());
  undo_action_->setEnabled(!deleted_.empty() && !Busy());
  copy_click_action_->setEnabled(any_link(Column::PromotionLink));
  copy_shop_action_->setEnabled(any_link(Column::ShopLink));
  open_item_action_->setEnabled(ItemPageOf(current).isValid());
  open_click_action_->setEnabled(LinkOf(current, Column::PromotionLink).isValid());
  open_shop_action_->setEnabled(LinkOf(current, Column::ShopLink).isValid());
  // Without the library the view can't be switched on, but one already on can still be switched
  // off, so the user isn't left with rows hidden.
  new_only_action_->setEnabled(window_.library_enabled() || new_only_action_->isChecked());
  drops_only_action_->setEnabled(window_.library_enabled() || drops_only_action_->isChecked());
  retry_action_->setEnabled(
      !window_.run_active() &&
      std::any_of(rows.begin(), rows.end(), [&](int row) { return model_.HasFailedLookup(row); }));
}

void ResultsView::ShowMenu(const QPoint& pos) {
  HidePictureTip();
  // `pos` is on the rows' area. The row under the pointer becomes the current one; a click
  // outside the selection selects that row alone, as file lists do.
  const QModelIndex index = table_->indexAt(pos);
  if (index.isValid()) {
    QItemSelectionModel* selection = table_->selectionModel();
    if (!selection->isRowSelected(index.row(), QModelIndex()))
      selection->setCurrentIndex(index,
                                 QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    else
      selection->setCurrentIndex(index, QItemSelectionModel::NoUpdate);
  }
  // Must follow the selection changes above, since it reads both the selection and the current
  // row.
  UpdateMenu();
  menu_->popup(table_->viewport()->mapToGlobal(pos));
}

}  // namespace ovrindle
