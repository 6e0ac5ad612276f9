#include "ui/main_window.h"

#include <QAction>
#include <QClipboard>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QHeaderView>
#include <QHelpEvent>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProxyStyle>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QSettings>
#include <QShowEvent>
#include <QStyleOptionHeader>
#include <QTableView>
#include <QTimer>
#include <QToolTip>
#include <QUrl>
#include <algorithm>
#include <cmath>
#include <thread>

#include "export/export.h"
#include "library/recorder.h"
#include "ui/clipboard_text.h"
#include "ui/dialogs.h"
#include "ui/library_views.h"
#include "ui/picture_fetcher.h"
#include "ui/result_model.h"
#include "ui/result_sort.h"
#include "ui/run_observer.h"
#include "ui/run_options_dialog.h"
#include "ui/skin.h"

namespace ovrindle {
namespace {

QString U(const char* utf8) {
  return QString::fromUtf8(utf8);
}

// Starting widths of results_view_'s columns, and the widths SellerBoxClicked gives columns 1 to
// 8 when the seller box is cleared (the seller columns hidden at width 0).
constexpr int kColumnWidths[ResultTableModel::kColumns] = {40, 170, 60, 170, 207, 76, 76, 76, 76};
constexpr int kSellerColumnWidth = 76;

constexpr int kPictureColumn = ResultTableModel::ViewColumn(Column::Picture);

// The window's size and the table's columns of the last program run.
const QString kWindowSizeKey = QStringLiteral("window/size");
const QString kWindowMaximizedKey = QStringLiteral("window/maximized");
const QString kColumnWidthsKey = QStringLiteral("window/columnWidths");

// The table's place at the window's first size; a larger window gives the table the room
// it gains, and the title column the table's extra width.
constexpr int kTableLeft = 240;
constexpr int kTableTop = 8;
constexpr int kTableWidth = 652;
constexpr int kTableHeight = 506;
constexpr int kTitleColumn = ResultTableModel::ViewColumn(Column::Title);
constexpr int kFilterHeight = 21;
constexpr int kFilterGap = 4;
constexpr int kPriceColumn = ResultTableModel::ViewColumn(Column::Price);
constexpr int kMaxColumnWidth = 4000;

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

MainWindow::MainWindow(Settings settings, Dialogs& dialogs, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                          Qt::WindowMaximizeButtonHint | Qt::WindowCloseButtonHint),
      dialogs_(dialogs),
      settings_(settings),
      collector_(std::move(settings)) {
  run_body_ = [this](const SearchCriteria& criteria, RunControl& control, RunObserver& observer,
                     const RunOptions& options) {
    return collector_.CollectData(criteria, control, observer, options);
  };
  options_ = LoadRunOptions(*ProgramSettings());
  library_enabled_ = LoadLibraryEnabled(*ProgramSettings());
  setObjectName(QStringLiteral("mainWindow"));
  setWindowTitle(U(kWindowTitle));
  setWindowIcon(ProgramIcon());
  setFont(WindowFont());
  // The first size is the smallest; the window grows from there.
  setMinimumSize(kClientWidth, kClientHeight);
  resize(kClientWidth, kClientHeight);
  skin_ = new SkinData(this);

  CreateControls();
  CreateTableCommands();
  CreateWorkbench();
  export_ = new ExportCommand(*this, dialogs_);
  ConnectRunReports();
  SetTabOrder();
  RestoreState();
  Prepare();
}

MainWindow::~MainWindow() {
  // The controls go after this body; none of their events is the window's business then.
  results_view_->viewport()->removeEventFilter(this);
  // Nor their signals: the table's scroll bar may still change its range as the table goes.
  results_view_->verticalScrollBar()->disconnect(this);
  run_->Abort();
}

void MainWindow::CreateControls() {
  criteria_ = new CriteriaPanel(*this, dialogs_);
  connect(criteria_, &CriteriaPanel::sellerBoxChanged, this, &MainWindow::SellerBoxClicked);

  start_button_ = new QPushButton(U("开始"), this);
  pause_button_ = new QPushButton(U(kPauseCaption), this);
  stop_button_ = new QPushButton(U("停止"), this);
  export_button_ = new QPushButton(U("导出"), this);
  // Enter presses Start (the window's default button), or the button that has the focus.
  // (Start is the default without being "auto default": outside a dialog an auto-default
  // button loses its default state when it loses the focus.)
  start_button_->setAutoDefault(false);
  start_button_->setDefault(true);
  for (QPushButton* button : {pause_button_, stop_button_, export_button_})
    button->setAutoDefault(true);

  model_ = new ResultTableModel(this);
  sorted_ = new ResultSortModel(this);
  sorted_->setSourceModel(model_);
  results_view_ = new QTableView(this);
  results_view_->setModel(sorted_);
  results_view_->setShowGrid(true);
  results_view_->setSelectionBehavior(QAbstractItemView::SelectRows);
  results_view_->setSelectionMode(QAbstractItemView::ExtendedSelection);
  results_view_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  results_view_->setTabKeyNavigation(false);
  results_view_->setWordWrap(false);
  results_view_->setCornerButtonEnabled(false);
  results_view_->verticalHeader()->hide();
  results_view_->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  results_view_->verticalHeader()->setMinimumSectionSize(17);
  results_view_->verticalHeader()->setDefaultSectionSize(17);
  QHeaderView* header = results_view_->horizontalHeader();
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
    results_view_->setColumnWidth(column, kColumnWidths[column]);

  struct Place {
    QWidget* widget;
    const char* name;
    int left, top, width, height;
  };
  const Place places[] = {
      {start_button_, "startButton", 11, 315, 217, 46},
      {pause_button_, "pauseButton", 11, 366, 217, 46},
      {stop_button_, "stopButton", 11, 417, 217, 46},
      {export_button_, "exportButton", 10, 468, 217, 46},
      {results_view_, "resultsView", 240, 8, 652, 506},
  };
  for (const Place& place : places) {
    place.widget->setObjectName(U(place.name));
    place.widget->setMinimumSize(0, 0);
    place.widget->setGeometry(place.left, place.top, place.width, place.height);
  }

  connect(start_button_, &QPushButton::clicked, this, &MainWindow::StartClicked);
  connect(pause_button_, &QPushButton::clicked, this, &MainWindow::PauseClicked);
  connect(stop_button_, &QPushButton::clicked, this, &MainWindow::StopClicked);
  connect(export_button_, &QPushButton::clicked, this, &MainWindow::ExportClicked);
}

void MainWindow::ConnectRunReports() {
  // The run's reports, applied on this thread in the order they were made.
  run_ = new RunController(this);
  connect(&run_->Reports(), &QtRunObserver::rowStarted, this, [this](const StartedRow& row) {
    model_->AppendRow({}, QByteArray::fromStdString(row.item_id),
                      QByteArray::fromStdString(row.shop_page));
  });
  connect(&run_->Reports(), &QtRunObserver::rowCompleted, this, [this](const CompletedRow& row) {
    model_->CompleteRow(static_cast<qsizetype>(row.row), row.values, row.failed);
    // The library tells whether its product is new.
    MarkRow(static_cast<qsizetype>(row.row));
  });
  connect(&run_->Reports(), &QtRunObserver::rowRetried, model_, &ResultTableModel::ApplyRetry);
  connect(&run_->Reports(), &QtRunObserver::pageStarted, this, &MainWindow::PageStarted);
  connect(&run_->Reports(), &QtRunObserver::finished, this, &MainWindow::RunFinished);
  connect(run_, &RunController::workerFinished, this, &MainWindow::WorkerFinished);

  // Rows not yet exported, and the table following its newest rows.
  connect(model_, &QAbstractItemModel::rowsInserted, this, [this] { unexported_ = true; });
  connect(model_, &QAbstractItemModel::modelReset, this, [this] {
    unexported_ = false;
    deleted_ = {};
    undo_action_->setEnabled(false);
  });
  connect(sorted_, &QAbstractItemModel::rowsInserted, this, &MainWindow::RowsArrived);
  // The user scrolling away from the end stops the following, scrolling back to the end
  // starts it again. More rows, or a scroll bar that comes with them, move the end: while
  // following, the view goes with it.
  QScrollBar* bar = results_view_->verticalScrollBar();
  connect(bar, &QScrollBar::valueChanged, this,
          [this, bar](int value) { following_ = value >= bar->maximum(); });
  connect(bar, &QScrollBar::rangeChanged, this, [this, bar](int, int maximum) {
    if (following_ && (follow_scheduled_ || overlay_->IsShown())) bar->setValue(maximum);
  });

  overlay_ = new ProgressOverlay(results_view_);
  progress_timer_ = new QTimer(this);
  progress_timer_->setInterval(1000);
  connect(progress_timer_, &QTimer::timeout, this, &MainWindow::UpdateProgress);
}

void MainWindow::SetTabOrder() {
  // (The filter box, while shown, comes between Export and the table.)
  QList<QWidget*> order = criteria_->Inputs();
  order << start_button_ << pause_button_ << stop_button_ << export_button_ << filter_box_
        << results_view_;
  for (qsizetype i = 1; i < order.size(); ++i) setTabOrder(order[i - 1], order[i]);
}

void MainWindow::SetInputsEnabled(bool enabled) {
  // (Also the table's commands that change the rows: see TableBusy.)
  criteria_->SetEnabled(enabled);
  start_button_->setEnabled(enabled);
  export_button_->setEnabled(enabled);
  // Rows go and come back only between runs: a run fills its rows by their places.
  if (delete_action_) {
    delete_action_->setEnabled(enabled);
    undo_action_->setEnabled(enabled && !deleted_.empty());
  }
  pause_button_->setEnabled(!enabled);
  stop_button_->setEnabled(!enabled);
}

void MainWindow::Prepare() {
  Place();
  SetInputsEnabled(true);
}

void MainWindow::Place() {
  // Centred on the screen, 10 pixels above the centre; the sizes are the outer ones.
  if (isMaximized() || isFullScreen()) return;
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    const QRect area = screen->geometry();
    const QSize outer = frameGeometry().size();
    placed_frame_ = outer - size();
    move(area.left() + (area.width() - outer.width()) / 2,
         area.top() + (area.height() - outer.height()) / 2 - 10);
  }
}

void MainWindow::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  if (event->type() == QEvent::ActivationChange && !isActiveWindow()) HidePictureTip();
}

void MainWindow::moveEvent(QMoveEvent* event) {
  QWidget::moveEvent(event);
  // A window manager frames the window only after it is shown, and the frame then moves
  // it: once the frame's size is known, the window is placed again by its outer size. A
  // move or a resize by the user keeps the frame's size and is left alone.
  if (placed_ && frameGeometry().size() - size() != placed_frame_) Place();
}

void MainWindow::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  LayOut();
}

void MainWindow::LayOut() {
  const int extra_width = std::max(0, width() - kClientWidth);
  const int extra_height = std::max(0, height() - kClientHeight);
  const int table_width = kTableWidth + extra_width;
  int top = kTableTop;
  int height = kTableHeight + extra_height;
  if (filter_box_ && !filter_box_->isHidden()) {
    filter_box_->setGeometry(kTableLeft, top, table_width, kFilterHeight);
    top += kFilterHeight + kFilterGap;
    height -= kFilterHeight + kFilterGap;
  }
  if (library_note_ && !library_note_->isHidden()) {
    const int note = library_note_->heightForWidth(table_width);
    const int note_height = std::min(note > 0 ? note : library_note_->sizeHint().height(), 60);
    height -= note_height + kFilterGap;
    library_note_->setGeometry(kTableLeft, top + height + kFilterGap, table_width, note_height);
  }
  results_view_->setGeometry(kTableLeft, top, table_width, height);
  // What the table gained or lost since the last fit goes to the title column.
  if (fitted_table_width_ == 0) fitted_table_width_ = kTableWidth;
  const int gained = table_width - fitted_table_width_;
  fitted_table_width_ = table_width;
  if (gained != 0 && results_view_->columnWidth(kTitleColumn) > 0)
    results_view_->setColumnWidth(kTitleColumn,
                                  std::max(0, results_view_->columnWidth(kTitleColumn) + gained));
}

void MainWindow::RestoreState() {
  const auto stored = ProgramSettings();
  criteria_->Restore(*stored);

  // The window's size, and the columns as they were at the first size.
  const QSize size = stored->value(kWindowSizeKey).toSize();
  if (size.isValid() && size.width() <= 20000 && size.height() <= 20000)
    resize(size.expandedTo(minimumSize()));
  LayOut();
  const QVariantList widths = stored->value(kColumnWidthsKey).toList();
  if (widths.size() == ResultTableModel::kColumns) {
    QList<int> read;
    for (const QVariant& width : widths) {
      bool ok = false;
      const int value = width.toInt(&ok);
      if (!ok || value < 0 || value > kMaxColumnWidth) break;
      read << value;
    }
    if (read.size() == ResultTableModel::kColumns) {
      const int slack = fitted_table_width_ - kTableWidth;
      for (int column = 0; column < ResultTableModel::kColumns; ++column)
        results_view_->setColumnWidth(
            column, read[column] + (column == kTitleColumn && read[column] > 0 ? slack : 0));
    }
  }
  if (stored->value(kWindowMaximizedKey).toBool()) setWindowState(Qt::WindowMaximized);
}

void MainWindow::SaveWindowState() {
  const auto stored = ProgramSettings();
  stored->setValue(kWindowMaximizedKey, isMaximized());
  const QSize normal = isMaximized() || isFullScreen() ? normalGeometry().size() : size();
  if (normal.isValid()) stored->setValue(kWindowSizeKey, normal);
  // The columns as at the first size: the title column without the slack it was given.
  const int slack = fitted_table_width_ - kTableWidth;
  QVariantList widths;
  for (int column = 0; column < ResultTableModel::kColumns; ++column) {
    int width = results_view_->columnWidth(column);
    if (column == kTitleColumn && width > 0) width = std::max(1, width - slack);
    widths << width;
  }
  stored->setValue(kColumnWidthsKey, widths);
  stored->sync();
}

void MainWindow::SaveCriteria(const SearchCriteria& criteria) {
  const auto stored = ProgramSettings();
  criteria_->Save(*stored, criteria);
  stored->sync();
}

void MainWindow::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // The frame's size becomes known once the window exists on the screen: place it again
  // by its outer size.
  if (!placed_ && !event->spontaneous()) {
    placed_ = true;
    Place();
  }
}

void MainWindow::StartClicked() {
  if (criteria_->PidMissing()) {
    dialogs_.Inform(this, U(kPidBoxCaption), U(kPidBoxText));
    criteria_->FocusPid();
    return;
  }
  if (RunActive() || !MayDropRows()) return;
  const SearchCriteria criteria = NormalizeCriteria(criteria_->Read());
  criteria_->Show(criteria, CriteriaPanel::Shown::Cleaned);
  SaveCriteria(criteria);
  StartRun(criteria);
}

bool MainWindow::MayDropRows() {
  if (!unexported_ || model_->rowCount() == 0) return true;
  switch (dialogs_.AskUnsaved(this, U(kApplicationTitle),
                              U(kUnexportedFormat).arg(model_->rowCount()))) {
    case UnsavedChoice::Export:
      // Goes on only once the rows are in a file.
      return !RunActive() && ExportRows();
    case UnsavedChoice::Discard:
      return true;
    case UnsavedChoice::Cancel:
      break;
  }
  return false;
}

void MainWindow::SetRunBody(RunBody body) {
  run_body_ = std::move(body);
}

void MainWindow::StartRun(const SearchCriteria& criteria) {
  if (RunActive()) return;
  model_->Clear();
  run_pid_ = criteria.Pid;
  RunBody body = run_body_;
  table_run_ = 0;
  // Recorded in the library when it is on and can be used; otherwise the run goes on all
  // the same.
  if (Library* library = OpenLibrary()) {
    const int64_t run = library->BeginRun("ovrindle", criteria, options_, {});
    if (run == 0) {
      TellLibraryProblem(library->problem());
    } else {
      table_run_ = run;
      body = Recorded(std::move(body), NewJob(run, 0));
    }
  }
  StartWorker(std::move(body), criteria);
}

void MainWindow::StartWorker(RunBody body, const SearchCriteria& criteria,
                             RunController::Kind kind) {
  if (RunActive()) return;
  following_ = true;
  SetInputsEnabled(false);
  setWindowTitle(U(kRunningCaption));
  pause_button_->setText(U(kPauseCaption));
  progress_.Start(RunProgress::Now());
  progress_.PageStarted(1, criteria.Pages, 0);
  overlay_->Show(progress_);
  progress_timer_->start();
  run_->Start(std::move(body), criteria, options_, kind);
}

void MainWindow::WorkerFinished() {
  if (job_) {
    const std::shared_ptr<LibraryJob> job = std::move(job_);
    FinishJob(*job);
  }
}

void MainWindow::RunFinished(const RunResult& result) {
  EndProgress();
  setWindowTitle(U(kWindowTitle));
  SetInputsEnabled(true);
  // Once the window is closing, the end of the aborted run is no news to anyone; lookups
  // tried again end without a box.
  if (closing_ || run_->RunKind() != RunController::Kind::Collection) return;
  if (result.outcome == RunOutcome::Collected)
    ShowCollected(result);
  else if (result.first_page_empty)
    ShowNoData(result.failure);
}

void MainWindow::PauseClicked() {
  if (!run_->Control().Paused()) {
    run_->Pause();
    progress_.Pause(RunProgress::Now());
    pause_button_->setText(U(kResumeCaption));
  } else {
    run_->Resume();
    progress_.Resume(RunProgress::Now());
    pause_button_->setText(U(kPauseCaption));
  }
  UpdateProgress();
}

void MainWindow::StopClicked() {
  if (!dialogs_.Confirm(this, windowTitle(), U(kStopQuestion))) return;
  pause_button_->setText(U(kPauseCaption));
  run_->RequestStop();
  progress_.Resume(RunProgress::Now());  // a stop releases a pause
  // The run may still be waiting on a server: say at once that it is stopping.
  if (RunActive()) {
    progress_.SetStopping();
    UpdateProgress();
  }
}

void MainWindow::ExportClicked() {
  ExportRows();
}

bool MainWindow::ExportRows() {
  const SellerColumns seller =
      criteria_->WithSeller() ? SellerColumns::With : SellerColumns::Without;
  return ExportTable(model_->table(), seller, table_run_, true);
}

bool MainWindow::ExportTable(const ResultTable& table, SellerColumns seller, int64_t run,
                             bool window_rows) {
  return export_->Export(table, seller, [this, run, window_rows](const QString& file) {
    if (window_rows) unexported_ = false;
    if (run != 0 && library_ && !library_->SetExported(run, file.toStdString()))
      TellLibraryProblem(library_->problem());
  });
}

void MainWindow::SellerBoxClicked() {
  const bool ticked = criteria_->WithSeller();
  // The title column also keeps what a larger window gives it.
  const int slack = fitted_table_width_ - kTableWidth;
  for (const ColumnInfo& cell : kColumnInfo) {
    const int column = ResultTableModel::ViewColumn(cell.column);
    const int width = ticked ? kSellerColumnWidth : cell.seller ? 0 : kColumnWidths[column];
    results_view_->setColumnWidth(column, width + (column == kTitleColumn ? slack : 0));
  }
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
  if (watched == filter_box_ && event->type() == QEvent::KeyPress &&
      static_cast<const QKeyEvent*>(event)->key() == Qt::Key_Escape) {
    ClearFilter();
    return true;
  }
  if (watched == results_view_->viewport()) {
    switch (event->type()) {
      case QEvent::ToolTip: {
        const auto& help = static_cast<const QHelpEvent&>(*event);
        return TableToolTip(help.pos(), help.globalPos());
      }
      case QEvent::MouseMove:
        if (picture_tip_->isVisible() &&
            results_view_->indexAt(static_cast<const QMouseEvent&>(*event).position().toPoint()) !=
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
  return QWidget::eventFilter(watched, event);
}

void MainWindow::keyPressEvent(QKeyEvent* event) {
  // The window's default button: Enter anywhere in the window presses Start.
  if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
      (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
    if (start_button_->isEnabled()) start_button_->click();
    event->accept();
    return;
  }
  QWidget::keyPressEvent(event);
}

void MainWindow::closeEvent(QCloseEvent* event) {
  if (!MayDropRows()) {
    event->ignore();
    return;
  }
  // Closing ends the program, and with it a run in progress: the run is stopped, its
  // request in flight aborted, and its thread joined before the window goes.
  closing_ = true;
  HidePictureTip();
  criteria_->HideStatus();
  SaveWindowState();
  run_->Abort();
  event->accept();
}

}  // namespace ovrindle

namespace ovrindle {

void MainWindow::ShowNoData(const std::string& failure) {
  // The box's text stays as it is; why the first page failed goes underneath.
  QString text = U(kNoDataText);
  if (!failure.empty()) text += u'\n' + QString::fromStdString(failure);
  dialogs_.Inform(this, U(kApplicationTitle), text);
}

void MainWindow::ShowCollected(const RunResult& result) {
  // The box's text stays as it is; what was not clean goes underneath, a line each. A
  // stop is the user's own doing and needs no word.
  RunResult told = result;
  told.stopped = false;
  QString text = U(TotalText(static_cast<size_t>(model_->rowCount())).c_str());
  for (const std::string& line : OutcomeLines(told)) text += u'\n' + QString::fromStdString(line);
  dialogs_.Inform(this, U(kApplicationTitle), text);
}

void MainWindow::RetryFailedLookups() {
  if (RunActive()) return;
  std::vector<LookupRetry> rows;
  for (int row : SelectedRows()) {
    const QString promotion = model_->LookupFailure(row, LookupKind::Promotion);
    const bool seller = !model_->LookupFailure(row, LookupKind::SellerPage).isEmpty() ||
                        !model_->LookupFailure(row, LookupKind::ShopPromotion).isEmpty();
    if (promotion.isEmpty() && !seller) continue;
    LookupRetry retry;
    retry.row = static_cast<size_t>(row);
    retry.item_id = model_->ItemId(row).toStdString();
    retry.shop_page = model_->ShopPage(row).toStdString();
    retry.promotion = !promotion.isEmpty();
    retry.seller = seller;
    rows.push_back(std::move(retry));
    // What fails again is reported again.
    for (size_t kind = 0; kind < kLookupKinds; ++kind)
      model_->SetLookupFailure(row, static_cast<LookupKind>(kind), QString());
  }
  if (rows.empty()) return;
  unexported_ = true;
  SearchCriteria criteria;
  criteria.Pid = run_pid_;
  StartWorker(
      [this, rows = std::move(rows)](const SearchCriteria& c, RunControl& control,
                                     RunObserver& observer, const RunOptions&) {
        return collector_.RetryLookups(rows, c.Pid, control, observer);
      },
      criteria, RunController::Kind::Retry);
}

void MainWindow::CreateTableCommands() {
  results_view_->viewport()->installEventFilter(this);
  results_view_->viewport()->setMouseTracking(true);

  // Clicking a caption sorts the view by that column, again the other way round; 序号
  // brings back the collected order.
  QHeaderView* header = results_view_->horizontalHeader();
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

  table_menu_ = new QMenu(this);
  table_menu_->setObjectName(QStringLiteral("tableMenu"));
  copy_action_ = table_menu_->addAction(U("复制"), this, &MainWindow::CopyRows);
  copy_action_->setShortcut(QKeySequence::Copy);
  copy_action_->setShortcutContext(Qt::WidgetWithChildrenShortcut);
  results_view_->addAction(copy_action_);
  copy_click_action_ =
      table_menu_->addAction(U("复制推广链接"), this, [this] { CopyLinks(Column::PromotionLink); });
  copy_shop_action_ =
      table_menu_->addAction(U("复制店铺链接"), this, [this] { CopyLinks(Column::ShopLink); });
  table_menu_->addSeparator();
  open_item_action_ = table_menu_->addAction(U("打开商品页"), this, &MainWindow::OpenItemPage);
  open_click_action_ =
      table_menu_->addAction(U("打开推广链接"), this, [this] { OpenLink(Column::PromotionLink); });
  open_shop_action_ =
      table_menu_->addAction(U("打开店铺链接"), this, [this] { OpenLink(Column::ShopLink); });
  table_menu_->addSeparator();
  retry_action_ =
      table_menu_->addAction(U("重新获取失败的链接"), this, &MainWindow::RetryFailedLookups);
  retry_action_->setObjectName(QStringLiteral("RetryFailedLookups"));
  options_action_ = table_menu_->addAction(U("采集选项…"), this, &MainWindow::EditRunOptions);
  options_action_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Comma));
  options_action_->setShortcutContext(Qt::WindowShortcut);
  addAction(options_action_);

  results_view_->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(results_view_, &QWidget::customContextMenuRequested, this, &MainWindow::ShowTableMenu);
  connect(results_view_, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex& index) {
    const QUrl url = LinkOf(sorted_->mapToSource(index).row(), Column::PromotionLink);
    if (url.isValid()) dialogs_.OpenUrl(url);
  });

  pictures_ = new PictureFetcher(this);
  connect(pictures_, &PictureFetcher::done, this, [this](const QString& url) {
    if (url == tip_url_ && tip_index_.isValid()) ShowPictureTip(url, tip_global_);
  });
  picture_tip_ = new QLabel(this, Qt::ToolTip | Qt::BypassGraphicsProxyWidget);
  picture_tip_->setObjectName(QStringLiteral("pictureTip"));
  picture_tip_->setAlignment(Qt::AlignCenter);
  picture_tip_->setStyleSheet(
      QStringLiteral("QLabel { background: white; border: 1px solid #9aa7b8; padding: 3px; }"));
  picture_tip_->hide();
}

QList<int> MainWindow::SelectedRows() const {
  QList<int> shown;
  for (const QModelIndex& index : results_view_->selectionModel()->selectedRows())
    shown << index.row();
  std::sort(shown.begin(), shown.end());
  QList<int> rows;
  for (int row : shown) rows << sorted_->mapToSource(sorted_->index(row, 0)).row();
  return rows;
}

int MainWindow::CurrentRow() const {
  const QModelIndex current = results_view_->currentIndex();
  if (!current.isValid()) return -1;
  return sorted_->mapToSource(current).row();
}

QUrl MainWindow::LinkOf(int row, Column cell) const {
  if (row < 0 || row >= model_->rowCount()) return {};
  const QString text =
      model_->index(row, ResultTableModel::ViewColumn(cell)).data().toString().trimmed();
  const QUrl url(text, QUrl::StrictMode);
  if (!url.isValid() || url.host().isEmpty() ||
      (url.scheme() != u"http" && url.scheme() != u"https"))
    return {};
  return url;
}

QUrl MainWindow::ItemPageOf(int row) const {
  if (row < 0 || row >= model_->rowCount()) return {};
  const QByteArray id = model_->ItemId(row);
  if (id.isEmpty()) return {};
  return QUrl(QStringLiteral("http://%1/item.htm?id=%2")
                  .arg(QString::fromStdString(settings_.ItemHost), QString::fromLatin1(id)),
              QUrl::StrictMode);
}

void MainWindow::CopyRows() {
  const QList<int> rows = SelectedRows();
  if (rows.isEmpty()) return;
  // The columns the user sees (the hidden seller columns stay out).
  QList<int> columns;
  for (int column = 0; column < ResultTableModel::kColumns; ++column)
    if (!results_view_->isColumnHidden(column) && results_view_->columnWidth(column) > 0)
      columns << column;
  QGuiApplication::clipboard()->setText(RowsAsTsv(*model_, rows, columns));
}

void MainWindow::CopyLinks(Column cell) {
  QStringList links;
  for (int row : SelectedRows())
    if (const QUrl url = LinkOf(row, cell); url.isValid()) links << url.toString();
  if (!links.isEmpty()) QGuiApplication::clipboard()->setText(links.join(u'\n') + u'\n');
}

void MainWindow::OpenItemPage() {
  if (const QUrl url = ItemPageOf(CurrentRow()); url.isValid()) dialogs_.OpenUrl(url);
}

void MainWindow::OpenLink(Column cell) {
  if (const QUrl url = LinkOf(CurrentRow(), cell); url.isValid()) dialogs_.OpenUrl(url);
}

void MainWindow::EditRunOptions() {
  RunOptionsDialog dialog(options_, this);
  dialog.SetChatTemplate(LoadChatTemplate(*ProgramSettings()));
  dialog.SetLibraryEnabled(library_enabled_);
  if (!dialogs_.ExecDialog(dialog)) return;
  options_ = dialog.Options();
  const auto stored = ProgramSettings();
  SaveRunOptions(*stored, options_);
  SaveChatTemplate(*stored, dialog.ChatTemplate());
  library_enabled_ = dialog.LibraryEnabled();
  SaveLibraryEnabled(*stored, library_enabled_);
  if (!library_enabled_) {
    // Turned off: the window lets go of the file (a run in progress still finishes its
    // record through its own connection).
    library_.reset();
    table_run_ = 0;
  }
}

void MainWindow::CreateWorkbench() {
  // 筛选: a box above the table, shown on Ctrl+F, that narrows the view to the rows with
  // the text in any cell. Escape empties and hides it.
  filter_box_ = new QLineEdit(this);
  filter_box_->setObjectName(QStringLiteral("filterBox"));
  filter_box_->setPlaceholderText(U("筛选：输入任一单元格中的文字，Esc 清除"));
  filter_box_->setClearButtonEnabled(true);
  filter_box_->hide();
  filter_box_->installEventFilter(this);
  sorted_->setFilterKeyColumn(-1);
  sorted_->setFilterCaseSensitivity(Qt::CaseInsensitive);
  connect(filter_box_, &QLineEdit::textChanged, this,
          [this](const QString& text) { sorted_->setFilterFixedString(text.trimmed()); });
  filter_action_ = new QAction(U("筛选…"), this);
  filter_action_->setShortcut(QKeySequence::Find);
  filter_action_->setShortcutContext(Qt::WindowShortcut);
  connect(filter_action_, &QAction::triggered, this, &MainWindow::ShowFilter);
  addAction(filter_action_);

  // 复制为推广文案, 删除所选行 and its undo, in the table's menu.
  QAction* first_separator = table_menu_->actions().value(3);
  chat_action_ = new QAction(U("复制为推广文案"), this);
  connect(chat_action_, &QAction::triggered, this, &MainWindow::CopyChatText);
  table_menu_->insertAction(first_separator, chat_action_);
  delete_action_ = new QAction(U("删除所选行"), this);
  delete_action_->setShortcut(QKeySequence::Delete);
  delete_action_->setShortcutContext(Qt::WidgetWithChildrenShortcut);
  connect(delete_action_, &QAction::triggered, this, &MainWindow::DeleteRows);
  results_view_->addAction(delete_action_);
  undo_action_ = new QAction(U("撤销删除"), this);
  undo_action_->setShortcut(QKeySequence::Undo);
  undo_action_->setShortcutContext(Qt::WidgetWithChildrenShortcut);
  undo_action_->setEnabled(false);
  connect(undo_action_, &QAction::triggered, this, &MainWindow::UndoDelete);
  results_view_->addAction(undo_action_);
  // Between 重新获取失败的链接 and 采集选项…, each group behind a separator.
  table_menu_->insertSeparator(options_action_);
  table_menu_->insertAction(options_action_, delete_action_);
  table_menu_->insertAction(options_action_, undo_action_);
  table_menu_->insertSeparator(options_action_);
  table_menu_->insertAction(options_action_, filter_action_);

  // The product library's commands: 只看新商品 and 历史记录 (Ctrl+H).
  new_only_action_ = new QAction(U("只看新商品"), this);
  new_only_action_->setObjectName(QStringLiteral("NewOnly"));
  new_only_action_->setCheckable(true);
  connect(new_only_action_, &QAction::toggled, this, &MainWindow::ShowNewOnly);
  table_menu_->insertAction(options_action_, new_only_action_);
  history_action_ = new QAction(U("历史记录…"), this);
  history_action_->setObjectName(QStringLiteral("History"));
  history_action_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_H));
  history_action_->setShortcutContext(Qt::WindowShortcut);
  connect(history_action_, &QAction::triggered, this, &MainWindow::ShowHistory);
  addAction(history_action_);
  table_menu_->insertAction(options_action_, history_action_);
  table_menu_->insertSeparator(options_action_);

  // What the library could not do: a line under the table, until the user closes it.
  library_note_ = new QLabel(this);
  library_note_->setObjectName(QStringLiteral("libraryNote"));
  library_note_->setWordWrap(true);
  library_note_->setTextFormat(Qt::RichText);
  library_note_->setStyleSheet(
      QStringLiteral("QLabel { background: #fff8e1; color: #1f2328; border: 1px solid #c9a227; "
                     "padding: 2px 4px; }"));
  library_note_->hide();
  connect(library_note_, &QLabel::linkActivated, this, [this] {
    library_note_->hide();
    LayOut();
  });
  results_view_->setItemDelegate(new RowMarkDelegate(kTitleColumn, kPriceColumn, results_view_));
}

bool MainWindow::TableBusy() const {
  return RunActive() || overlay_->IsShown();
}

void MainWindow::ShowFilter() {
  if (filter_box_->isHidden()) {
    filter_box_->show();
    LayOut();
  }
  filter_box_->setFocus();
  filter_box_->selectAll();
}

void MainWindow::ClearFilter() {
  filter_box_->clear();
  filter_box_->hide();
  LayOut();
  results_view_->setFocus();
}

void MainWindow::CopyChatText() {
  const QList<int> rows = SelectedRows();
  if (rows.isEmpty()) return;
  QGuiApplication::clipboard()->setText(
      RowsAsChatText(*model_, rows, LoadChatTemplate(*ProgramSettings())));
}

void MainWindow::DeleteRows() {
  if (TableBusy()) return;
  const QList<int> rows = SelectedRows();
  if (rows.isEmpty()) return;
  // The row after the last deleted one (in the order shown) becomes the current one.
  const QList<QModelIndex> shown = results_view_->selectionModel()->selectedRows();
  int next = 0;
  for (const QModelIndex& index : shown) next = std::max(next, index.row());
  next = next + 1 - static_cast<int>(shown.size());
  deleted_unexported_ = unexported_;
  deleted_ = model_->RemoveRows(rows);
  undo_action_->setEnabled(!deleted_.empty());
  if (sorted_->rowCount() > 0) {
    const QModelIndex current = sorted_->index(std::clamp(next, 0, sorted_->rowCount() - 1), 0);
    results_view_->selectionModel()->setCurrentIndex(
        current, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  }
}

void MainWindow::UndoDelete() {
  if (TableBusy() || deleted_.empty()) return;
  // The rows come back as they were: exported or not.
  const bool unexported = unexported_ || deleted_unexported_;
  model_->RestoreRows(deleted_);
  unexported_ = unexported;
  QItemSelection selection;
  for (int row : deleted_.rows) {
    const QModelIndex shown = sorted_->mapFromSource(model_->index(row, 0));
    if (shown.isValid()) selection.select(shown, shown);
  }
  results_view_->selectionModel()->select(
      selection, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  deleted_ = {};
  undo_action_->setEnabled(false);
}

void MainWindow::UpdateTableMenu() {
  const QList<int> rows = SelectedRows();
  const int current = CurrentRow();
  auto any_link = [&](Column cell) {
    return std::any_of(rows.begin(), rows.end(),
                       [&](int row) { return LinkOf(row, cell).isValid(); });
  };
  copy_action_->setEnabled(!rows.isEmpty());
  chat_action_->setEnabled(!rows.isEmpty());
  delete_action_->setEnabled(!rows.isEmpty() && !TableBusy());
  undo_action_->setEnabled(!deleted_.empty() && !TableBusy());
  copy_click_action_->setEnabled(any_link(Column::PromotionLink));
  copy_shop_action_->setEnabled(any_link(Column::ShopLink));
  open_item_action_->setEnabled(ItemPageOf(current).isValid());
  open_click_action_->setEnabled(LinkOf(current, Column::PromotionLink).isValid());
  open_shop_action_->setEnabled(LinkOf(current, Column::ShopLink).isValid());
  new_only_action_->setEnabled(library_enabled_ || new_only_action_->isChecked());
  retry_action_->setEnabled(!RunActive() && std::any_of(rows.begin(), rows.end(), [&](int row) {
    return model_->HasFailedLookup(row);
  }));
}

void MainWindow::ShowTableMenu(const QPoint& pos) {
  HidePictureTip();
  // `pos` is on the rows' area. The row under the pointer becomes the current one; a click
  // outside the selection selects that row alone, as file lists do.
  const QModelIndex index = results_view_->indexAt(pos);
  if (index.isValid()) {
    QItemSelectionModel* selection = results_view_->selectionModel();
    if (!selection->isRowSelected(index.row(), QModelIndex()))
      selection->setCurrentIndex(index,
                                 QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    else
      selection->setCurrentIndex(index, QItemSelectionModel::NoUpdate);
  }
  UpdateTableMenu();
  table_menu_->popup(results_view_->viewport()->mapToGlobal(pos));
}

bool MainWindow::TableToolTip(const QPoint& pos, const QPoint& global) {
  const QModelIndex index = results_view_->indexAt(pos);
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
  // A product's title tells its history in the library.
  if (index.column() == kTitleColumn && library_) {
    const QByteArray id = model_->ItemId(sorted_->mapToSource(index).row());
    if (const auto history = id.isEmpty() ? std::nullopt : library_->History(id.toStdString())) {
      const QString text = index.data().toString();
      const QRect cell = results_view_->visualRect(index);
      QString tip = HistoryText(*history);
      if (!text.trimmed().isEmpty() &&
          results_view_->sizeHintForIndex(index).width() > cell.width())
        tip = text + QStringLiteral("\n\n") + tip;
      QToolTip::showText(global, tip, results_view_->viewport(), cell);
      return true;
    }
  }
  // A cell that a failed lookup left empty tells why.
  const QString failure = index.data(Qt::ToolTipRole).toString();
  if (!failure.isEmpty()) {
    QToolTip::showText(global, failure, results_view_->viewport(),
                       results_view_->visualRect(index));
    return true;
  }
  // A cell cut off by its column shows its whole text.
  const QString text = index.data().toString();
  const QRect cell = results_view_->visualRect(index);
  if (!text.trimmed().isEmpty() && results_view_->sizeHintForIndex(index).width() > cell.width())
    QToolTip::showText(global, text, results_view_->viewport(), cell);
  else
    QToolTip::hideText();
  return true;
}

void MainWindow::ShowPictureTip(const QString& url, const QPoint& global) {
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

void MainWindow::HidePictureTip() {
  tip_index_ = QPersistentModelIndex();
  tip_url_.clear();
  if (picture_tip_) picture_tip_->hide();
}

void MainWindow::RowsArrived() {
  UpdateProgress();
  if (!following_ || follow_scheduled_) return;
  // Once for all the rows that arrive together, after the view has laid them out.
  follow_scheduled_ = true;
  QTimer::singleShot(0, this, [this] {
    follow_scheduled_ = false;
    // Unless the user scrolled away in the meantime.
    if (following_) results_view_->scrollToBottom();
  });
}

void MainWindow::PageStarted(int page, int pages) {
  progress_.PageStarted(page, pages, model_->rowCount());
  UpdateProgress();
}

void MainWindow::UpdateProgress() {
  if (!overlay_->IsShown()) return;
  progress_.SetRows(model_->rowCount());
  overlay_->Update(progress_);
}

void MainWindow::EndProgress() {
  progress_timer_->stop();
  overlay_->Hide();
}

}  // namespace ovrindle

namespace ovrindle {

// A run's record in the library: the recorder's own connection and what the worker's side
// leaves for the window once the run has ended.
struct MainWindow::LibraryJob {
  ~LibraryJob() { Join(); }
  void Join() {
    if (finisher.joinable()) finisher.join();
  }

  std::unique_ptr<Library> writer;  // handed to the recorder on the worker's thread
  int64_t run = 0;
  int pages_before = 0;  // pages an earlier part of the run had done
  std::unique_ptr<LibraryRecorder> recorder;
  // Writes the last rows and the run's end once the run's body has returned, so that the
  // worker ends (and the window shows the run's end) as soon as it would without the
  // library. Joined by the window before it reads what follows.
  std::thread finisher;
  bool ended = false;  // the run's end is written
  RunState state = RunState::Finished;
  int pages_done = 0;
  std::string outcome;
  std::string problem;
};

Library* MainWindow::OpenLibrary() {
  if (!library_enabled_) return nullptr;
  if (library_) return library_.get();
  const std::string path = DefaultLibraryPath();
  if (path.empty()) {
    TellLibraryProblem("找不到存放资料库的文件夹");
    return nullptr;
  }
  std::string problem;
  library_ = Library::Open(path, &problem);
  if (!problem.empty()) TellLibraryProblem(problem);
  return library_.get();
}

void MainWindow::TellLibraryProblem(const std::string& problem) {
  const QString text = QString::fromStdString(problem).trimmed();
  // Each problem once: the runs go on without a word more.
  if (text.isEmpty() || told_problems_.contains(text)) return;
  told_problems_ << text;
  library_note_->setText(U("资料库：%1　<a href=\"close\">关闭</a>").arg(text.toHtmlEscaped()));
  library_note_->show();
  LayOut();
}

std::shared_ptr<MainWindow::LibraryJob> MainWindow::NewJob(int64_t run, int pages_before) {
  auto job = std::make_shared<LibraryJob>();
  job->run = run;
  job->pages_before = pages_before;
  job->pages_done = pages_before;
  // The rows are written off the window's thread, through a connection of their own.
  std::string problem;
  job->writer = Library::Open(library_->path(), &problem);
  if (!job->writer) TellLibraryProblem(problem);
  job_ = job;
  return job;
}

RunBody MainWindow::Recorded(RunBody body, std::shared_ptr<LibraryJob> job) {
  return [body = std::move(body), job = std::move(job)](const SearchCriteria& criteria,
                                                        RunControl& control, RunObserver& observer,
                                                        const RunOptions& options) {
    job->recorder = std::make_unique<LibraryRecorder>(std::move(job->writer), job->run, observer,
                                                      job->pages_before);
    RunResult result = body(criteria, control, *job->recorder, options);
    std::string outcome;
    for (const std::string& line : OutcomeLines(result))
      outcome += (outcome.empty() ? "" : "\n") + line;
    job->state = result.stopped ? RunState::Stopped : RunState::Finished;
    job->pages_done = std::max(job->pages_before, result.pages_read);
    job->outcome = outcome;
    // (The job outlives the thread: whoever lets it go last joins it.)
    LibraryJob* ending = job.get();
    job->finisher = std::thread([ending] {
      const std::unique_ptr<Library> writer =
          ending->recorder->Finish(ending->state, ending->pages_done, ending->outcome);
      ending->problem = ending->recorder->problem();
      ending->ended = writer != nullptr && ending->problem.empty();
    });
    return result;
  };
}

void MainWindow::FinishJob(LibraryJob& job) {
  job.Join();
  // Without a connection of its own the recorder saved nothing: the window writes the end.
  if (!job.ended && library_ && job.problem.empty() &&
      !library_->EndRun(job.run, job.state, job.pages_done, job.outcome))
    job.problem = library_->problem();
  if (!job.problem.empty()) TellLibraryProblem("未能全部保存：" + job.problem);
}

void MainWindow::MarkRow(qsizetype row) {
  if (!library_ || table_run_ == 0 || row < 0 || row >= model_->rowCount()) return;
  const QByteArray id = model_->ItemId(row);
  if (id.isEmpty()) return;
  const ResultRow& cells = model_->table()[static_cast<size_t>(row)];
  model_->SetMark(row, library_->Mark(table_run_, id.toStdString(), cells.cell(Column::Price)));
}

void MainWindow::ShowNewOnly(bool new_only) {
  sorted_->SetNewOnly(new_only);
  if (new_only_action_->isChecked() != new_only) new_only_action_->setChecked(new_only);
}

void MainWindow::LayRows(const std::vector<SavedRow>& rows, int64_t run) {
  model_->Clear();
  table_run_ = run;
  for (const SavedRow& saved : rows) {
    model_->AppendRow(saved.row, QByteArray::fromStdString(saved.item_id),
                      QByteArray::fromStdString(saved.shop_page));
    MarkRow(model_->rowCount() - 1);
  }
  // Rows laid back count as not exported: no file of this window holds them yet.
  unexported_ = !rows.empty();
}

void MainWindow::OfferResume() {
  if (RunActive()) return;
  Library* library = OpenLibrary();
  if (!library) return;
  const std::optional<LibraryRun> run = library->LastInterrupted("ovrindle");
  if (!run) return;
  const QString text = U(kResumeFormat)
                           .arg(run->pages_done + 1)
                           .arg(run->criteria.Pages)
                           .arg(static_cast<qulonglong>(run->rows));
  switch (dialogs_.AskResume(this, U(kApplicationTitle), text)) {
    case ResumeChoice::Continue:
      ContinueRun(*run);
      break;
    case ResumeChoice::RestoreOnly:
      LayRows(library->Rows(run->id), run->id);
      criteria_->Show(run->criteria, CriteriaPanel::Shown::All);
      if (!library->SetState(run->id, RunState::Resumed)) TellLibraryProblem(library->problem());
      break;
    case ResumeChoice::Ignore:
      if (!library->SetState(run->id, RunState::Ignored)) TellLibraryProblem(library->problem());
      break;
  }
}

void MainWindow::ContinueRun(const LibraryRun& run) {
  if (run.pages_done >= run.criteria.Pages) {
    // Every page was done (it was stopped as it ended): nothing is left to collect.
    LayRows(library_->Rows(run.id), run.id);
    criteria_->Show(run.criteria, CriteriaPanel::Shown::All);
    if (!library_->SetState(run.id, RunState::Resumed)) TellLibraryProblem(library_->problem());
    return;
  }
  // The rows of the pages done stay; the page it was cut short in is read again.
  if (!library_->ContinueRun(run.id, run.pages_done)) {
    TellLibraryProblem(library_->problem());
    return;
  }
  const std::vector<SavedRow> rows = library_->Rows(run.id);
  LayRows(rows, run.id);
  criteria_->Show(run.criteria, CriteriaPanel::Shown::All);
  SaveCriteria(run.criteria);
  options_ = run.options;
  RunStart start;
  start.first_page = run.pages_done + 1;
  start.first_row = rows.size();
  for (const SavedRow& row : rows) start.seen_ids.push_back(row.item_id);
  run_pid_ = run.criteria.Pid;
  RunBody body = [this, start](const SearchCriteria& criteria, RunControl& control,
                               RunObserver& observer, const RunOptions& options) {
    return collector_.ContinueData(criteria, control, observer, options, start);
  };
  StartWorker(Recorded(std::move(body), NewJob(run.id, run.pages_done)), run.criteria);
}

bool MainWindow::OpenRun(int64_t run) {
  if (RunActive() || !library_) return false;
  const std::optional<LibraryRun> found = library_->Run(run);
  if (!found || !MayDropRows()) return false;
  LayRows(library_->Rows(run), run);
  criteria_->Show(found->criteria, CriteriaPanel::Shown::All);
  return true;
}

void MainWindow::ExportRun(int64_t run) {
  if (!library_) return;
  const std::optional<LibraryRun> found = library_->Run(run);
  if (!found) return;
  ResultTable table;
  for (const SavedRow& saved : library_->Rows(run)) table[table.Append()] = saved.row;
  ExportTable(table, found->criteria.WithSeller ? SellerColumns::With : SellerColumns::Without, run,
              false);
}

void MainWindow::ShowHistory() {
  Library* library = OpenLibrary();
  if (!library) {
    dialogs_.Inform(
        this, U(kApplicationTitle),
        library_enabled_ ? U("资料库无法打开。") : U("资料库已关闭，可在“采集选项”中打开。"));
    return;
  }
  HistoryDialog dialog(*library, dialogs_, this);
  dialog.SetOpenAllowed(!RunActive());
  connect(&dialog, &HistoryDialog::openRequested, this, [this, &dialog](qint64 run) {
    if (OpenRun(run)) dialog.accept();
  });
  connect(&dialog, &HistoryDialog::exportRequested, this, [this, &dialog](qint64 run) {
    ExportRun(run);
    dialog.Reload();
  });
  connect(&dialog, &HistoryDialog::runDeleted, this, [this](qint64 run) {
    if (run == table_run_) table_run_ = 0;
  });
  dialogs_.ExecDialog(dialog);
}

}  // namespace ovrindle
