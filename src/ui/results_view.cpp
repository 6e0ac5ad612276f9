// The results view's table: the table made over the sorting and filtering view of the rows,
// its captions that sort, its place and its columns' widths in the window, the events of its
// rows' area, the columns fitted again when the table narrows, and the table following its
// newest rows and showing a new order from its top. Its commands (the right-click menu, its
// keys) are in results_view_commands.cpp, its tips in results_view_tips.cpp, the filter's count
// and the copy note in results_view_notes.cpp.

#include "ui/results_view.h"

#include <QHeaderView>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QProxyStyle>
#include <QScrollBar>
#include <QStyleOptionHeader>
#include <QTableView>
#include <QTimer>
#include <algorithm>

#include "ui/library_views.h"
#include "ui/result_sort.h"

namespace ovrindle {
namespace {

// Starting widths of the table's columns, and the widths ShowSellerColumns gives columns 1
// to 8 when the seller columns are hidden (at width 0).
constexpr int kColumnWidths[ResultTableModel::kColumns] = {40, 170, 60, 170, 207, 76, 76, 76, 76};
constexpr int kSellerColumnWidth = 76;
constexpr int kMaxColumnWidth = 4000;
// Fitting the columns to a narrower table leaves the title at least this wide.
constexpr int kMinFittedTitle = 60;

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
  CreateNotes(window);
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
      table_->scrollToTop();
      return;
    }
    const Qt::SortOrder order =
        sorted_->sortColumn() == column && sorted_->sortOrder() == Qt::AscendingOrder
            ? Qt::DescendingOrder
            : Qt::AscendingOrder;
    sorted_->sort(column, order);
    header->setSortIndicator(column, order);
    header->setSortIndicatorShown(true);
    // A new order is read from its first rows.
    table_->scrollToTop();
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

void ResultsView::PlaceIn(const QRect& area) {
  area_ = area;
  int top = area.top();
  int height = area.height();
  if (!filter_box_->isHidden()) {
    const int count_width = filter_count_->sizeHint().width();
    filter_box_->setGeometry(area.left(), top, area.width() - count_width - kFilterGap,
                             kFilterHeight);
    filter_count_->setGeometry(area.right() + 1 - count_width, top, count_width, kFilterHeight);
    top += kFilterHeight + kFilterGap;
    height -= kFilterHeight + kFilterGap;
  }
  if (!copy_note_->isHidden()) {
    // Under the table, which gives up the room: the note covers none of its rows.
    const int note_height = copy_note_->sizeHint().height();
    height -= note_height + kFilterGap;
    copy_note_->setGeometry(area.left(), top + height + kFilterGap, area.width(), note_height);
  }
  table_->setGeometry(area.left(), top, area.width(), height);
  // What the table gained or lost since the last fit goes to the title column.
  if (fitted_width_ == 0) fitted_width_ = kTableWidth;
  const int gained = area.width() - fitted_width_;
  fitted_width_ = area.width();
  if (gained != 0 && table_->columnWidth(kTitleColumn) > 0)
    table_->setColumnWidth(kTitleColumn, std::max(0, table_->columnWidth(kTitleColumn) + gained));
  // A title column widened by hand while the window was larger would otherwise keep the
  // last columns out of sight once it is smaller again. Fitted once the table is laid out
  // at its new size, with the vertical scroll bar that may come with it.
  if (gained < 0) QTimer::singleShot(0, this, &ResultsView::FitColumns);
}

void ResultsView::FitColumns() {
  const int title = table_->columnWidth(kTitleColumn);
  if (title <= 0) return;
  int total = 0;
  for (int column = 0; column < ResultTableModel::kColumns; ++column)
    if (!table_->isColumnHidden(column)) total += table_->columnWidth(column);
  const int over = total - table_->viewport()->width();
  if (over <= 0) return;
  const int floor = std::min(title, kMinFittedTitle);
  table_->setColumnWidth(kTitleColumn, std::max(floor, title - over));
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