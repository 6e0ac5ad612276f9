#include "ui/results_view.h"

#include <QAction>
#include <QClipboard>
#include <QGuiApplication>
#include <QHeaderView>
#include <QHelpEvent>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QProxyStyle>
#include <QScreen>
#include <QScrollBar>
#include <QSettings>
#include <QStyleOptionHeader>
#include <QTableView>
#include <QTimer>
#include <QToolTip>
#include <QUrl>
#include <algorithm>

#include "ui/clipboard_text.h"
#include "ui/dialogs.h"
#include "ui/library_views.h"
#include "ui/picture_fetcher.h"
#include "ui/result_sort.h"
#include "ui/run_options_dialog.h"
#include "ui/skin.h"
#include "ui/utf8_text.h"

namespace ovrindle {
namespace {

// Starting widths of the table's columns, and the widths ShowSellerColumns gives columns 1
// to 8 when the seller columns are hidden (at width 0).
constexpr int kColumnWidths[ResultTableModel::kColumns] = {40, 170, 60, 170, 207, 76, 76, 76, 76};
constexpr int kSellerColumnWidth = 76;
constexpr int kMaxColumnWidth = 4000;

constexpr int kPictureColumn = ResultTableModel::ViewColumn(Column::Picture);
constexpr int kTitleColumn = ResultTableModel::ViewColumn(Column::Title);
constexpr int kPriceColumn = ResultTableModel::ViewColumn(Column::Price);
constexpr int kFilterHeight = 21;
constexpr int kFilterGap = 4;

// The Fusion style's header arrow for an ascending sort points down on Linux (the desktops'
// custom there) and up elsewhere; this style shows ▲ for ascending everywhere, as Chinese
// desktops and spreadsheets do.
#if defined(Q_OS_LINUX)
constexpr bool kFusionShowsAscendingDown = true;
#else
constexpr bool kFusionShowsAscendingDown = false;
#endif

class HeaderStyle : public QProxyStyle {
 public:
  using QProxyStyle::QProxyStyle;
  void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget) const override {
    if (kFusionShowsAscendingDown && element == PE_IndicatorHeaderArrow) {
      if (const auto* header = qstyleoption_cast<const QStyleOptionHeader*>(option)) {
        QStyleOptionHeader flipped(*header);
        if (header->sortIndicator == QStyleOptionHeader::SortDown)
          flipped.sortIndicator = QStyleOptionHeader::SortUp;
        else if (header->sortIndicator == QStyleOptionHeader::SortUp)
          flipped.sortIndicator = QStyleOptionHeader::SortDown;
        QProxyStyle::drawPrimitive(element, &flipped, painter, widget);
        return;
      }
    }
    QProxyStyle::drawPrimitive(element, option, painter, widget);
  }
};

}  // namespace

ResultsView::ResultsView(QWidget& window, ResultTableModel& model, Dialogs& dialogs,
                         const Settings& settings, Window asks)
    : QObject(&window),
      model_(model),
      dialogs_(dialogs),
      settings_(settings),
      window_(std::move(asks)) {
  CreateTable(window);
  CreateCommands(window);
}

ResultsView::~ResultsView() {
  Detach();
}

void ResultsView::Detach() {
  // The widgets go after the view; none of their events is the view's business then.
  if (detached_) return;
  detached_ = true;
  table_->viewport()->removeEventFilter(this);
  filter_box_->removeEventFilter(this);
  // Nor their signals: the table's scroll bar may still change its range as the table goes.
  table_->verticalScrollBar()->disconnect(this);
}

void ResultsView::CreateTable(QWidget& window) {
  sorted_ = new ResultSortModel(&window);
  sorted_->setSourceModel(&model_);
  table_ = new QTableView(&window);
  table_->setModel(sorted_);
  table_->setShowGrid(true);
  table_->setSelectionBehavior(QAbstractItemView::SelectRows);
  table_->setSelectionMode(QAbstractItemView::ExtendedSelection);
  table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  table_->setTabKeyNavigation(false);
  table_->setWordWrap(false);
  table_->setCornerButtonEnabled(false);
  table_->verticalHeader()->hide();
  table_->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  table_->verticalHeader()->setMinimumSectionSize(17);
  table_->verticalHeader()->setDefaultSectionSize(17);
  QHeaderView* header = table_->horizontalHeader();
  auto* header_style = new HeaderStyle;
  header_style->setParent(header);
  header->setStyle(header_style);
  header->setSectionsClickable(true);
  header->setSortIndicatorShown(false);
  header->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  header->setHighlightSections(false);
  header->setStretchLastSection(false);
  header->setMinimumSectionSize(0);
  header->setSectionResizeMode(QHeaderView::Interactive);
  for (int column = 0; column < ResultTableModel::kColumns; ++column)
    table_->setColumnWidth(column, kColumnWidths[column]);
  table_->setObjectName(QStringLiteral("resultsView"));
  table_->setMinimumSize(0, 0);
  table_->setGeometry(kTableLeft, kTableTop, kTableWidth, kTableHeight);
  table_->setItemDelegate(new RowMarkDelegate(kTitleColumn, kPriceColumn, table_));

  table_->viewport()->installEventFilter(this);
  table_->viewport()->setMouseTracking(true);

  // Clicking a caption sorts the view by that column, again the other way round; 序号
  // brings back the collected order.
  connect(header, &QHeaderView::sectionClicked, this, [this, header](int column) {
    if (column == 0) {
      sorted_->sort(-1);
      header->setSortIndicatorShown(false);
      return;
    }
    const Qt::SortOrder order =
        sorted_->sortColumn() == column && sorted_->sortOrder() == Qt::AscendingOrder
            ? Qt::DescendingOrder
            : Qt::AscendingOrder;
    sorted_->sort(column, order);
    header->setSortIndicator(column, order);
    header->setSortIndicatorShown(true);
  });

  // Rows not yet exported, and the table following its newest rows.
  connect(&model_, &QAbstractItemModel::rowsInserted, this, [this] { unexported_ = true; });
  connect(&model_, &QAbstractItemModel::modelReset, this, [this] {
    unexported_ = false;
    deleted_ = {};
    undo_action_->setEnabled(false);
    settling_ = false;
  });
  connect(sorted_, &QAbstractItemModel::rowsInserted, this, &ResultsView::RowsInserted);
  // The user scrolling away from the end stops the following, scrolling back to the end
  // starts it again. More rows, or a scroll bar that comes with them, move the end: while
  // following, the view goes with it.
  QScrollBar* bar = table_->verticalScrollBar();
  connect(bar, &QScrollBar::valueChanged, this, [this, bar](int value) {
    following_ = value >= bar->maximum();
    if (!following_) settling_ = false;
  });
  connect(bar, &QScrollBar::rangeChanged, this, [this, bar](int, int maximum) {
    if (following_ && (follow_scheduled_ || settling_ || window_.progress_shown()))
      bar->setValue(maximum);
  });
}

void ResultsView::CreateCommands(QWidget& window) {
  menu_ = new QMenu(&window);
  menu_->setObjectName(QStringLiteral("tableMenu"));
  copy_action_ = menu_->addAction(U("复制"), this, &ResultsView::CopyRows);
  copy_action_->setShortcut(QKeySequence::Copy);
  copy_action_->setShortcutContext(Qt::WidgetWithChildrenShortcut);
  table_->addAction(copy_action_);
  copy_click_action_ =
      menu_->addAction(U("复制推广链接"), this, [this] { CopyLinks(Column::PromotionLink); });
  copy_shop_action_ =
      menu_->addAction(U("复制店铺链接"), this, [this] { CopyLinks(Column::ShopLink); });
  chat_action_ = new QAction(U("复制为推广文案"), &window);
  connect(chat_action_, &QAction::triggered, this, &ResultsView::CopyChatText);
  menu_->addAction(chat_action_);
  menu_->addSeparator();
  open_item_action_ = menu_->addAction(U("打开商品页"), this, &ResultsView::OpenItemPage);
  open_click_action_ =
      menu_->addAction(U("打开推广链接"), this, [this] { OpenLink(Column::PromotionLink); });
  open_shop_action_ =
      menu_->addAction(U("打开店铺链接"), this, [this] { OpenLink(Column::ShopLink); });
  menu_->addSeparator();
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
    const QUrl url = LinkOf(sorted_->mapToSource(index).row(), Column::PromotionLink);
    if (url.isValid()) dialogs_.OpenUrl(url);
  });

  pictures_ = new PictureFetcher(this);
  connect(pictures_, &PictureFetcher::done, this, [this](const QString& url) {
    if (url == tip_url_ && tip_index_.isValid()) ShowPictureTip(url, tip_global_);
  });
  picture_tip_ = new QLabel(&window, Qt::ToolTip | Qt::BypassGraphicsProxyWidget);
  picture_tip_->setObjectName(QStringLiteral("pictureTip"));
  picture_tip_->setAlignment(Qt::AlignCenter);
  picture_tip_->setStyleSheet(
      QStringLiteral("QLabel { background: white; border: 1px solid #9aa7b8; padding: 3px; }"));
  picture_tip_->hide();

  // 筛选: a box above the table, shown on Ctrl+F, that narrows the view to the rows with
  // the text in any cell. Escape empties and hides it.
  filter_box_ = new QLineEdit(&window);
  filter_box_->setObjectName(QStringLiteral("filterBox"));
  filter_box_->setPlaceholderText(U("筛选：输入任一单元格中的文字，Esc 清除"));
  filter_box_->setClearButtonEnabled(true);
  filter_box_->hide();
  filter_box_->installEventFilter(this);
  sorted_->setFilterKeyColumn(-1);
  sorted_->setFilterCaseSensitivity(Qt::CaseInsensitive);
  connect(filter_box_, &QLineEdit::textChanged, this,
          [this](const QString& text) { sorted_->setFilterFixedString(text.trimmed()); });
  filter_action_ = new QAction(U("筛选…"), &window);
  filter_action_->setShortcut(QKeySequence::Find);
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
}

void ResultsView::PlaceIn(const QRect& area) {
  int top = area.top();
  int height = area.height();
  if (!filter_box_->isHidden()) {
    filter_box_->setGeometry(area.left(), top, area.width(), kFilterHeight);
    top += kFilterHeight + kFilterGap;
    height -= kFilterHeight + kFilterGap;
  }
  table_->setGeometry(area.left(), top, area.width(), height);
  // What the table gained or lost since the last fit goes to the title column.
  if (fitted_width_ == 0) fitted_width_ = kTableWidth;
  const int gained = area.width() - fitted_width_;
  fitted_width_ = area.width();
  if (gained != 0 && table_->columnWidth(kTitleColumn) > 0)
    table_->setColumnWidth(kTitleColumn, std::max(0, table_->columnWidth(kTitleColumn) + gained));
}

QVariantList ResultsView::ColumnWidths() const {
  const int slack = fitted_width_ - kTableWidth;
  QVariantList widths;
  for (int column = 0; column < ResultTableModel::kColumns; ++column) {
    int width = table_->columnWidth(column);
    if (column == kTitleColumn && width > 0) width = std::max(1, width - slack);
    widths << width;
  }
  return widths;
}

void ResultsView::RestoreColumnWidths(const QVariantList& widths) {
  if (widths.size() != ResultTableModel::kColumns) return;
  QList<int> read;
  for (const QVariant& width : widths) {
    bool ok = false;
    const int value = width.toInt(&ok);
    if (!ok || value < 0 || value > kMaxColumnWidth) return;
    read << value;
  }
  const int slack = fitted_width_ - kTableWidth;
  for (int column = 0; column < ResultTableModel::kColumns; ++column)
    table_->setColumnWidth(column,
                           read[column] + (column == kTitleColumn && read[column] > 0 ? slack : 0));
}

void ResultsView::ShowSellerColumns(bool shown) {
  // The title column also keeps what a larger window gives it.
  const int slack = fitted_width_ - kTableWidth;
  for (const ColumnInfo& cell : kColumnInfo) {
    const int column = ResultTableModel::ViewColumn(cell.column);
    const int width = shown ? kSellerColumnWidth : cell.seller ? 0 : kColumnWidths[column];
    table_->setColumnWidth(column, width + (column == kTitleColumn ? slack : 0));
  }
}

void ResultsView::SetRowsEditable(bool editable) {
  delete_action_->setEnabled(editable);
  undo_action_->setEnabled(editable && !deleted_.empty());
}

bool ResultsView::Busy() const {
  return window_.run_active() || window_.progress_shown();
}

bool ResultsView::eventFilter(QObject* watched, QEvent* event) {
  if (watched == filter_box_ && event->type() == QEvent::KeyPress &&
      static_cast<const QKeyEvent*>(event)->key() == Qt::Key_Escape) {
    ClearFilter();
    return true;
  }
  if (watched == table_->viewport()) {
    switch (event->type()) {
      case QEvent::ToolTip: {
        const auto& help = static_cast<const QHelpEvent&>(*event);
        return ToolTip(help.pos(), help.globalPos());
      }
      case QEvent::MouseMove:
        if (picture_tip_->isVisible() &&
            table_->indexAt(static_cast<const QMouseEvent&>(*event).position().toPoint()) !=
                QModelIndex(tip_index_))
          HidePictureTip();
        break;
      case QEvent::Leave:
      case QEvent::Wheel:
      case QEvent::MouseButtonPress:
        HidePictureTip();
        break;
      default:
        break;
    }
  }
  return QObject::eventFilter(watched, event);
}

QList<int> ResultsView::SelectedRows() const {
  QList<int> shown;
  for (const QModelIndex& index : table_->selectionModel()->selectedRows()) shown << index.row();
  std::sort(shown.begin(), shown.end());
  QList<int> rows;
  for (int row : shown) rows << sorted_->mapToSource(sorted_->index(row, 0)).row();
  return rows;
}

int ResultsView::CurrentRow() const {
  const QModelIndex current = table_->currentIndex();
  if (!current.isValid()) return -1;
  return sorted_->mapToSource(current).row();
}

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
  for (int column = 0; column < ResultTableModel::kColumns; ++column)
    if (!table_->isColumnHidden(column) && table_->columnWidth(column) > 0) columns << column;
  QGuiApplication::clipboard()->setText(RowsAsTsv(model_, rows, columns));
}

void ResultsView::CopyLinks(Column cell) {
  QStringList links;
  for (int row : SelectedRows())
    if (const QUrl url = LinkOf(row, cell); url.isValid()) links << url.toString();
  if (!links.isEmpty()) QGuiApplication::clipboard()->setText(links.join(u'\n') + u'\n');
}

void ResultsView::OpenItemPage() {
  if (const QUrl url = ItemPageOf(CurrentRow()); url.isValid()) dialogs_.OpenUrl(url);
}

void ResultsView::OpenLink(Column cell) {
  if (const QUrl url = LinkOf(CurrentRow(), cell); url.isValid()) dialogs_.OpenUrl(url);
}

void ResultsView::CopyChatText() {
  const QList<int> rows = SelectedRows();
  if (rows.isEmpty()) return;
  QGuiApplication::clipboard()->setText(
      RowsAsChatText(model_, rows, LoadChatTemplate(*ProgramSettings())));
}

void ResultsView::DeleteRows() {
  if (Busy()) return;
  const QList<int> rows = SelectedRows();
  if (rows.isEmpty()) return;
  // The row after the last deleted one (in the order shown) becomes the current one.
  const QList<QModelIndex> shown = table_->selectionModel()->selectedRows();
  int next = 0;
  for (const QModelIndex& index : shown) next = std::max(next, index.row());
  next = next + 1 - static_cast<int>(shown.size());
  deleted_unexported_ = unexported_;
  deleted_ = model_.RemoveRows(rows);
  undo_action_->setEnabled(!deleted_.empty());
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
    if (shown.isValid()) selection.select(shown, shown);
  }
  table_->selectionModel()->select(selection,
                                   QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  deleted_ = {};
  undo_action_->setEnabled(false);
}

void ResultsView::ShowFilter() {
  if (filter_box_->isHidden()) {
    filter_box_->show();
    emit filterBoxToggled();
  }
  filter_box_->setFocus();
  filter_box_->selectAll();
}

void ResultsView::ClearFilter() {
  filter_box_->clear();
  filter_box_->hide();
  emit filterBoxToggled();
  table_->setFocus();
}

void ResultsView::ShowNewOnly(bool new_only) {
  sorted_->SetNewOnly(new_only);
  if (new_only_action_->isChecked() != new_only) new_only_action_->setChecked(new_only);
}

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
  new_only_action_->setEnabled(window_.library_enabled() || new_only_action_->isChecked());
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
  UpdateMenu();
  menu_->popup(table_->viewport()->mapToGlobal(pos));
}

bool ResultsView::ToolTip(const QPoint& pos, const QPoint& global) {
  const QModelIndex index = table_->indexAt(pos);
  if (!index.isValid()) {
    QToolTip::hideText();
    HidePictureTip();
    return true;
  }
  if (index.column() == kPictureColumn) {
    const QString url = LinkOf(sorted_->mapToSource(index).row(), Column::Picture).toString();
    if (!url.isEmpty()) {
      QToolTip::hideText();
      tip_index_ = index;
      tip_url_ = url;
      tip_global_ = global;
      pictures_->Request(url);
      ShowPictureTip(url, global);
      return true;
    }
  }
  HidePictureTip();
  // A cell cut off by its column shows its whole text.
  const QString text = index.data().toString();
  const QRect cell = table_->visualRect(index);
  const bool cut_off =
      !text.trimmed().isEmpty() && table_->sizeHintForIndex(index).width() > cell.width();
  // A product's title tells its history in the library.
  if (index.column() == kTitleColumn) {
    const QByteArray id = model_.ItemId(sorted_->mapToSource(index).row());
    if (const auto history = id.isEmpty() ? std::nullopt : window_.history(id.toStdString())) {
      QString tip = HistoryText(*history);
      if (cut_off) tip = text + QStringLiteral("\n\n") + tip;
      QToolTip::showText(global, tip, table_->viewport(), cell);
      return true;
    }
  }
  // A cell that a failed lookup left empty tells why.
  const QString failure = index.data(Qt::ToolTipRole).toString();
  if (!failure.isEmpty()) {
    QToolTip::showText(global, failure, table_->viewport(), cell);
    return true;
  }
  if (cut_off)
    QToolTip::showText(global, text, table_->viewport(), cell);
  else
    QToolTip::hideText();
  return true;
}

void ResultsView::ShowPictureTip(const QString& url, const QPoint& global) {
  switch (pictures_->StateOf(url)) {
    case PictureFetcher::State::Ready:
      picture_tip_->setPixmap(QPixmap::fromImage(pictures_->Picture(url)));
      break;
    case PictureFetcher::State::Failed:
      picture_tip_->setText(U("图片无法显示：%1").arg(pictures_->Failure(url)));
      break;
    default:
      picture_tip_->setText(U("正在载入图片…"));
      break;
  }
  picture_tip_->adjustSize();
  // Below and to the right of the pointer, kept on the screen.
  QPoint at = global + QPoint(12, 16);
  if (const QScreen* screen = QGuiApplication::screenAt(global)) {
    const QRect area = screen->availableGeometry();
    at.setX(std::min(at.x(), area.right() - picture_tip_->width()));
    if (at.y() + picture_tip_->height() > area.bottom())
      at.setY(global.y() - picture_tip_->height() - 4);
  }
  picture_tip_->move(at);
  picture_tip_->show();
}

void ResultsView::HidePictureTip() {
  tip_index_ = QPersistentModelIndex();
  tip_url_.clear();
  if (picture_tip_) picture_tip_->hide();
}

void ResultsView::RowsInserted() {
  emit rowsArrived();
  if (!following_ || follow_scheduled_) return;
  // Once for all the rows that arrive together, after the view has laid them out.
  follow_scheduled_ = true;
  QTimer::singleShot(0, this, [this] {
    follow_scheduled_ = false;
    // Unless the user scrolled away in the meantime.
    if (following_) table_->scrollToBottom();
  });
}

}  // namespace ovrindle
